// The real program in a real X window under Xvfb, driven with real input through xdotool and
// checked on screenshots and on the test build's state dumps.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string g_display;
pid_t g_xvfb = -1;

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

pid_t Spawn(const std::vector<std::string>& argv, int in_fd = -1, int out_fd = -1,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (in_fd >= 0) dup2(in_fd, 0);
    if (out_fd >= 0) dup2(out_fd, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// One Xvfb for the whole run, on a display number nobody holds.
class XvfbEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    for (int n = 91; n < 140; ++n) {
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      g_display = ":" + std::to_string(n);
      g_xvfb = Spawn({"Xvfb", g_display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
      for (int i = 0; i < 100 && !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
        std::this_thread::sleep_for(50ms);
      break;
    }
    setenv("DISPLAY", g_display.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    std::filesystem::create_directories(TIMBOK_SCREENSHOT_DIR);
  }
  void TearDown() override {
    if (g_xvfb > 0) kill(g_xvfb, SIGTERM), Stop(g_xvfb);
  }
};

struct Colour {
  int r, g, b;
  bool operator==(const Colour&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Colour& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

constexpr Colour kWhite{255, 255, 255}, kBlack{0, 0, 0}, kSilver{192, 192, 192}, kGreen{0, 128, 0},
    kAqua{0, 255, 255};

class Shot {
public:
  explicit Shot(const std::string& path) : m_s(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Shot() { cairo_surface_destroy(m_s); }
  bool ok() const { return cairo_surface_status(m_s) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(m_s); }
  int height() const { return cairo_image_surface_get_height(m_s); }
  Colour at(int x, int y) const {
    auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(m_s) + y * cairo_image_surface_get_stride(m_s));
    std::uint32_t p = row[x];
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
  }
  int count(int x0, int y0, int w, int h, const std::function<bool(Colour)>& pred) const {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) n += pred(at(x, y));
    return n;
  }

private:
  cairo_surface_t* m_s;
};

bool Reddish(Colour c) { return c.r > 180 && c.g < 120 && c.b < 120; }

// The test build of the window, with its command channel.
class Game {
public:
  explicit Game(std::vector<std::string> extra = {}, std::vector<std::pair<std::string, std::string>> env = {}) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    std::vector<std::string> argv{TIMBOK_HARNESS};
    argv.insert(argv.end(), extra.begin(), extra.end());
    m_pid = Spawn(argv, in[0], out[1], env);
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
    m_wid = Shell("timeout 20 xdotool search --sync --onlyvisible --name '^тимбок$' | head -n 1");
    EXPECT_FALSE(m_wid.empty()) << "no window appeared";
    Focus();
    WaitFor([&] { return Dump().value("focus", "") != ""; });
  }
  ~Game() {
    Command("quit", false);
    close(m_in);
    Stop(m_pid);
    close(m_out);
  }

  // Gives the window the keyboard, as a window manager does when the user picks it.
  void Focus() { Shell("xdotool windowfocus --sync " + m_wid); }

  std::string Command(const std::string& line, bool reply = true) {
    std::string l = line + "\n";
    if (write(m_in, l.data(), l.size()) < 0) return {};
    if (!reply) return {};
    std::string got;
    pollfd p{m_out, POLLIN, 0};
    while (poll(&p, 1, 5000) > 0) {
      char ch;
      if (read(m_out, &ch, 1) != 1) break;
      if (ch == '\n') return got;
      got += ch;
      p.revents = 0;
    }
    return got;
  }
  json Dump() {
    std::string line = Command("dump");
    return line.empty() ? json::object() : json::parse(line, nullptr, false);
  }
  // The window's place and client size as the X server has them.
  std::pair<int, int> Geometry(const char* first, const char* second) {
    std::string geo = Shell("xdotool getwindowgeometry --shell " + m_wid);
    auto field = [&](const std::string& key) {
      std::size_t at = geo.find("\n" + key + "=");
      return at == std::string::npos ? -1 : std::atoi(geo.c_str() + at + key.size() + 2);
    };
    return {field(first), field(second)};
  }
  std::pair<int, int> Size() { return Geometry("WIDTH", "HEIGHT"); }
  std::pair<int, int> Position() { return Geometry("X", "Y"); }
  void Click(int x, int y) {
    auto [wx, wy] = Position();
    // No --sync: it waits for a motion that never comes when the pointer is already there.
    Shell("xdotool mousemove " + std::to_string(wx + x) + " " + std::to_string(wy + y) + " sleep 0.05 click 1");
    std::this_thread::sleep_for(150ms);
  }
  void Key(const std::string& name) {
    Shell("xdotool key " + name);
    std::this_thread::sleep_for(100ms);
  }
  Shot Screenshot(const std::string& name) {
    auto [x, y] = Position();
    auto [w, h] = Size();
    std::string path = std::string(TIMBOK_SCREENSHOT_DIR) + "/" + name + ".png";
    Shell("import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
        std::to_string(y) + " +repage " + path);
    return Shot(path);
  }
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(30ms);
    }
    return pred();
  }

  // Whether the running program has mapped a library whose path contains `name`.
  bool Maps(const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(m_pid) + "/maps");
    for (std::string line; std::getline(in, line);)
      if (line.find(name) != std::string::npos) return true;
    return false;
  }

  // The start and stop buttons' middles.
  void ClickStart() { Click(204, 329); }
  void ClickStop() { Click(280, 333); }

private:
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
  std::string m_wid;
};

TEST(Desktop, WindowOpensAtItsPlaceWithEveryControlWhereItBelongs) {
  Game game;
  EXPECT_EQ(game.Size(), (std::pair{361, 347}));
  EXPECT_EQ(game.Position(), (std::pair{195, 120}));
  EXPECT_EQ(Shell("xprop -id $(xdotool search --name '^тимбок$' | head -n 1) _NET_WM_ICON | head -c 40").substr(0, 11), "_NET_WM_ICO");

  Shot s = game.Screenshot("startup");
  ASSERT_TRUE(s.ok());
  // The field is empty white; the instructions are red on white over it.
  EXPECT_EQ(s.at(150, 150), kWhite);
  EXPECT_GT(s.count(34, 34, 200, 13, Reddish), 150);
  EXPECT_GT(s.count(60, 58, 180, 13, Reddish), 100);
  // Right strip: sky at the top, earth lower down; the coins behind the score; the door.
  EXPECT_GT(s.at(325, 8).b, 200);
  EXPECT_GT(s.at(325, 300).r, s.at(325, 300).b);
  EXPECT_GT(s.count(322, 164, 36, 21, [](Colour c) { return c.r > 180 && c.g > 120 && c.b < 100; }), 30);
  EXPECT_LT(s.at(340, 215).b, 90);  // the wooden door beyond the field
  EXPECT_NE(s.at(315, 215), kWhite);  // and its part over the field
  // Level label: aqua box with navy text; the clock and counter labels: small white boxes.
  EXPECT_EQ(s.at(321, 121), kAqua);
  EXPECT_GT(s.count(320, 120, 30, 16, [](Colour c) { return c.b > 100 && c.r < 60 && c.g < 80; }), 10);
  EXPECT_EQ(s.at(320, 150), kWhite);  // the clock label beyond the field
  EXPECT_EQ(s.at(9, 340), kWhite);
  EXPECT_NE(s.at(30, 340), kWhite);  // the bottom strip around the counter's box
  // The two buttons with their lettering.
  EXPECT_GT(s.count(170, 322, 70, 14, [](Colour c) { return c.g > 100 && c.r < 100 && c.b < 100; }), 40);
  EXPECT_GT(s.count(250, 325, 60, 16, Reddish), 40);
}

TEST(Desktop, StartDrawsTheFrameAndTheFirstCrystalAndTheArrowsSteer) {
  Game game;
  game.ClickStart();
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["focus"] == "form"; }));
  game.Key("Down");
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["hero"]["body"][5] > 240; }));
  game.ClickStop();
  json d = game.Dump();
  EXPECT_EQ(d["hero"]["step"], json({0, -3}));
  EXPECT_EQ(d["crystal"], json({60, 9}));
  EXPECT_EQ(d["focus"], "Bstop");

  Shot s = game.Screenshot("started");
  EXPECT_EQ(s.at(1, 100), kSilver);
  EXPECT_EQ(s.at(100, 1), kSilver);
  EXPECT_EQ(s.at(60, 9), kGreen);
  EXPECT_EQ(s.at(60, 13), kBlack);
  // The hero is drawn where the game holds it: its outline's leftmost point.
  const int x1 = d["hero"]["body"][0], cy = d["hero"]["body"][5];
  EXPECT_EQ(s.at(x1, cy), kBlack);
  EXPECT_EQ(s.at(x1 + 10, cy), kWhite);
  // The start button is greyed while the attempt runs.
  EXPECT_EQ(s.count(170, 322, 70, 14, [](Colour c) { return c.g > 100 && c.r < 100 && c.b < 100; }), 0);
}

