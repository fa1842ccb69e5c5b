// The real program in a real X window under Xvfb, driven with real input through xdotool and
// checked on screenshots and on the test build's state dumps.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using namespace timbok::desktop;
using nlohmann::json;
using namespace std::chrono_literals;

bool Reddish(Colour c) { return c.r > 180 && c.g < 120 && c.b < 120; }

bool ExitedZero(std::optional<int> st) { return st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0; }

// Our processes other than the X server (with its keymap compiler) and the web server, when one
// is given, as "pid name: command line".
std::vector<std::string> LeftBehind(pid_t keep = -1) {
  std::vector<std::string> out;
  for (pid_t p : Descendants(getpid(), {CurrentXServer()->pid(), keep})) {
    std::ifstream in("/proc/" + std::to_string(p) + "/cmdline");
    std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    out.push_back(std::to_string(p) + " " + ProcessName(p) + ": " + cmd);
  }
  return out;
}

TEST(Desktop, WindowOpensAtItsPlaceWithEveryControlWhereItBelongs) {
  Game game;
  EXPECT_EQ(game.Size(), (std::pair{361, 347}));
  EXPECT_EQ(game.Position(), (std::pair{195, 120}));
  EXPECT_EQ(Shell("xprop -id " + game.window_id() + " _NET_WM_ICON | head -c 40").substr(0, 11), "_NET_WM_ICO");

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

  // Quitting ends the program cleanly and leaves nothing running.
  EXPECT_TRUE(ExitedZero(game.Quit())) << "status " << game.exit_status().value_or(-1);
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

TEST(Desktop, StartDrawsTheFrameAndTheFirstCrystalAndTheArrowsSteer) {
  Game game;
  ASSERT_TRUE(game.ClickStart([&] { return game.Dump()["focus"] == "form"; }));
  ASSERT_TRUE(game.Key("Down", [&] { return game.Dump()["hero"]["body"][5] > 240; }));
  ASSERT_TRUE(game.ClickStop([&] { return game.Dump()["T1"]["enabled"] == false; }));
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
  auto focus = [&] { return game.Dump()["focus"]; };
  auto running = [&] { return game.Dump()["T1"]["enabled"] == true; };
  game.ClickStart();
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["t"] > 300; }));
  ASSERT_TRUE(game.ClickStop([&] { return !running(); }));
  json paused = game.Dump();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(game.Dump()["hero"], paused["hero"]);

  // After the click on stop the focus rests on it: Left moves it to the pane, Up wraps back to
  // the stop button, nothing steers.
  EXPECT_EQ(focus(), "Bstop");
  EXPECT_TRUE(game.Key("Left", [&] { return focus() == "W"; }));
  EXPECT_TRUE(game.Key("Up", [&] { return focus() == "Bstop"; }));
  EXPECT_EQ(game.Dump()["hero"]["step"], json({-3, 0}));
  EXPECT_TRUE(game.Key("Right", [&] { return focus() == "W"; }));

  EXPECT_TRUE(game.ClickStop(running));
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["hero"]["body"][0] < paused["hero"]["body"][0]; }));
  // Space on the focused stop button pauses again, as a click would.
  EXPECT_TRUE(game.Key("space", [&] { return !running(); }));
}

