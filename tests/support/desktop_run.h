// What a desktop test binary's run sets up before its first test, for the one main they share
// (desktop_main.cpp). By default: the run's own Xvfb (XEnvironment). A binary that needs other
// settings declares one DesktopRun at namespace scope; it is read when main starts.
#pragma once

#include <string>
#include <vector>

namespace timbok::support {

struct RunSettings {
  // False: no X server at all (a run on Wayland), only the run's folder and the screenshots'.
  bool x_server = true;
  std::vector<std::string> xvfb_args;  // further arguments for the run's Xvfb
  // One window manager for the whole run, started after the X server.
  bool window_manager = false;
};

class DesktopRun {
public:
  explicit DesktopRun(RunSettings settings);
  // The settings declared, or the defaults.
  static const RunSettings& settings();
};

}  // namespace timbok::support
