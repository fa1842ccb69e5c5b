// Test support: a private Xvfb for each test binary run, a window manager and session buses of
// the test's own. Each is checked to be alive and ends with its owner.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace timbok::support {

// A private Xvfb on a display the server picks itself (-displayfd); `extra_args` go to Xvfb.
class XServer {
public:
  explicit XServer(std::chrono::milliseconds start_limit = 20s, const std::vector<std::string>& extra_args = {});
  const std::string& display() const { return m_display; }  // ":N"
  bool alive() { return m_process.alive(); }
  pid_t pid() const { return m_process.pid(); }
  std::optional<int> status() const { return m_process.status(); }

private:
  Process m_process;
  std::string m_display;
};

// The X server of this test run (started by XEnvironment), or null.
XServer* CurrentXServer();
// Throws SetupError when the run's X server has died, so a test fails at once instead of
// waiting out its timeout.
void RequireXServer();

// One XServer per test binary run: sets DISPLAY, NO_AT_BRIDGE=1 and GDK_BACKEND=x11, and
// creates TIMBOK_SCREENSHOT_DIR. Also installs a listener that fails a test whose X server
// died while it ran.
class XEnvironment : public ::testing::Environment {
public:
  // Call from main after InitGoogleTest. `xvfb_args`: further arguments for the run's Xvfb.
  static void Install(std::vector<std::string> xvfb_args = {});
  void SetUp() override;
  void TearDown() override;
};

// Our processes but the run's X server (with its keymap compiler) and those in `keep`, with
// their descendants, as "pid name: command line": what a test leaves running.
std::vector<std::string> LeftBehind(const std::vector<pid_t>& keep = {});

// What a window manager sends when the user clicks a window's close button (WM_DELETE_WINDOW),
// to the window `id` on the run's X server.
void RequestClose(const std::string& id);

// Waits up to `limit` for `pred`, polling; checks the X server on every round.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms);

// A session-type message bus of the test's own, on a socket in a folder of its own. Nothing is
// started on demand but, with Services::accessibility, the accessibility bus launcher, as on a
// desktop; whatever the bus started ends with it.
class SessionBus {
public:
  enum class Services { none, accessibility };
  explicit SessionBus(Services services = Services::none, std::chrono::milliseconds start_limit = 10s);
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  ~SessionBus();
  const std::string& address() const { return m_address; }
  bool alive() { return m_process.alive(); }
  std::string log() const { return ReadFile(m_dir.path() / "bus.log"); }
  // The bus and everything it started, and what those started: the session's processes, which
  // leave its process group and tree but keep the bus's environment.
  std::vector<pid_t> processes() const;

private:
  TempDir m_dir;  // first: removed after the bus has been stopped
  Process m_process;
  std::string m_address;
};

// openbox on the run's X server, for tests that minimise, restore and stack windows. Windows get
// no frame or border, so a window's place is still its client area's place, and a new window
// does not take the focus. Its settings and home are a TempDir of its own.
class WindowManager {
public:
  explicit WindowManager(std::chrono::milliseconds start_limit = 10s);
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool alive() { return m_process.alive(); }

private:
  TempDir m_dir;  // first: removed after the window manager has been stopped
  Process m_process;
};

// A headless weston of the test's own, for windows on Wayland: a runtime folder and socket name
// of its own, the pixman renderer (so the output holds the clients' real pixels), no panel, no
// lock, and its debug protocols on, which lets weston-screenshooter read the output. Checked to
// be alive; stopped when this goes.
class Weston {
public:
  explicit Weston(int width = 800, int height = 600, std::chrono::milliseconds start_limit = 10s);
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;
  // WAYLAND_DISPLAY for a client: the socket's absolute path, so the client keeps its own
  // XDG_RUNTIME_DIR.
  std::string socket() const { return (m_dir.path() / "run" / m_name).string(); }
  bool alive() { return m_process.alive(); }
  std::string log() const { return ReadFile(m_dir.path() / "weston.log"); }
  // The whole output as a PNG at `path`; throws SetupError when weston gave none.
  void Screenshot(const std::filesystem::path& path);

private:
  TempDir m_dir;  // first: removed after weston has been stopped
  std::string m_name;
  Process m_process;
};

}  // namespace timbok::support
