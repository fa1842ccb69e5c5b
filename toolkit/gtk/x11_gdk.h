// GDK's X11 handles, for the Xlib calls behind placement, icons and uncovering.
//
// GTK 4.18 deprecates its X11 calls as the backend winds down, with nothing to replace them: GTK 4
// itself places no window and sets no icon from pixels on X11. They still work wherever X11 is
// the backend, which every caller checks first, so the deprecation is acknowledged here, once,
// and the rest of the code calls these.
//
// Include after the C++ headers: Xlib's macros (None, Bool, Status) would clash with them.
#pragma once

#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace toolkit::gtk::x11 {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

inline Display* xdisplay(GdkDisplay* display) { return gdk_x11_display_get_xdisplay(display); }
inline ::Window xid(GdkSurface* surface) { return gdk_x11_surface_get_xid(surface); }
// X errors between push and pop are caught, not fatal; pop says whether one came.
inline void error_trap_push(GdkDisplay* display) { gdk_x11_display_error_trap_push(display); }
[[nodiscard]] inline int error_trap_pop(GdkDisplay* display) { return gdk_x11_display_error_trap_pop(display); }

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace toolkit::gtk::x11
