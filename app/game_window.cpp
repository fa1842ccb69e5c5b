// Caption, icons and placement of the game window. GTK 4 places no windows itself; on X11 the
// window is put at its stored position and given its icons directly.
#include "app/game_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>
#include <glib.h>

#include <vector>

#include "assets/pictures.h"

#ifndef TIMBOK_MODULE_INSTALL_DIR
#error "TIMBOK_MODULE_INSTALL_DIR must be defined by the build"
#endif

namespace timbok {
namespace {

// _NET_WM_ICON data: width, height, then ARGB pixels, one per long.
void append_icon(std::vector<unsigned long>& data, const char* name) {
  cairo_surface_t* s = assets::load_picture(name);
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  data.push_back(static_cast<unsigned long>(w));
  data.push_back(static_cast<unsigned long>(h));
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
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
  cairo_surface_destroy(s);
}

}  // namespace

std::vector<std::string> GameWindow::default_module_dirs() {
  std::vector<std::string> dirs;
  if (gchar* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* dir = g_path_get_dirname(exe);
    dirs.emplace_back(dir);
    g_free(dir);
    g_free(exe);
  }
  dirs.emplace_back(TIMBOK_MODULE_INSTALL_DIR);
  return dirs;
}

GameWindow::GameWindow(std::string site_host, std::vector<std::string> module_dirs)
    : m_form1(std::move(site_host)), m_window(m_form1.form, std::move(module_dirs)) {
  m_window.set_title(TForm1::kCaption);
  m_window.set_icon_name("timbok");
  m_window.signal_realize().connect(sigc::mem_fun(*this, &GameWindow::on_realize));
}

void GameWindow::on_realize() {
  auto surface = m_window.get_surface();
  if (!surface || !GDK_IS_X11_SURFACE(surface->gobj())) return;  // elsewhere the compositor places it
  Display* dpy = gdk_x11_display_get_xdisplay(surface->get_display()->gobj());
  Window xid = gdk_x11_surface_get_xid(surface->gobj());

  // The caption-bar face and the program's smiling face: the window manager picks by size.
  std::vector<unsigned long> icons;
  append_icon(icons, "window-icon.png");
  append_icon(icons, "timbok.png");
  XChangeProperty(dpy, xid, XInternAtom(dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(icons.data()), static_cast<int>(icons.size()));

  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  XGetWMNormalHints(dpy, xid, hints, &supplied);
  hints->flags |= USPosition | PPosition;
  hints->x = TForm1::kPosition.x;
  hints->y = TForm1::kPosition.y;
  XSetWMNormalHints(dpy, xid, hints);
  XFree(hints);
  XMoveWindow(dpy, xid, TForm1::kPosition.x, TForm1::kPosition.y);
}

}  // namespace timbok
