// Xlib's I/O error handler: called once the connection is gone, and must not return.
#include "toolkit/gtk/display_loss.h"

#include <unistd.h>

#include <cstring>
#include <string>

// Last: Xlib's macros would clash with the C++ headers above.
#include "toolkit/gtk/x11_gdk.h"

namespace toolkit::gtk {
namespace {

int on_lost_connection(Display*) {
  const char* name = g_get_prgname();
  const std::string line = std::string(name ? name : "timbok") + ": связь с графическим сервером X потеряна, игра закрыта\n";
  ssize_t unused = write(STDERR_FILENO, line.data(), line.size());
  (void)unused;
  _exit(1);
}

}  // namespace

void say_when_the_display_is_lost(GdkDisplay* display) {
  if (display && GDK_IS_X11_DISPLAY(display)) XSetIOErrorHandler(on_lost_connection);
}

}  // namespace toolkit::gtk