TEST(Desktop, CtrlQAndCtrlWCloseTheWindowAndCtrlWithAnArrowSteers) {
  for (const char* key : {"ctrl+q", "ctrl+w", "ctrl+shift+Q", "ctrl+Cyrillic_shorti", "ctrl+Cyrillic_TSE"}) {
    Game game;
    ASSERT_TRUE(game.Key(key, [&] { return game.exit_status().has_value(); })) << key << " left the window open";
    EXPECT_TRUE(ExitedZero(game.exit_status())) << key << ": status " << game.exit_status().value_or(-1);
  }
  Game game;
  auto step = [&] { return game.Dump()["hero"]["step"]; };
  ASSERT_TRUE(game.ClickStart([&] { return game.Dump()["focus"] == "form"; }));
  // Ctrl with another modifier is not a close: the keys after it still reach the running game.
  game.Key("ctrl+alt+q", [] { return true; });
  ASSERT_TRUE(game.Key("ctrl+Down", [&] { return step() == json({0, -3}); }));
  ASSERT_TRUE(game.Key("ctrl+Left", [&] { return step() == json({-3, 0}); }));
  EXPECT_TRUE(game.process().alive());
  EXPECT_TRUE(ExitedZero(game.Quit()));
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
  TlsServer server;
  server.put("index.html", R"(<!doctype html><html><head><meta charset="utf-8"><title>timbok test page</title></head>
<body style="margin:0;background:#1e90ff;color:#fff;font:40px sans-serif">
<div style="height:600px">timbok test page</div></body></html>)");
  {
    Game game({"--site", "127.0.0.1:" + std::to_string(server.https_port()), "--trust", "127.0.0.1", server.cert_path().string()});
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
    auto page = server.wait_for_request([](const Request& r) { return r.path == "/"; }, 0ms);
    ASSERT_TRUE(page) << "the pane never asked our server";
    EXPECT_EQ(page->listener, "https-127.0.0.1");
    EXPECT_EQ(page->method, "GET");
    EXPECT_EQ(page->host, "127.0.0.1:" + std::to_string(server.https_port()));
    EXPECT_FALSE(game.process().descendants_named("WebKitWebProcess").empty());
  }
  // The program and every web process it started are gone with it; the server is still ours.
  EXPECT_EQ(LeftBehind(server.process().pid()), std::vector<std::string>{});
  EXPECT_TRUE(server.alive());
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
  // It says why, belongs to the game window and sits over its middle.
  EXPECT_EQ(game.Command("error"),
            "Не удалось открыть https://timbok.example/: веб-движок не установлен (нет libtimbok-webview.so).");
  std::string dialog;
  for (const std::string& id : Lines(Shell("xdotool search --onlyvisible --pid " + std::to_string(game.pid()) + " --name '^тимбок$'")))
    if (id != game.window_id()) dialog = id;
  ASSERT_FALSE(dialog.empty());
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(game.window_id()));
  EXPECT_NE(Shell("xprop -id " + dialog + " WM_TRANSIENT_FOR").find(hex), std::string::npos) << "not transient for " << hex;
  auto geometry = [](const std::string& id) {
    std::map<std::string, int> g;
    for (const std::string& line : Lines(Shell("xdotool getwindowgeometry --shell " + id)))
      if (auto eq = line.find('='); eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    return g;
  };
  auto w = geometry(game.window_id()), dlg = geometry(dialog);
  EXPECT_NEAR(dlg["X"] + dlg["WIDTH"] / 2, w["X"] + w["WIDTH"] / 2, 2);
  EXPECT_NEAR(dlg["Y"] + dlg["HEIGHT"] / 2, w["Y"] + w["HEIGHT"] / 2, 2);
  EXPECT_TRUE(game.Key("Return", [&] { return windows() == "1"; })) << "the dialog stayed";
}

TEST(Desktop, OnADoubledScreenTheFieldIsScaledWithoutBlurring) {
  Game game({}, {{"GDK_SCALE", "2"}});
  EXPECT_EQ(game.Size(), (std::pair{722, 694}));
  // The start button, in device pixels.
  ASSERT_TRUE(game.Click(408, 658, [&] { return game.Dump()["focus"] == "form"; }));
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
  auto focus = [&] { return game.Dump()["focus"]; };
  ASSERT_TRUE(game.ClickStart([&] { return focus() == "form"; }));
  // Another window takes the keyboard, then ours gets it back.
  Process other({TIMBOK_GAME});
  std::string others;
  ASSERT_TRUE(game.WaitFor([&] {
    others = Shell("xdotool search --onlyvisible --name '^тимбок$' | tail -n 1");
    return Shell("xdotool search --onlyvisible --name '^тимбок$' | wc -l") == "2";
  }, 10000ms));
  // Focus events reach our window in the X server's order, so the loss is seen before the return.
  Output({"xdotool", "windowfocus", "--sync", others});
  game.Focus();
  ASSERT_TRUE(game.WaitFor([&] { return focus() == "W"; }));
  // The arrows move the focus now, they do not steer.
  EXPECT_TRUE(game.Key("Down", [&] { return focus() == "Bstop"; }));
  EXPECT_EQ(game.Dump()["hero"]["step"], json({-3, 0}));
  EXPECT_TRUE(game.Key("Tab", [&] { return focus() == "W"; }));
  EXPECT_TRUE(game.Key("shift+Tab", [&] { return focus() == "Bstop"; }));
}