TEST(Desktop, StopPausesAndResumesAndThenTheArrowsMoveTheFocus) {
  Game game;
  game.ClickStart();
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["t"] > 300; }));
  game.ClickStop();
  json paused = game.Dump();
  ASSERT_FALSE(paused["T1"]["enabled"]);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(game.Dump()["hero"], paused["hero"]);

  // After the click on stop the focus rests on it: Left moves it to the pane, nothing steers.
  game.Key("Left");
  game.Key("Up");
  json moved = game.Dump();
  EXPECT_EQ(moved["hero"]["step"], json({-3, 0}));
  EXPECT_EQ(moved["focus"], "Bstop");  // Left to the pane, Up wraps back to the stop button
  game.Key("Right");
  EXPECT_EQ(game.Dump()["focus"], "W");

  game.ClickStop();
  EXPECT_TRUE(game.Dump()["T1"]["enabled"]);
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["hero"]["body"][0] < paused["hero"]["body"][0]; }));
  // Space on the focused stop button pauses again, as a click would.
  game.Key("space");
  EXPECT_FALSE(game.Dump()["T1"]["enabled"]);
}

TEST(Desktop, LongScoreWidensTheWindowAndAShortOneShrinksItBack) {
  Game game;
  game.Command("set gold -2147483648");
  game.ClickStart();
  ASSERT_TRUE(game.WaitFor([&] { return game.Size().first > 361; }));
  Shot wide = game.Screenshot("wide-score");
  const int width = game.Size().first;
  EXPECT_GT(wide.count(361, 166, width - 361, 18, [](Colour c) { return c.r < 90 && c.g < 90 && c.b < 90; }), 5);
  game.Command("set gold 5");
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["captions"]["gold1"] == "5"; }));
  EXPECT_TRUE(game.WaitFor([&] { return game.Size() == std::pair{361, 347}; }));
}

