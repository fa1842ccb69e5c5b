// Window placement and icons on X11, where GTK 4 places nothing itself and sets no icon from
// pixels. Elsewhere these do nothing: the compositor places windows and dialogs, and the icon
// comes from the icon theme by name.
#pragma once

#include <cairo.h>
#include <gtkmm.h>

#include <span>

#include "toolkit/geometry.h"

namespace toolkit::gtk {

// The window's X11 id; 0 before it is realized and off X11.
unsigned long x11_id(Gtk::Window& window);

// Centres a mapped dialog over its mapped parent.
void center_over(Gtk::Window& dialog, Gtk::Window& parent);

// Puts the window's top-left corner at `position` on the screen, now if it is realized, else as
// soon as it is.
void place_at(Gtk::Window& window, Point position);

// Gives the window these pictures as its icons (the window manager picks one by size), now if
// it is realized, else as soon as it is. The pictures are copied: the caller keeps them.
void set_icons(Gtk::Window& window, std::span<cairo_surface_t* const> pictures);

}  // namespace toolkit::gtk
