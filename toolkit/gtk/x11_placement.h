// Window placement and icons on X11, where GTK 4 places nothing itself and sets no icon from
// pixels. Elsewhere these do nothing: the compositor places windows and dialogs, and the icon
// comes from the icon theme by name.
#pragma once

#include <cairo.h>
#include <gtkmm.h>

#include <functional>
#include <vector>

#include "toolkit/geometry.h"

namespace toolkit::gtk {

// The window's X11 id; 0 before it is realized and off X11.
unsigned long x11_id(Gtk::Window& window);

// Centres a mapped dialog over its mapped parent.
void center_over(Gtk::Window& dialog, Gtk::Window& parent);

// Puts the window's top-left corner at `position` on the screen, now if it is realized, else as
// soon as it is.
void place_at(Gtk::Window& window, Point position);

// Gives the window its icon. On X11 the window manager takes pictures (_NET_WM_ICON; it picks one
// by size): `pictures()` is asked for them, which the caller then frees, and set on the window now
// if it is realized, else as soon as it is; GTK's icon theme is never loaded for it. Elsewhere the
// compositor finds the icon by name, from the icon theme or the desktop entry: `name` is set.
void set_icons(Gtk::Window& window, const char* name, const std::function<std::vector<cairo_surface_t*>()>& pictures);

}  // namespace toolkit::gtk