// The dotted rectangle 3 pixels inside a button, every other pixel of it (x + y even from the
// button's corner) in the window-text colour.
struct FocusDots {
  int even_dark = 0, even = 0, odd_dark = 0;
};
FocusDots Dots(const Shot& s, int bx, int by, int bw, int bh) {
  FocusDots d;
  const int l = 3, t = 3, r = bw - 4, b = bh - 4;
  auto visit = [&](int x, int y) {
    const bool dark = s.at(bx + x, by + y) == kBlack;
    if ((x + y) % 2 == 0) ++d.even, d.even_dark += dark;
    else d.odd_dark += dark;
  };
  for (int x = l; x <= r; ++x) visit(x, t), visit(x, b);
  for (int y = t + 1; y < b; ++y) visit(l, y), visit(r, y);
  return d;
}

TEST(Desktop, TheFocusRectangleFollowsTabShiftTabAndTheArrowsBeforeAStart) {
  Game game;
  auto focus = [&] { return game.Dump()["focus"]; };
  ASSERT_TRUE(game.WaitFor([&] { return focus() == "W"; }));
  struct Step {
    const char* key;  // "" for the window as it opens
    const char* focus;
  } steps[] = {
      {"", "W"},          {"Tab", "B"},       {"Tab", "Bstop"}, {"Tab", "W"},   {"shift+Tab", "Bstop"},
      {"shift+Tab", "B"}, {"shift+Tab", "W"}, {"Right", "B"},   {"Down", "Bstop"}, {"Right", "S1"},
      {"Left", "Bstop"},  {"Up", "B"},        {"Left", "W"},    {"Up", "S2"},   {"Down", "W"},
  };
  int n = 0;
  for (const Step& step : steps) {
    const std::string key = step.key, want = step.focus;
    if (!key.empty()) {
      ASSERT_TRUE(game.Key(key, [&] { return focus() == want; })) << key << " did not focus " << want;
    }
    char name[64];
    std::snprintf(name, sizeof name, "focus-%02d-%s", n++, want.c_str());
    // The window repaints after the form has moved the focus: wait for the picture to follow.
    FocusDots on_b, on_stop;
    auto shows = [](const FocusDots& d, bool focused) {
      return d.odd_dark == 0 && d.even > 0 && d.even_dark == (focused ? d.even : 0);
    };
    const bool shown = game.WaitFor([&] {
      Shot s = game.Screenshot(name);
      if (!s.ok()) return false;
      on_b = Dots(s, 168, 321, 73, 16), on_stop = Dots(s, 248, 324, 65, 18);
      return shows(on_b, want == "B") && shows(on_stop, want == "Bstop");
    });
    EXPECT_TRUE(shown) << "after " << (key.empty() ? "opening" : key) << ", focus on " << want << ": B has "
                       << on_b.even_dark << "/" << on_b.even << " dots (" << on_b.odd_dark << " between), Bstop "
                       << on_stop.even_dark << "/" << on_stop.even << " (" << on_stop.odd_dark << "); see " << name << ".png";
  }
  // Before a start the keys only moved the focus.
  json d = game.Dump();
  EXPECT_EQ(d["hero"]["step"], json({0, 0}));
  EXPECT_FALSE(d["T1"]["enabled"]);
}

TEST(Desktop, EveryLaunchIsAGameOfItsOwn) {
  Game first;
  first.ClickStart();
  Process second({TIMBOK_GAME});
  EXPECT_TRUE(first.WaitFor([] { return Shell("xdotool search --onlyvisible --name '^тимбок$' | wc -l") == "2"; }, 10000ms));
  EXPECT_TRUE(first.Dump()["T1"]["enabled"]) << "the first game runs on, untouched";
}

// The helpers themselves: what they promise the tests above.

TEST(Support, AProcessReportsHowItEnded) {
  struct Case {
    std::vector<std::string> argv;
    bool exited;
    int code;  // exit status or signal
  } cases[] = {
      {{"true"}, true, 0},
      {{"sh", "-c", "exit 3"}, true, 3},
      {{"sh", "-c", "kill -KILL $$"}, false, SIGKILL},
  };
  for (const auto& c : cases) {
    Process p(c.argv);
    auto st = p.wait_exit(10s);
    ASSERT_TRUE(st) << c.argv.back();
    EXPECT_FALSE(p.alive());
    EXPECT_EQ(WIFEXITED(*st), c.exited) << c.argv.back();
    EXPECT_EQ(c.exited ? WEXITSTATUS(*st) : WTERMSIG(*st), c.code) << c.argv.back();
  }
  EXPECT_THROW(Process({"/nonexistent/program"}), SetupError);
}