TEST(Desktop, FinalLinkOpensTheSiteInTheBrowserPaneOverTheField) {
  const auto dir = std::filesystem::temp_directory_path() / ("timbok-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string(), port = (dir / "port").string();
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                         "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null")
                            .c_str()),
            0);
  pid_t server = Spawn({"python3", TIMBOK_TLS_SERVER, cert, key, port});
  for (int i = 0; i < 100 && !std::filesystem::exists(port); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(100ms);
  std::string p;
  std::ifstream(port) >> p;
  ASSERT_FALSE(p.empty());
  {
    Game game({"--site", "127.0.0.1:" + p, "--trust", "127.0.0.1", cert});
    game.Command("caption B на сайт");
    EXPECT_FALSE(game.Maps("libwebkitgtk")) << "the web engine is loaded only when the pane is used";
    game.ClickStart();
    json d = game.Dump();
    EXPECT_TRUE(game.Maps("libwebkitgtk"));
    EXPECT_EQ(d["W"], json({800, 600}));
    EXPECT_FALSE(d["visible"]["B"]);
    EXPECT_FALSE(d["visible"]["Bstop"]);
    EXPECT_TRUE(game.WaitFor([&] { return game.Size().first >= 800 && game.Size().second >= 600; }));
    // The page's blue background covers the field.
    bool shown = game.WaitFor(
        [&] {
          Shot s = game.Screenshot("site");
          return s.ok() && s.width() >= 800 && s.at(150, 150) == (Colour{30, 144, 255}) && s.at(700, 500) == (Colour{30, 144, 255});
        },
        20000ms);
    EXPECT_TRUE(shown) << "the page did not show; see site.png";
  }
  kill(server, SIGTERM);
  Stop(server);
  std::filesystem::remove_all(dir);
}

