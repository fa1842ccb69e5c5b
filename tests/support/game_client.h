// Test support: the test build of the window (TIMBOK_HARNESS) with its command channel, driven
// with real input through xdotool, and its screenshots.
#pragma once

#include <cairo.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "display.h"
#include "player.h"
#include "process.h"

namespace timbok::support {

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

// For a window that loads the web engine: LeakSanitizer's tracer crashes (signal 11) in every
// process that has WebKit's JavaScript engine in it, so such a window runs with leak detection
// off; every other sanitizer check stays on, and every window without the engine is checked.
Env WithoutLeakCheck();

// A control's place in the window, in the window's own (unscaled) pixels.
struct Rect {
  int x, y, w, h;
};

// The test build of the window (TIMBOK_HARNESS) with its command channel on stdin/stdout.
class Game {
public:
  struct Options {
    std::vector<std::string> args;  // the harness's own arguments
    // Whose environment the window gets; none: a fresh player of the game's own, with a bus.
    const Player* player = nullptr;
    Env env;  // added to the player's environment, or replacing its entries
    std::vector<std::string> wrapper;  // a command the harness runs under, its arguments first
    // False for a window on another display server (Wayland): nothing is looked for on X, the
    // window has no id, and only the command channel and Quit serve.
    bool on_x = true;
  };
  explicit Game(std::vector<std::string> args = {}, const Player* player = nullptr, Env env = {});
  explicit Game(Options options);
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;
  ~Game();

  pid_t pid() const { return m_process.pid(); }
  const Player& player() const { return *m_player; }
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
  // `until`, once the state the input can change has changed (false if it did not in 5 s).
  // Click's point is in the window's device pixels.
  bool Click(int x, int y, const std::function<bool()>& until = {});
  bool Key(const std::string& name, const std::function<bool()>& until = {});
  // A control's rectangle as the window reports it ("B", "Bstop", "PB", "W", the labels).
  Rect Control(const std::string& name);
  // The client size the layout gives: the box around every control's rectangle, as the window
  // reported them (once, after it opened).
  std::pair<int, int> LayoutSize();
  // The window's scale: device pixels per window pixel.
  int Scale();
  // A click in the middle of a control.
  bool ClickControl(const std::string& name, const std::function<bool()>& until = {});
  bool ClickStart(const std::function<bool()>& until = {}) { return ClickControl("B", until); }
  bool ClickStop(const std::function<bool()>& until = {}) { return ClickControl("Bstop", until); }
  // Returns once the window's own main loop has run for `span` after everything sent before,
  // so a check that something did not happen is made after the moment has passed.
  void After(std::chrono::milliseconds span);
  // The window's pixels, saved as TIMBOK_SCREENSHOT_DIR/<name>.png.
  Shot Screenshot(const std::string& name);
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms);
  // The exit status the test means the window to end with (0 unless said); any other fails
  // the test when the Game goes.
  void ExpectExitStatus(int status) { m_expected_status = status; }
  // The test kills the window itself: ending by a signal does not fail it.
  void ExpectKilled() { m_killed_expected = true; }
  // What the window has said on stderr so far.
  std::string Stderr() const { return ReadFile(m_log.path() / "stderr"); }
  // The X windows the program shows that a window manager manages: its main window and any
  // dialog. Pop-ups (tooltips, menus, popovers) are not among them: see Popups().
  std::vector<std::string> Windows();
  // The program's pop-up windows (override-redirect) on screen, as rectangles of the screen.
  std::vector<Rect> Popups();
  // Whether the running program has mapped a library whose path contains `name`.
  bool Maps(const std::string& name);

  // Sends quit and waits for the program to end: its wait status, or none if it did not end.
  std::optional<int> Quit(std::chrono::milliseconds timeout = 10s);
  // The wait status once the program has ended (after Quit, or when it died).
  std::optional<int> exit_status() { return m_process.wait_exit(0ms); }

private:
  int m_expected_status = 0;
  bool m_killed_expected = false;
  std::string ReadLine(std::chrono::milliseconds timeout);
  const nlohmann::json& Rects();  // read from the window once
  bool AfterInput(const nlohmann::json& before, const std::function<bool()>& until);
  void Fail(const std::string& what);

  std::unique_ptr<Player> m_own_player;  // before the process: it outlives the program
  TempDir m_log{"timbok-window-log-"};
  const Player* m_player = nullptr;
  Process m_process;
  int m_in = -1, m_out = -1;
  nlohmann::json m_rects;  // the controls' rectangles, read once
  std::string m_pending;  // read past the last reply
  std::string m_wid;
};

}  // namespace timbok::support
