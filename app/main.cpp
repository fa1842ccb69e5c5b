// timbok: the game. Reads no files of its own; its arguments are --help, --version and
// --record FILE, which writes the session down for a bug report (nothing is written without it).
#include "app/command_line.h"
#include "app/desktop.h"
#include "app/game_window.h"

#ifndef TIMBOK_SITE_HOST
#error "TIMBOK_SITE_HOST must be defined by the build"
#endif

#ifndef TIMBOK_VERSION
#error "TIMBOK_VERSION and TIMBOK_BUG_TRACKER must be defined by the build"
#endif

int main(int argc, char** argv) {
  timbok::DesktopOptions options;
  if (const int status = timbok::answer_command_line(
          argc, argv, "timbok", "Аркада «тимбоки атакуют»: собери кристаллы и успей в норку.",
          "Arcade game Timboks Attack: collect the crystals and make it back to the burrow.", TIMBOK_VERSION,
          TIMBOK_BUG_TRACKER, &options.record_file);
      status >= 0)
    return status;
  options.application_id = TIMBOK_APP_ID;
  options.site_host = TIMBOK_SITE_HOST;
  options.module_dirs = timbok::GameWindow::default_module_dirs();
  return timbok::run_desktop(options);
}
