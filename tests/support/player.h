// Test support: a fresh player of the test's own, so that a window under test sees nothing of the
// machine's session. An empty home with its XDG folders, a private runtime folder, a PATH of the
// system's folders behind a folder of the player's own, and either a session bus of its own or
// none at all. A stand-in for the desktop's default browser writes down every address it is
// handed; a stand-in `dbus-launch`, found first on PATH, writes down every attempt to start a
// session bus and refuses it, so that nothing can start one behind the test's back.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "display.h"
#include "process.h"

namespace timbok::support {

class Player {
public:
  enum class Bus { own, none };
  explicit Player(Bus bus = Bus::own);
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The whole environment of a program the player starts: the display of the run, the folders
  // above, LANG, the bus (when there is one) and the sanitizers' settings of the test run.
  Env env() const;
  std::filesystem::path home() const { return m_dir.path() / "home"; }
  std::filesystem::path runtime() const { return m_dir.path() / "runtime"; }
  std::filesystem::path bin() const { return m_dir.path() / "bin"; }
  // The folder the player starts programs in.
  std::filesystem::path work() const { return m_dir.path() / "work"; }
  SessionBus* bus() const { return m_bus.get(); }
  // The processes of the player's session (its bus and what that started), which outlive a
  // window as on a desktop.
  std::vector<pid_t> session_processes() const { return m_bus ? m_bus->processes() : std::vector<pid_t>{}; }

  // A file of the player's own in the home folder, made before the program starts; it counts
  // as set-up, not as something a program left.
  void Put(const std::string& relative_path, const std::string& text);
  // Every file in the home folder, relative to it.
  std::set<std::string> Files() const;
  // What appeared since the set-up, but for the caches of the graphics driver and of the media
  // framework's plugin list, which belong to those libraries and hold nothing of a page; files
  // in the working folder are named "work/…".
  std::set<std::string> NewFiles() const;
  // The addresses handed to the desktop's default browser, one a line.
  std::string opened() const { return ReadFile(m_dir.path() / "opened"); }
  // The attempts to start a session bus with dbus-launch, their arguments one a line.
  std::string autolaunches() const { return ReadFile(m_dir.path() / "autolaunches"); }

private:
  TempDir m_dir;  // first: removed after the bus has been stopped
  std::unique_ptr<SessionBus> m_bus;
  std::set<std::string> m_set_up;
};

}  // namespace timbok::support
