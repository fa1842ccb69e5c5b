// Sessions played in the real window with real input and its recording on, then replayed by
// timbok-replay: the driver must reach the window's state after every input and at the close,
// and draw the field the window showed. A mismatch names the first command after which the two
// differ, and how.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_run.h"
#include "game_client.h"

namespace {

using namespace timbok::support;
using nlohmann::json;
namespace fs = std::filesystem;

// The replay driver on `input`, what it prints into `output`; it must end with status 0.
::testing::AssertionResult RunDriver(const fs::path& input, const fs::path& output) {
  const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ProcessOptions o;
  o.stdin_fd = in, o.stdout_fd = out;
  Process driver({TIMBOK_REPLAY}, o);
  close(in);
  close(out);
  const auto status = driver.wait_exit(120s);
  if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "timbok-replay: " << StatusText(status);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A window recording itself into a folder of the test's own.
class RecordedGame {
public:
  explicit RecordedGame(const std::string& name)
      : m_dir("timbok-record-"), m_script(m_dir.path() / (name + ".replay")), m_name(name),
        m_game(std::make_unique<Game>(std::vector<std::string>{"--record", m_script.string(), "--record-checks"})) {}

  Game& game() { return *m_game; }
  const fs::path& script() const { return m_script; }

  // Freezes the field (the stop button stops every timer), takes the window's picture of it and
  // closes the window; the recording is written as it closes.
  void Close() {
    Game& g = *m_game;
    // Stop switches all three timers off while the hero's runs, else all three on.
    if (g.Dump()["T1"]["enabled"] == false && g.Dump()["T3"]["enabled"] == true) {
      ASSERT_TRUE(g.ClickStop([&] { return g.Dump()["T1"]["enabled"] == true; }));
    }
    if (g.Dump()["T1"]["enabled"] == true) {
      ASSERT_TRUE(g.ClickStop([&] { return g.Dump()["T3"]["enabled"] == false; }));
    }
    const Rect f = g.Control("PB");
    const int scale = g.Scale();
    ASSERT_EQ(scale, 1) << "the field's pixels are compared one to one";
    m_shot = std::make_unique<Shot>(g.Screenshot(m_name + "-window"));
    m_field = f;
    const auto status = g.Quit();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << StatusText(status);
    ASSERT_TRUE(fs::exists(m_script)) << "no recording was written";
    // Kept beside the screenshots, to be replayed by hand when a comparison fails.
    fs::copy_file(m_script, fs::path(TIMBOK_SCREENSHOT_DIR) / m_script.filename(), fs::copy_options::overwrite_existing);
  }

  // Replays the recording with a png of the field at its end and compares.
  void ExpectTheDriverAgrees() {
    const std::string script = ReadFile(m_script);
    const std::vector<std::string> lines = Lines(script);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "dump") << "a recording ends with a dump";
    const fs::path png = m_dir.path() / (m_name + "-driver.png");
    const fs::path input = m_dir.path() / "input.replay", output = m_dir.path() / "driver.out";
    WriteFile(input, script + "png " + png.string() + "\n");
    ASSERT_TRUE(RunDriver(input, output));
    const std::vector<std::string> driver = Lines(ReadFile(output));
    const std::vector<std::string> window = Lines(ReadFile(m_script.string() + ".window"));
    ASSERT_EQ(driver.size(), window.size()) << "one dump each for every dump line of the script";
    std::size_t dump = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] != "dump") continue;
      if (driver[dump] != window[dump]) {
        // The command just before this dump is where the two parted.
        std::size_t at = i;
        while (at > 0 && (lines[at] == "dump" || lines[at].starts_with("#"))) --at;
        const json d = json::parse(driver[dump]), w = json::parse(window[dump]);
        std::string keys;
        for (const auto& [k, v] : w.items())
          if (d[k] != v) keys += "\n  " + k + ": window " + v.dump() + ", driver " + d[k].dump();
        ADD_FAILURE() << m_script.string() << ": the driver and the window differ after line " << at + 1 << " '"
                      << lines[at] << "':" << keys;
        return;
      }
      ++dump;
    }
    // The field as the window showed it, against the driver's picture of it.
    Shot d(png.string());
    ASSERT_TRUE(d.ok() && m_shot && m_shot->ok());
    ASSERT_EQ(d.width(), m_field.w);
    ASSERT_EQ(d.height(), m_field.h);
    int differ = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < m_field.h; ++y)
      for (int x = 0; x < m_field.w; ++x)
        if (d.at(x, y) != m_shot->at(m_field.x + x, m_field.y + y) && differ++ == 0) first_x = x, first_y = y;
    EXPECT_EQ(differ, 0) << "field pixels differ, the first at (" << first_x << ", " << first_y << "): see "
                         << m_name << "-window.png and " << png.string();
  }

