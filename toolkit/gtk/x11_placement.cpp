// Xlib calls behind the window's place on the screen and its icons.
#include "toolkit/gtk/x11_placement.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Status, …) would clash with the C++ headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "toolkit/gtk/x11_gdk.h"

namespace toolkit::gtk {
namespace {

Display* xdisplay_of(Gtk::Window& w) { return x11::xdisplay(w.get_surface()->get_display()->gobj()); }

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
  return x11::xid(surface->gobj());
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

namespace {

// A CARDINAL[] property of `w`, or nothing.
std::vector<long> cardinals(Display* dpy, Window w, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 64, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success && data && format == 32) {
    const auto* values = reinterpret_cast<const long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

// The part of the screen windows may take: the window manager's work area, else the monitor's.
Rect work_area(Gtk::Window& w, Display* dpy) {
  const auto area = cardinals(dpy, DefaultRootWindow(dpy), "_NET_WORKAREA");
  if (area.size() >= 4 && area[2] > 0 && area[3] > 0)
    return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]), static_cast<int>(area[3])};
  GdkRectangle g{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
  if (GdkMonitor* m = gdk_display_get_monitor_at_surface(w.get_display()->gobj(), w.get_surface()->gobj()))
    gdk_monitor_get_geometry(m, &g);
  return {g.x, g.y, g.width, g.height};
}

// The window manager's frame around the window (left, right, top, bottom); none before the
// window manager has framed it, or without one.
struct Frame {
  int left = 0, right = 0, top = 0, bottom = 0;
};
Frame frame_of(Display* dpy, Window xid) {
  const auto f = cardinals(dpy, xid, "_NET_FRAME_EXTENTS");
  if (f.size() != 4) return {};
  return {static_cast<int>(f[0]), static_cast<int>(f[1]), static_cast<int>(f[2]), static_cast<int>(f[3])};
}

// `position` (the client's), moved as little as it takes for the whole window, frame included,
// to lie in the work area; where the window is larger than the area, its top-left corner stays
// in it.
Point on_screen(Gtk::Window& w, Display* dpy, Window xid, Point position) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, xid, &a)) return position;
  const Frame f = frame_of(dpy, xid);
  const Rect area = work_area(w, dpy);
  Point p = position;
  p.x = std::max(std::min(p.x, area.right() - a.width - f.right), area.x + f.left);
  p.y = std::max(std::min(p.y, area.bottom() - a.height - f.bottom), area.y + f.top);
  return p;
}

// Moves the window so that its client lies at `p`. A window manager puts the frame's corner
// where the client is asked to go (north-west gravity), so the frame known is taken off.
void move_to(Display* dpy, Window xid, Point client) {
  const Frame f = frame_of(dpy, xid);
  const Point p{client.x - f.left, client.y - f.top};
  // The position as the user's choice, or a window manager would place the window itself.
  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  XGetWMNormalHints(dpy, xid, hints, &supplied);
  hints->flags |= USPosition | PPosition;
  hints->x = p.x;
  hints->y = p.y;
  XSetWMNormalHints(dpy, xid, hints);
  XFree(hints);
  XMoveWindow(dpy, xid, p.x, p.y);
}


// Brings the window back onto the screen if it reaches past it; where it fits, it stays.
void keep_on_screen(Gtk::Window& w, Display* dpy, Window xid) {
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  const Point now{x, y}, kept = on_screen(w, dpy, xid, now);
  if (kept.x != now.x || kept.y != now.y) move_to(dpy, xid, kept);
}

struct Watch {
  Gtk::Window* window;
  Display* dpy;
  Window xid;
  Atom frame_extents;
};

}  // namespace

void place_at(Gtk::Window& window, Point position) {
  when_realized(window, [position](Gtk::Window& w) {
    const Window xid = x11_id(w);
    if (!xid) return;
    Display* dpy = xdisplay_of(w);
    move_to(dpy, xid, on_screen(w, dpy, xid, position));
    // When the window grows (the site's pane), it is brought back onto the screen if it now
    // reaches past it; where it still fits, it stays where it is.
    w.get_surface()->signal_layout().connect([&w, dpy, xid, size = std::pair{0, 0}](int width, int height) mutable {
      if (std::exchange(size, std::pair{width, height}) == size) return;  // only a change of size
      keep_on_screen(w, dpy, xid);
    });
    // So it is when the window manager has framed it (its title bar was not known at first) and
    // when the screen changes size or its monitors change.
    auto* watch = new Watch{&w, dpy, xid, XInternAtom(dpy, "_NET_FRAME_EXTENTS", False)};
    GdkDisplay* display = w.get_display()->gobj();
    g_signal_connect_data(display, "xevent", G_CALLBACK(+[](GdkDisplay*, gpointer xevent, gpointer data) -> gboolean {
                            const auto* e = static_cast<const XEvent*>(xevent);
                            const auto* wa = static_cast<Watch*>(data);
                            if (e->type == PropertyNotify && e->xproperty.window == wa->xid && e->xproperty.atom == wa->frame_extents)
                              keep_on_screen(*wa->window, wa->dpy, wa->xid);
                            return FALSE;
                          }),
                          watch, [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, G_CONNECT_DEFAULT);
    auto on_monitors = [&w, dpy, xid] { keep_on_screen(w, dpy, xid); };
    GListModel* monitors = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
      auto* m = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
      Glib::wrap(m, true)->property_geometry().signal_changed().connect(on_monitors);
      g_object_unref(m);
    }
    Glib::wrap(monitors, true)->signal_items_changed().connect([on_monitors](guint, guint, guint) { on_monitors(); });
  });
}


void set_icons(Gtk::Window& window, const char* name, const std::function<std::vector<cairo_surface_t*>()>& pictures) {
  if (!GDK_IS_X11_DISPLAY(window.get_display()->gobj())) {
    window.set_icon_name(name);
    return;
  }
  std::vector<unsigned long> icons;
  for (cairo_surface_t* s : pictures()) {
    append_icon(icons, s);
    cairo_surface_destroy(s);
  }
  when_realized(window, [icons = std::move(icons)](Gtk::Window& w) {
    const Window xid = x11_id(w);
    if (!xid) return;
    Display* dpy = xdisplay_of(w);
    XChangeProperty(dpy, xid, XInternAtom(dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icons.data()), static_cast<int>(icons.size()));
  });
}

}  // namespace toolkit::gtk