TEST(Desktop, RefusedNavigationShowsAnErrorAndSkipsTheRestOfTheStart) {
  Game game({"--module-dir", "/nonexistent"});
  game.Command("set strays 3");
  game.Command("caption B на сайт");
  game.ClickStart();
  auto windows = [] { return Shell("xdotool search --onlyvisible --name '^тимбок$' | wc -l"); };
  EXPECT_TRUE(game.WaitFor([&] { return windows() == "2"; })) << "no error dialog";
  json d = game.Dump();
  EXPECT_EQ(d["W"], json({800, 600}));
  EXPECT_GE(d["strays"], 3);  // not reset: the start stopped at the navigation
  EXPECT_TRUE(d["T1"]["enabled"]);
  Shell("import -window root -crop 1000x800+0+0 +repage " + std::string(TIMBOK_SCREENSHOT_DIR) + "/refused.png");
  game.Key("Return");
  EXPECT_TRUE(game.WaitFor([&] { return windows() == "1"; })) << "the dialog stayed";
}

TEST(Desktop, OnADoubledScreenTheFieldIsScaledWithoutBlurring) {
  Game game({}, {{"GDK_SCALE", "2"}});
  EXPECT_EQ(game.Size(), (std::pair{722, 694}));
  game.Click(408, 658);  // the start button, in device pixels
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["focus"] == "form"; }));
  Shot s = game.Screenshot("doubled");
  // The frame's column 1 is device columns 2 and 3, exactly silver; column 0 stays white.
  for (int y = 100; y < 104; ++y) {
    EXPECT_EQ(s.at(0, y), kWhite);
    EXPECT_EQ(s.at(1, y), kWhite);
    EXPECT_EQ(s.at(2, y), kSilver);
    EXPECT_EQ(s.at(3, y), kSilver);
    EXPECT_EQ(s.at(4, y), kWhite);
  }
  // The crystal's top point (60, 9) is a 2 x 2 block of pure green.
  EXPECT_EQ(s.at(120, 18), kGreen);
  EXPECT_EQ(s.at(121, 19), kGreen);
}

TEST(Desktop, ComingBackFromAnotherWindowPutsTheFocusOnThePaneAndTabFollowsTheTabOrder) {
  Game game;
  game.ClickStart();
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["focus"] == "form"; }));
  // Another window takes the keyboard, then ours gets it back.
  pid_t other = Spawn({TIMBOK_GAME});
  std::string others;
  ASSERT_TRUE(game.WaitFor([&] {
    others = Shell("xdotool search --onlyvisible --name '^тимбок$' | tail -n 1");
    return Shell("xdotool search --onlyvisible --name '^тимбок$' | wc -l") == "2";
  }, 10000ms));
  Shell("xdotool windowfocus --sync " + others);
  std::this_thread::sleep_for(200ms);
  game.Focus();
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["focus"] == "W"; }));
  game.Key("Down");  // the arrows move the focus now, they do not steer
  json d = game.Dump();
  EXPECT_EQ(d["focus"], "Bstop");
  EXPECT_EQ(d["hero"]["step"], json({-3, 0}));
  game.Key("Tab");
  EXPECT_EQ(game.Dump()["focus"], "W");
  game.Key("shift+Tab");
  EXPECT_EQ(game.Dump()["focus"], "Bstop");
  kill(other, SIGTERM);
  Stop(other);
}

TEST(Desktop, EveryLaunchIsAGameOfItsOwn) {
  Game first;
  first.ClickStart();
  pid_t second = Spawn({TIMBOK_GAME});
  EXPECT_TRUE(first.WaitFor([] { return Shell("xdotool search --onlyvisible --name '^тимбок$' | wc -l") == "2"; }, 10000ms));
  EXPECT_TRUE(first.Dump()["T1"]["enabled"]) << "the first game runs on, untouched";
  kill(second, SIGTERM);
  Stop(second);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);
  return RUN_ALL_TESTS();
}