private:
  TempDir m_dir;
  fs::path m_script;
  std::string m_name;
  std::unique_ptr<Game> m_game;
  std::unique_ptr<Shot> m_shot;
  Rect m_field{};
};

// Steers the hero with real key presses; a key is pressed only when the way has to change.
class Pilot {
public:
  // Towards (tx, ty), horizontally first; true once within a step of it.
  bool Toward(const json& d, int tx, int ty) {
    const int cx = d["hero"]["body"][4], cy = d["hero"]["body"][5];
    const int dx = tx - cx, dy = ty - cy;
    if (std::abs(dx) < 3 && std::abs(dy) < 3) return true;
    const char* key = std::abs(dx) >= 3 ? (dx > 0 ? "Right" : "Left") : (dy > 0 ? "Down" : "Up");
    Press(key);
    return false;
  }
  void Press(const std::string& key) {
    if (key == m_last) return;
    Output({"xdotool", "key", key});
    m_last = key;
  }
  void Started() { m_last = "Left"; }  // a start sets the hero off to the left

private:
  std::string m_last;
};

constexpr int kNeeded = 5;  // crystals of the first level

// One attempt at the first level, steered like a player: the crystals, then the burrow. Returns
// when the referee has stopped the attempt (won, or lost off the field or by the clock).
void PlayTheFirstLevel(Game& g, Pilot& pilot) {
  ASSERT_TRUE(g.ClickStart([&] { return g.Dump()["T2"]["enabled"] == true; }));
  pilot.Started();
  for (;;) {
    const json d = g.Dump();
    if (d["T2"]["enabled"] == false) return;
    const int cx = d["hero"]["body"][4], cy = d["hero"]["body"][5];
    if (d["crystals"] < kNeeded) {
      const int x = d["crystal"][0], y = d["crystal"][1];
      pilot.Toward(d, std::clamp(x, 16, 290), std::clamp(y + 2, 16, 300));
    } else if (cy < 206 || cy > 224) {
      if (cx > 280) pilot.Toward(d, 270, cy);
      else pilot.Toward(d, cx, 215);
    } else {
      pilot.Press("Right");  // into the burrow; the referee's next tick decides
    }
    g.After(20ms);
  }
}

TEST(Recording, ALostAndAWonLevelReplayToTheWindowsStateAndPixels) {
  RecordedGame r("record-levels");
  Game& g = r.game();
  Pilot pilot;
  // Lost: straight up and off the field.
  ASSERT_TRUE(g.ClickStart([&] { return g.Dump()["T2"]["enabled"] == true; }));
  pilot.Started();
  pilot.Press("Up");
  ASSERT_TRUE(g.WaitFor([&] { return g.Dump()["T2"]["enabled"] == false; }, 15s)) << "the hero never left the field";
  ASSERT_EQ(g.Dump()["level"], 0);
  // Won, within a few attempts.
  for (int attempt = 0; attempt < 3 && g.Dump()["level"] == 0; ++attempt) ASSERT_NO_FATAL_FAILURE(PlayTheFirstLevel(g, pilot));
  ASSERT_EQ(g.Dump()["level"], 1) << "the pilot did not win the first level in three attempts";
  // The focus about, minimised and restored, and the next level started.
  ASSERT_TRUE(g.Key("Tab"));
  ASSERT_TRUE(g.Key("Tab"));
  Output({"xdotool", "windowminimize", "--sync", g.window_id()});
  Output({"xdotool", "windowactivate", "--sync", g.window_id()});
  g.Focus();
  g.After(300ms);
  ASSERT_TRUE(g.ClickStart([&] { return g.Dump()["T2"]["enabled"] == true; }));
  pilot.Started();
  g.After(1500ms);
  ASSERT_NO_FATAL_FAILURE(r.Close());
  ASSERT_NO_FATAL_FAILURE(r.ExpectTheDriverAgrees());
}