TEST(Support, StoppingAProcessEndsItsGroupAndTheChildrenThatLeftIt) {
  std::vector<pid_t> tree;
  {
    // One child stays in the group, one starts a session of its own; the shell becomes the third.
    Process p({"sh", "-c", "sleep 300 & setsid sleep 300 & exec sleep 300"});
    ASSERT_TRUE(WaitFor([&] { return p.descendants_named("sleep").size() == 2; }));
    tree = p.descendants();
    EXPECT_TRUE(p.alive());
  }
  ASSERT_EQ(tree.size(), 2u);
  for (pid_t d : tree) EXPECT_TRUE(ProcessName(d).empty() || ProcessName(d) != "sleep") << d << " is left";
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

TEST(Support, TheWebServerAnswersEachRouteOnItsListeners) {
  TlsServer server;
  server.put("index.html", "<p>home</p>");
  server.put("a/b.css", "p{}");
  ASSERT_TRUE(server.alive());
  ASSERT_NE(server.https_port(), server.http_port());
  const std::string https = server.https_url(""), other = server.https_url("", "127.0.0.2"), http = server.http_url("");
  struct Case {
    std::string url, status, header;  // header: a line the answer must hold (lower case)
  } cases[] = {
      {https + "/", "200", "content-type: text/html; charset=utf-8"},
      {other + "/a/b.css", "200", "content-type: text/css; charset=utf-8"},
      {http + "/", "200", "content-length: 11"},
      {https + "/missing.html", "404", ""},
      {https + "/../cert.pem", "404", ""},
      {https + "/redirect-to-http", "302", "location: " + http + "/redirected"},
      {https + "/attachment/notes.txt", "200", "content-disposition: attachment; filename=\"notes.txt\""},
      {https + "/set-cookie", "200", "strict-transport-security: max-age=86400"},
      {http + "/set-cookie", "200", "set-cookie: timbok_test=1; max-age=86400; path=/"},
      {https + "/report?x=1", "204", ""},
  };
  for (const auto& c : cases) {
    // --path-as-is keeps "/../" for the server to refuse; the certificate must hold for both addresses.
    std::string head = Output({"curl", "-s", "--path-as-is", "--cacert", server.cert_path().string(), "-o", "/dev/null",
                            "-D", "-", c.url});
    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
    EXPECT_NE(head.find(" " + c.status + " "), std::string::npos) << c.url << "\n" << head;
    EXPECT_NE(head.find(c.header), std::string::npos) << c.url << "\n" << head;
  }
  EXPECT_EQ(Output({"curl", "-s", "--cacert", server.cert_path().string(), server.https_url("/attachment/x")}), "timbok attachment");
  EXPECT_EQ(Shell("curl -s -D - " + http + "/set-cookie | grep -ic strict-transport"), "0") << "HSTS only over https";

  auto got = server.requests();
  ASSERT_EQ(got.size(), std::size(cases) + 2);
  EXPECT_EQ(got[0].listener, "https-127.0.0.1");
  EXPECT_EQ(got[1].listener, "https-127.0.0.2");
  EXPECT_EQ(got[1].path, "/a/b.css");
  EXPECT_EQ(got[1].host, "127.0.0.2:" + std::to_string(server.https_port()));
  EXPECT_EQ(got[2].listener, "http");
  EXPECT_TRUE(server.wait_for_request([](const Request& r) { return r.path == "/report?x=1" && r.method == "GET"; }, 0ms));
  EXPECT_FALSE(server.wait_for_request([](const Request& r) { return r.path == "/never"; }, 100ms));
}

TEST(Support, TheWebServerAndItsFolderGoWithIt) {
  std::filesystem::path dir;
  pid_t pid = -1;
  {
    TlsServer server;
    dir = server.dir();
    pid = server.process().pid();
    EXPECT_TRUE(std::filesystem::exists(server.cert_path()));
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(ProcessName(pid).empty());
  // Left alone, it ends by itself after its lifetime.
  TlsServer::Options short_lived;
  short_lived.lifetime = 1s;
  TlsServer brief(short_lived);
  EXPECT_TRUE(brief.process().wait_exit(10s)) << "still running after its lifetime";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  XEnvironment::Install();
  return RUN_ALL_TESTS();
}
