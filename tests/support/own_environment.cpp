/*
 * Builds a scratch folder tree, points the process's environment at it and registers its removal
 * for normal exit; it has to run before other threads start, since setenv is not thread-safe.
 */
#include "own_environment.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace timbok::support {
namespace {

std::string& folder() {
  static std::string f;
  return f;
}

}  // namespace

void use_an_environment_of_our_own() {
  std::string base = std::filesystem::temp_directory_path().string() + "/timbok-test-env-XXXXXX";
  if (!mkdtemp(base.data())) {
    std::perror("timbok tests: no folder for the test environment");
    std::exit(1);
  }
  // Set before atexit is called below, so the static string is built first and destroyed only
  // after the handler has read it.
  folder() = base;
  for (const auto& [name, sub] : {std::pair<const char*, const char*>{"HOME", "home"}, {"XDG_CONFIG_HOME", "home/.config"},
                                  {"XDG_CACHE_HOME", "home/.cache"}, {"XDG_DATA_HOME", "home/.local/share"},
                                  {"XDG_STATE_HOME", "home/.local/state"}, {"XDG_RUNTIME_DIR", "run"}}) {
    const std::string path = base + "/" + sub;
    std::filesystem::create_directories(path);
    setenv(name, path.c_str(), 1);
  }
  // create_directories leaves the mode to the umask, but XDG_RUNTIME_DIR must be open to its owner
  // alone.
  chmod((base + "/run").c_str(), 0700);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
                           "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
    unsetenv(name);
  // No session bus to find, and none to start: GLib autolaunches one where none is named.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  std::atexit([] {
    // With an error_code a failed removal is not thrown out of the exit handler, which would call
    // std::terminate.
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
  });
}

}  // namespace timbok::support
