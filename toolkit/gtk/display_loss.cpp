// Xlib's I/O error handler: called once the connection is gone, and must not return.
#include "toolkit/gtk/display_loss.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Last: Xlib's macros would clash with the C++ headers above.
#include "toolkit/gtk/x11_gdk.h"

namespace toolkit::gtk {
namespace {

// Made before the connection is lost: the handler itself only writes it.
std::string& lost_line() {
  static std::string line;
  return line;
}

int on_lost_connection(Display*) {
  const std::string& line = lost_line();
  ssize_t unused = write(STDERR_FILENO, line.data(), line.size());
  (void)unused;
  // What was registered for a quick exit runs (the web engine's processes and files end with
  // the game); nothing that would talk to the lost display does.
  std::quick_exit(1);
}

}  // namespace

void say_when_the_display_is_lost(GdkDisplay* display, const std::string& words) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  const char* name = g_get_prgname();
  lost_line() = std::string(name ? name : "") + ": " + words + "\n";
  XSetIOErrorHandler(on_lost_connection);
}

}  // namespace toolkit::gtk
