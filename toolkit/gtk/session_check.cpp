// Looking for a session bus the way GLib does, and going without one where none is known.
#include "toolkit/gtk/session_check.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace toolkit::gtk {

bool session_bus_known() {
  // GLib's own look-up, short of its last resort, dbus-launch, which would start a bus on the X
  // display. Set but empty is no bus: GLib takes the variable as it is and looks no further.
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS")) return *address != '\0';
  // GLib's g_get_user_runtime_dir() falls back to the cache folder and creates it; the same
  // place is found here without making anything in the player's home.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::string bus = std::string(runtime && *runtime ? runtime : g_get_user_cache_dir()) + "/bus";
  struct stat st;
  return stat(bus.c_str(), &st) == 0 && st.st_uid == geteuid() && S_ISSOCK(st.st_mode);
}

bool stay_without_session_bus_unless_known() {
  if (session_bus_known()) return false;
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "", TRUE);
  g_setenv("GTK_A11Y", "none", FALSE);
  return true;
}

}  // namespace toolkit::gtk
