// GTK's cairo renderer chosen through the environment, before GTK reads it.
#include "toolkit/gtk/renderer.h"

#include <glib.h>
#include <gtk/gtk.h>

namespace toolkit::gtk {
namespace {

bool gl_switch_is_gdk_disable(unsigned major, unsigned minor) { return major > 4 || (major == 4 && minor >= 16); }

}  // namespace

bool prefer_cairo_renderer() {
  // Set at all is the user's choice; GTK reads the variable once, when it makes its first renderer.
  if (g_getenv("GSK_RENDERER") != nullptr) return false;
  // The cairo renderer needs no GL, but GDK opens it anyway to pick its visual: Mesa loaded, tens
  // of megabytes, and Mesa's shader cache written into the player's home. GTK 4.16 moved the
  // switch from GDK_DEBUG=gl-disable to GDK_DISABLE=gl and warns of the old one, so the GTK
  // this runs on decides (gtk_get_*_version is safe before GTK starts). A value of the user's own
  // is left alone.
  const char* variable = "GDK_DEBUG";
  const char* value = "gl-disable";
  if (gl_switch_is_gdk_disable(gtk_get_major_version(), gtk_get_minor_version())) {
    variable = "GDK_DISABLE";
    value = "gl";
  }
  if (g_getenv(variable) == nullptr) {
    g_setenv(variable, value, FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }
  return g_setenv("GSK_RENDERER", "cairo", FALSE);
}

}  // namespace toolkit::gtk
