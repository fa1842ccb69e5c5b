// GTK's cairo renderer chosen through the environment, before GTK reads it.
#include "toolkit/gtk/renderer.h"

#include <glib.h>

namespace toolkit::gtk {

bool prefer_cairo_renderer() {
  // Set at all is the user's choice; GTK reads the variable once, when it makes its first renderer.
  if (g_getenv("GSK_RENDERER") != nullptr) return false;
  // The cairo renderer needs no GL, but GDK opens it anyway to pick its visual: Mesa loaded, tens
  // of megabytes, and Mesa's shader cache written into the player's home. A GDK_DEBUG of the
  // user's own is left alone.
  if (g_getenv("GDK_DEBUG") == nullptr) {
    g_setenv("GDK_DEBUG", "gl-disable", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }
  return g_setenv("GSK_RENDERER", "cairo", FALSE);
}

}  // namespace toolkit::gtk
