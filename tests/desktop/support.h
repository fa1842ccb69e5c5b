// Helpers for the desktop tests: child processes that cannot outlive the test, a private Xvfb,
// a loopback web server, and the test build of the window with its command channel.
// Everything here owns what it starts and stops it in its destructor, also when a test fails.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace timbok::desktop {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

// A failure of the test machinery itself (no X server, a helper that would not start). Thrown
// so the test stops at once; GoogleTest reports it as a failure of the test.
class SetupError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct ProcessOptions {
  int stdin_fd = -1;   // dup'ed onto 0 in the child; -1 keeps ours
  int stdout_fd = -1;  // onto 1
  int stderr_fd = -1;  // onto 2
  Env env;             // added to (or replacing in) our environment
  bool only_env = false;  // the child's environment is `env` alone, nothing of ours
  std::filesystem::path log;  // when set, stdout and stderr go to this file (made anew)
  std::vector<int> inherit_fds;  // further descriptors the child keeps open under the same number
};

// A child process (fork/exec, PATH lookup) in a process group of its own, killed with us.
// Destruction: SIGTERM to the group and to every descendant that left it, up to ~1 s for them to
// go, then SIGKILL to all of them; the child is reaped.
class Process {
public:
  Process() = default;
  explicit Process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return m_pid; }
  // Not yet exited (a child that has exited is reaped here and its status kept).
  bool alive();
  // The wait status (for WIFEXITED/WEXITSTATUS) once the child has exited, polling up to `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // The status if it has been seen already.
  std::optional<int> status() const { return m_status; }
  // What the destructor does; idempotent.
  void stop();

  std::vector<pid_t> descendants() const;
  std::vector<pid_t> descendants_named(const std::string& name) const;

private:
  bool reap();  // true once there is nothing left to wait for

  pid_t m_pid = -1;
  std::optional<int> m_status;
  std::vector<pid_t> m_tree;  // descendants seen while waiting, killed with the child
};

// Every living (non-zombie) descendant of `root`, found through the parent links in /proc, from
// one reading of the process table; the processes in `pruned` and their descendants are left out.
std::vector<pid_t> Descendants(pid_t root, const std::vector<pid_t>& pruned = {});
// The kernel's short name of a process (/proc/PID/comm, at most 15 characters), empty if gone.
std::string ProcessName(pid_t pid);
// Whether `name` matches a process's short name; long names are compared on their first 15
// characters, as the kernel keeps them ("WebKitWebProcess" is "WebKitWebProces").
bool NameMatches(const std::string& comm, const std::string& name);
// Makes orphaned descendants ours, so that a grandchild whose parent died is still found (and
// killed) through Descendants(getpid()).
void BecomeSubreaper();

// The output of a program run to its end (bounded by `timeout`; killed after it), trailing
// blanks and newlines removed.
std::string Output(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 20s);
std::string Shell(const std::string& command, std::chrono::milliseconds timeout = 20s);
// The lines of a program's output.
std::vector<std::string> Lines(const std::string& text);
// A wait status in words ("exit status 0", "killed by signal …"); none: "still running".
std::string StatusText(std::optional<int> status);
// A file's whole content; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Removes its folder, with everything in it, when it goes. Made inside the run's own folder
// when XEnvironment is installed, which a watcher removes even if the test is killed.
class TempDir {
public:
  explicit TempDir(const std::string& prefix);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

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

// A session-type message bus of the test's own, on a socket in a folder of its own. Its
// configuration has no service folders, so nothing is started on demand behind the test's back.
class SessionBus {
public:
  explicit SessionBus(std::chrono::milliseconds start_limit = 10s);
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  const std::string& address() const { return m_address; }
  bool alive() { return m_process.alive(); }
  std::string log() const { return ReadFile(m_dir.path() / "bus.log"); }

private:
  TempDir m_dir;  // first: removed after the bus has been stopped
  Process m_process;
  std::string m_address;
};

struct Request {
  std::string listener;  // "https-127.0.0.1", "https-127.0.0.2" or "http"
  std::string method, path, host;
};
std::ostream& operator<<(std::ostream& o, const Request& r);

// tests/desktop/tls_server.py with a fresh self-signed certificate for IP 127.0.0.1 and
// 127.0.0.2, in a temporary folder removed with it. HTTPS on 127.0.0.1:P and 127.0.0.2:P, plain
// HTTP on 127.0.0.1:Q. Serves the files of `site` (default: an empty folder of its own, see
// site()), and /redirect-to-http, /attachment/NAME, /set-cookie, /report.
class TlsServer {
public:
  struct Options {
    std::filesystem::path site;  // empty: <dir>/site, created empty
    std::chrono::seconds lifetime{120};  // the server ends by itself after this
  };
  TlsServer();
  explicit TlsServer(Options options);
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int https_port() const { return m_https; }
  int http_port() const { return m_http; }
  std::string https_url(const std::string& path = "/", const std::string& ip = "127.0.0.1") const;
  std::string http_url(const std::string& path = "/") const;
  const std::filesystem::path& cert_path() const { return m_cert; }
  const std::filesystem::path& key_path() const { return m_key; }
  const std::filesystem::path& site() const { return m_site; }
  const std::filesystem::path& dir() const { return m_dir.path(); }
  // Writes a file of the site (served from disk on every request, so this works while it runs).
  void put(const std::string& relative_path, const std::string& content) const;
  bool alive() { return m_process.alive(); }
  Process& process() { return m_process; }

