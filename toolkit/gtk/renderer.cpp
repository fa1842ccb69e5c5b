#include "toolkit/gtk/renderer.h"

#include <glib.h>

namespace toolkit::gtk {

bool prefer_cairo_renderer() {
  // Set at all is the user's choice; GTK reads the variable once, when it makes its first renderer.
  if (g_getenv("GSK_RENDERER") != nullptr) return false;
  return g_setenv("GSK_RENDERER", "cairo", FALSE);
}

}  // namespace toolkit::gtk
