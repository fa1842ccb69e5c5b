// Xlib calls behind the window's place on the screen and its icons.
#include "toolkit/gtk/x11_placement.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Last: Xlib's macros (None, Status, …) would clash with the C++ headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>

namespace toolkit::gtk {
namespace {

Display* xdisplay_of(Gtk::Window& w) { return gdk_x11_display_get_xdisplay(w.get_surface()->get_display()->gobj()); }

// Runs `apply` on the realized window: now, or when it is realized.
void when_realized(Gtk::Window& window, std::function<void(Gtk::Window&)> apply) {
  if (window.get_realized()) return apply(window);
  window.signal_realize().connect([&window, apply = std::move(apply)] { apply(window); });
}

// _NET_WM_ICON data: width, height, then ARGB pixels, one per long.
void append_icon(std::vector<unsigned long>& data, cairo_surface_t* s) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  data.push_back(static_cast<unsigned long>(w));
  data.push_back(static_cast<unsigned long>(h));
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + std::ptrdiff_t{y} * cairo_image_surface_get_stride(s));
    for (int x = 0; x < w; ++x) {
      std::uint32_t p = row[x];
      unsigned a = alpha ? p >> 24 : 255;
      if (a != 0 && a != 255) {  // cairo keeps premultiplied colour
        auto un = [a](std::uint32_t c) { return std::min(255u, (c * 255 + a / 2) / a); };
        p = (a << 24) | (un((p >> 16) & 0xff) << 16) | (un((p >> 8) & 0xff) << 8) | un(p & 0xff);
      } else if (a == 255) {
        p |= 0xff000000u;
      }
      data.push_back(p);
    }
  }
}

}  // namespace

unsigned long x11_id(Gtk::Window& w) {
  auto surface = w.get_surface();
  if (!surface || !GDK_IS_X11_SURFACE(surface->gobj())) return 0;
  return gdk_x11_surface_get_xid(surface->gobj());
}

void center_over(Gtk::Window& dialog, Gtk::Window& parent) {
  const Window d = x11_id(dialog), p = x11_id(parent);
  if (!d || !p) return;
  Display* dpy = xdisplay_of(dialog);
  XWindowAttributes pa, da;
  if (!XGetWindowAttributes(dpy, p, &pa) || !XGetWindowAttributes(dpy, d, &da)) return;
  int px = 0, py = 0;
  Window child;
  XTranslateCoordinates(dpy, p, pa.root, 0, 0, &px, &py, &child);
  XMoveWindow(dpy, d, px + (pa.width - da.width) / 2, py + (pa.height - da.height) / 2);
  XFlush(dpy);
}

void place_at(Gtk::Window& window, Point position) {
  when_realized(window, [position](Gtk::Window& w) {
    const Window xid = x11_id(w);
    if (!xid) return;
    Display* dpy = xdisplay_of(w);
    // The position as the user's choice, or a window manager would place the window itself.
    XSizeHints* hints = XAllocSizeHints();
    long supplied = 0;
    XGetWMNormalHints(dpy, xid, hints, &supplied);
    hints->flags |= USPosition | PPosition;
    hints->x = position.x;
    hints->y = position.y;
    XSetWMNormalHints(dpy, xid, hints);
    XFree(hints);
    XMoveWindow(dpy, xid, position.x, position.y);
  });
}

void set_icons(Gtk::Window& window, std::span<cairo_surface_t* const> pictures) {
  std::vector<unsigned long> icons;
  for (cairo_surface_t* s : pictures) append_icon(icons, s);
  when_realized(window, [icons = std::move(icons)](Gtk::Window& w) {
    const Window xid = x11_id(w);
    if (!xid) return;
    Display* dpy = xdisplay_of(w);
    XChangeProperty(dpy, xid, XInternAtom(dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icons.data()), static_cast<int>(icons.size()));
  });
}

}  // namespace toolkit::gtk