TEST(Recording, PausesFocusKeysAndAResumedAttemptReplayToTheWindowsState) {
  RecordedGame r("record-pauses");
  Game& g = r.game();
  Pilot pilot;
  ASSERT_TRUE(g.Key("Tab"));
  ASSERT_TRUE(g.Key("shift+Tab"));
  ASSERT_TRUE(g.ClickStart([&] { return g.Dump()["T2"]["enabled"] == true; }));
  pilot.Started();
  for (const char* key : {"Down", "Right", "Up", "Left", "Down"}) {
    pilot.Press(key);
    g.After(700ms);
  }
  // A pause and the same button again: the attempt goes on, the steering lost to the button.
  ASSERT_TRUE(g.ClickStop([&] { return g.Dump()["T1"]["enabled"] == false; }));
  g.After(1200ms);
  ASSERT_TRUE(g.ClickStop([&] { return g.Dump()["T1"]["enabled"] == true; }));
  for (const char* key : {"Down", "Return", "space", "Up", "a", "7"}) {
    Output({"xdotool", "key", key});
    g.After(300ms);
  }
  // Resumed by the keyboard: the hero runs on, unsteered, while the focus goes round the buttons.
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(g.Key(round % 2 ? "shift+Tab" : "Tab"));
    g.After(1500ms);
  }
  const bool running = g.Dump()["T1"]["enabled"] == true;  // stop pauses a running hero, else runs all
  ASSERT_TRUE(g.ClickStop([&] { return (g.Dump()["T1"]["enabled"] == true) != running; }));
  g.After(2000ms);
  ASSERT_TRUE(g.ClickStart([&] { return g.Dump()["T2"]["enabled"] == true; }));
  pilot.Started();
  for (const char* key : {"Up", "Right", "Down", "Left", "Up", "Right"}) {
    pilot.Press(key);
    g.After(800ms);
  }
  g.After(2000ms);
  ASSERT_NO_FATAL_FAILURE(r.Close());
  ASSERT_NO_FATAL_FAILURE(r.ExpectTheDriverAgrees());
}

// One window manager for the whole run: minimise and restore need one.
const DesktopRun kRun({.x_server = true, .xvfb_args = {}, .window_manager = true});

// The game itself, as a player runs it with --record for a bug report: the recording replays
// to the field the window showed when it was closed.
TEST(Recording, TheGameRecordsASessionThatReplaysToItsField) {
  TempDir dir("timbok-game-record-");
  const fs::path script = dir.path() / "session.replay";
  Player player;
  ProcessOptions o;
  o.only_env = true;
  o.env = player.env();
  Process game({TIMBOK_GAME, "--record", script.string()}, o);
  std::string window;
  ASSERT_TRUE(WaitFor([&] {
    return !(window = Shell("xdotool search --onlyvisible --pid " + std::to_string(game.pid()) + " --name '^тимбок$' | head -n 1")).empty();
  }, 20s)) << "no window came up";
  Shell("xdotool windowfocus --sync " + window);
  auto click = [&](int x, int y) {
    Shell("xdotool mousemove --window " + window + " --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  };
  click(168 + 36, 321 + 8);  // старт
  std::this_thread::sleep_for(1200ms);
  Shell("xdotool key --delay 150 Right Right Down");
  std::this_thread::sleep_for(800ms);
  click(248 + 32, 324 + 9);  // стоп: the field stands still for the screenshot
  std::this_thread::sleep_for(500ms);
  const fs::path shot = dir.path() / "window.png";
  Shell("import -window " + window + " " + shot.string());
  Shell("xdotool windowfocus --sync " + window + " key ctrl+q");
  const auto status = game.wait_exit(10s);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << StatusText(status);
  const std::vector<std::string> lines = Lines(ReadFile(script));
  ASSERT_FALSE(lines.empty()) << "no recording was written";
  EXPECT_EQ(lines.back(), "dump");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "click B"), lines.end()) << ReadFile(script);
  const fs::path png = dir.path() / "driver.png", input = dir.path() / "input.replay", output = dir.path() / "driver.out";
  WriteFile(input, ReadFile(script) + "png " + png.string() + "\n");
  ASSERT_TRUE(RunDriver(input, output));
  const json last = json::parse(Lines(ReadFile(output)).back());
  EXPECT_EQ(last["T1"]["enabled"], false) << "the replay did not end paused";
  Shot w(shot.string()), d(png.string());
  ASSERT_TRUE(w.ok() && d.ok());
  int differ = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 320; ++x) differ += d.at(x, y) != w.at(x, y);
  EXPECT_EQ(differ, 0) << "the replayed field differs from the window's";
  fs::copy_file(script, fs::path(TIMBOK_SCREENSHOT_DIR) / "game-session.replay", fs::copy_options::overwrite_existing);
}

}  // namespace