  // Every request so far, in order.
  std::vector<Request> requests() const;
  std::optional<Request> wait_for_request(const std::function<bool(const Request&)>& predicate,
                                          std::chrono::milliseconds timeout = 10s) const;

private:
  TempDir m_dir;  // first: removed last, after the server has been stopped
  std::filesystem::path m_cert, m_key, m_log, m_site;
  Process m_process;
  int m_https = 0, m_http = 0;
};

struct Colour {
  int r, g, b;
  bool operator==(const Colour&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Colour& c);

inline constexpr Colour kWhite{255, 255, 255}, kBlack{0, 0, 0}, kSilver{192, 192, 192}, kGreen{0, 128, 0},
    kAqua{0, 255, 255};

// A PNG screenshot's pixels.
class Shot {
public:
  explicit Shot(const std::string& path);
  Shot(Shot&& other) noexcept : m_s(std::exchange(other.m_s, nullptr)) {}
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;
  ~Shot();
  bool ok() const;
  int width() const;
  int height() const;
  Colour at(int x, int y) const;
  int count(int x0, int y0, int w, int h, const std::function<bool(Colour)>& pred) const;

private:
  cairo_surface_t* m_s = nullptr;
};

// Waits up to `limit` for `pred`, polling; checks the X server on every round.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms);

// The test build of the window (TIMBOK_HARNESS) with its command channel on stdin/stdout.
class Game {
public:
  // `wrapper`: a command the harness runs under (its arguments first, then the harness's).
  explicit Game(std::vector<std::string> extra = {}, Env env = {}, std::vector<std::string> wrapper = {});
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;
  ~Game();

  pid_t pid() const { return m_process.pid(); }
  Process& process() { return m_process; }
  const std::string& window_id() const { return m_wid; }

  // Gives the window the keyboard, as a window manager does when the user picks it.
  void Focus();
  // One command line; the reply line (empty when none came within 5 s or the program is gone).
  std::string Command(const std::string& line, bool reply = true);
  nlohmann::json Dump();
  // The window's client size and place as the X server has them.
  std::pair<int, int> Size();
  std::pair<int, int> Position();
  // Real input through xdotool. Returns once `until` holds (false after 5 s), or without
  // `until`, once the state the input can change has changed or a short settle has passed.
  bool Click(int x, int y, const std::function<bool()>& until = {});
  bool Key(const std::string& name, const std::function<bool()>& until = {});
  // The window's pixels, saved as TIMBOK_SCREENSHOT_DIR/<name>.png.
  Shot Screenshot(const std::string& name);
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms);
  // Whether the running program has mapped a library whose path contains `name`.
  bool Maps(const std::string& name);
  // The start and stop buttons' middles.
  bool ClickStart(const std::function<bool()>& until = {}) { return Click(204, 329, until); }
  bool ClickStop(const std::function<bool()>& until = {}) { return Click(280, 333, until); }

  // Sends quit and waits for the program to end: its wait status, or none if it did not end.
  std::optional<int> Quit(std::chrono::milliseconds timeout = 10s);
  // The wait status once the program has ended (after Quit, or when it died).
  std::optional<int> exit_status() { return m_process.wait_exit(0ms); }

private:
  bool AfterInput(const nlohmann::json& before, const std::function<bool()>& until);
  void Fail(const std::string& what);

  Process m_process;
  int m_in = -1, m_out = -1;
  std::string m_pending;  // read past the last reply
  std::string m_wid;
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

}  // namespace timbok::desktop
