// The desktop game's whole run, the same for the game and its test build: the checks before any
// window (the record file, a font, a display), the process's settings, the window, the recording
// as it goes, the signals that end it, and the exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/input.h"

namespace timbok {

class GameWindow;
class SessionRecorder;

struct DesktopOptions {
  std::string program = "timbok";  // before each line on stderr
  std::string application_id;
  std::string site_host;
  std::vector<std::string> module_dirs;
  std::string record_file;  // empty: nothing recorded, nothing read or written
};

struct DesktopHooks {
  // The window is made and not yet shown; `recorder` while the session is recorded, else null.
  std::function<void(GameWindow&, SessionRecorder* recorder)> opened;
  // An input the window carried out, after the recorder wrote it down.
  std::function<void(const toolkit::Input&)> input;
  // The window has closed and the session's last dump is written.
  std::function<void(GameWindow&)> closed;
};

// Runs the game until its window closes or a signal ends it; the program's exit status.
int run_desktop(const DesktopOptions& options, const DesktopHooks& hooks = {});

}  // namespace timbok