namespace {

// The game as a player starts it with `args`, its stderr kept.
struct PlayedGame {
  explicit PlayedGame(const std::vector<std::string>& args) {
    ProcessOptions o;
    o.only_env = true;
    o.env = player.env();
    o.stderr_fd = err.w;
    std::vector<std::string> argv{TIMBOK_GAME};
    argv.insert(argv.end(), args.begin(), args.end());
    game = Process(argv, o);
    err.close_write();
  }
  // The game's window, once it shows; empty if none came within 20 s.
  std::string Window() {
    std::string window;
    WaitFor([&] {
      return !(window = Shell("xdotool search --onlyvisible --pid " + std::to_string(game.pid()) + " --name '^тимбок$' | head -n 1")).empty();
    }, 20s);
    return window;
  }
  std::string Said() {
    ReadUntil(err.r, said, std::chrono::steady_clock::now() + 500ms, [](const std::string&) { return false; });
    return said;
  }
  Player player;
  Pipe err;
  Process game;
  std::string said;
};

// A signal to end keeps the player's recording: every line up to the end, closed by a dump,
// and the driver replays it.
TEST(Recording, ASignalToEndKeepsTheRecording) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir("timbok-signal-record-");
    const fs::path script = dir.path() / "session.replay";
    PlayedGame played({"--record", script.string()});
    const std::string window = played.Window();
    ASSERT_FALSE(window.empty()) << "no window came up";
    Shell("xdotool windowfocus --sync " + window);
    // From elsewhere: xdotool's --sync waits for a motion, and the last round left the pointer there.
    Shell("xdotool mousemove 0 0 mousemove --window " + window + " --sync 204 329 click 1");  // старт
    std::this_thread::sleep_for(600ms);
    // Written as the session goes: the click is in the file before the game ends.
    EXPECT_NE(ReadFile(script).find("click B\n"), std::string::npos) << ReadFile(script);
    kill(played.game.pid(), sig);
    const auto status = played.game.wait_exit(10s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + sig) << StatusText(status);
    const std::vector<std::string> lines = Lines(ReadFile(script));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "dump");
    ASSERT_TRUE(RunDriver(script, dir.path() / "driver.out"));
    EXPECT_EQ(played.Said(), "");
  }
}

// A recording that cannot be made is said at once: a pipe with no reader or anything else that
// is no regular file before any window, a full disk as it fills while the game plays on.
TEST(Recording, ARecordingThatCannotBeMadeIsSaidAtOnce) {
  TempDir dir("timbok-bad-record-");
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path, said;
  } refused[] = {
      {fifo.string(), "timbok: не могу записывать игру в «" + fifo.string() + "»: у канала нет читателя\n"},
      {"/dev/null", "timbok: не могу записывать игру в «/dev/null»: это не обычный файл\n"},
      {dir.path().string(), "timbok: не могу записывать игру в «" + dir.path().string() + "»: это папка\n"},
      {(dir.path() / "no" / "such").string(), "timbok: не могу записывать игру в «" + (dir.path() / "no" / "such").string() + "»: нет такой папки\n"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    PlayedGame played({"--record", r.path});
    const auto status = played.game.wait_exit(5s);
    ASSERT_TRUE(status.has_value()) << "the game waited";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << StatusText(status);
    EXPECT_EQ(played.Said(), r.said);
  }
}

}  // namespace

namespace {

// A full disk under the recording: said at once, while the game plays on; status 1 at the end.
TEST(Recording, AFullDiskIsSaidAtOnceAndTheGamePlaysOn) {
  const std::string can = Shell("unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /mnt' >/dev/null 2>&1; echo $?");
  if (can != "0") GTEST_SKIP() << "no right to make a mount namespace here";
  TempDir dir("timbok-full-record-");
  const fs::path disk = dir.path() / "disk";
  fs::create_directories(disk);
  const std::string script = (disk / "session.replay").string();
  // A disk of one page, filled: the file can be made, not written.
  Player player;
  ProcessOptions o;
  o.only_env = true;
  o.env = player.env();
  Pipe err;
  o.stderr_fd = err.w;
  Process game({"unshare", "-m", "--propagation", "private", "sh", "-c",
                "mount -t tmpfs -o size=4k tmpfs \"$1\" && head -c 4096 /dev/zero > \"$1/filler\" && exec \"$2\" --record \"$3\"", "sh",
                disk.string(), TIMBOK_GAME, script},
               o);
  err.close_write();
  std::string said;
  ASSERT_TRUE(WaitFor([&] {
    ReadUntil(err.r, said, std::chrono::steady_clock::now() + 100ms, [](const std::string&) { return false; });
    return said.find('\n') != std::string::npos;
  }, 20s)) << "nothing said";
  EXPECT_EQ(said, "timbok: не могу дописать игру в «" + script + "»: на диске нет места; игра идёт дальше без записи\n");
  std::string window;
  ASSERT_TRUE(WaitFor([&] {
    return !(window = Shell("xdotool search --onlyvisible --pid " + std::to_string(game.pid()) + " --name '^тимбок$' | head -n 1")).empty();
  }, 20s)) << "the game did not play on";
  Shell("xdotool windowfocus --sync " + window + " key ctrl+q");
  const auto status = game.wait_exit(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << StatusText(status);
}

}  // namespace
