// The real program in a real X window under Xvfb, driven with real input through xdotool and
// checked on screenshots and on the test build's state dumps.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/form1.h"
#include "game_client.h"
#include "tls_server.h"

namespace {

using namespace timbok::support;
using nlohmann::json;
using namespace std::chrono_literals;

bool Reddish(Colour c) { return c.r > 180 && c.g < 120 && c.b < 120; }
bool Greenish(Colour c) { return c.g > 100 && c.r < 100 && c.b < 100; }

// How many pixels of a control's rectangle in the screenshot `pred` holds for.
int CountIn(const Shot& s, const Rect& r, const std::function<bool(Colour)>& pred) { return s.count(r.x, r.y, r.w, r.h, pred); }

constexpr std::pair<int, int> kPlace{timbok::TForm1::kPosition.x, timbok::TForm1::kPosition.y};

// The shipped program, as the player starts it.
Process Launch(const Player& player) {
  ProcessOptions o;
  o.only_env = true;
  o.env = player.env();
  return Process({TIMBOK_GAME}, o);
}

TEST(Desktop, WindowOpensAtItsPlaceWithEveryControlWhereItBelongs) {
  Game game;
  EXPECT_EQ(game.Size(), game.LayoutSize());
  EXPECT_EQ(game.Position(), kPlace);
  EXPECT_EQ(Shell("xprop -id " + game.window_id() + " _NET_WM_ICON | head -c 40").substr(0, 11), "_NET_WM_ICO");

  Shot s = game.Screenshot("startup");
  ASSERT_TRUE(s.ok());
  const Rect field = game.Control("PB"), strip = game.Control("Image2"), door = game.Control("Image1"),
             level = game.Control("Lev1"), clock = game.Control("ta"), counter = game.Control("ll");
  // The field is empty white; the instructions are red on white over it.
  EXPECT_EQ(s.at(field.x + field.w / 2, field.y + field.h / 2), kWhite);
  EXPECT_GT(CountIn(s, game.Control("S1"), Reddish), 150);
  EXPECT_GT(CountIn(s, game.Control("S2"), Reddish), 100);
  // Right strip: sky at the top, earth near the bottom; the coins behind the score; the door.
  EXPECT_GT(s.at(strip.x + 5, strip.y + 8).b, 200);
  const Colour earth = s.at(strip.x + 5, strip.y + strip.h - 45);
  EXPECT_GT(earth.r, earth.b);
  EXPECT_GT(CountIn(s, game.Control("Image4"), [](Colour c) { return c.r > 180 && c.g > 120 && c.b < 100; }), 30);
  const int door_y = door.y + door.h / 2, field_right = field.x + field.w;
  ASSERT_LT(door.x, field_right);
  EXPECT_LT(s.at((field_right + door.x + door.w) / 2, door_y).b, 90);  // the wooden door beyond the field
  EXPECT_NE(s.at((door.x + field_right) / 2, door_y), kWhite);          // and its part over the field
  // Level label: aqua box with navy text; the clock and counter labels: small white boxes.
  EXPECT_EQ(s.at(level.x + 1, level.y + 1), kAqua);
  EXPECT_GT(CountIn(s, level, [](Colour c) { return c.b > 100 && c.r < 60 && c.g < 80; }), 10);
  ASSERT_LT(field_right, clock.x + clock.w);
  EXPECT_EQ(s.at(field_right, clock.y + clock.h / 2), kWhite);  // the clock label beyond the field
  EXPECT_EQ(s.at(counter.x + 1, counter.y + counter.h / 2), kWhite);
  // The bottom strip around the counter's box.
  EXPECT_NE(s.at(counter.x + counter.w + 20, counter.y + counter.h / 2), kWhite);
  // The two buttons with their lettering.
  EXPECT_GT(CountIn(s, game.Control("B"), Greenish), 40);
  EXPECT_GT(CountIn(s, game.Control("Bstop"), Reddish), 40);

  // Quitting ends the program cleanly and leaves nothing running.
  EXPECT_TRUE(ExitedZero(game.Quit())) << "status " << game.exit_status().value_or(-1);
  EXPECT_EQ(LeftBehind(game.player().session_processes()), std::vector<std::string>{});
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
  // The game draws in the field's coordinates.
  const Rect field = game.Control("PB");
  auto at = [&](int x, int y) { return s.at(field.x + x, field.y + y); };
  EXPECT_EQ(at(1, 100), kSilver);
  EXPECT_EQ(at(100, 1), kSilver);
  const int kx = d["crystal"][0], ky = d["crystal"][1];
  EXPECT_EQ(at(kx, ky), kGreen);
  EXPECT_EQ(at(kx, ky + 4), kBlack);
  // The hero is drawn where the game holds it: its outline's leftmost point.
  const int x1 = d["hero"]["body"][0], cy = d["hero"]["body"][5];
  EXPECT_EQ(at(x1, cy), kBlack);
  EXPECT_EQ(at(x1 + 10, cy), kWhite);
  // The start button is greyed while the attempt runs.
  EXPECT_EQ(CountIn(s, game.Control("B"), Greenish), 0);
}

TEST(Desktop, StopPausesAndResumesAndThenTheArrowsMoveTheFocus) {
  Game game;
  auto focus = [&] { return game.Dump()["focus"]; };
  auto running = [&] { return game.Dump()["T1"]["enabled"] == true; };
  game.ClickStart();
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["t"] > 300; }));
  ASSERT_TRUE(game.ClickStop([&] { return !running(); }));
  json paused = game.Dump();
  game.Command("ticks");
  game.After(400ms);
  EXPECT_EQ(game.Command("ticks"), "[]") << "a timer ticked while paused";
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
  // Named values, not a structured binding: the lambdas below capture them (clang refuses that).
  const auto layout = game.LayoutSize();
  const int laid_out = layout.first, height = layout.second;
  const Rect score = game.Control("gold1");
  game.Command("set gold -2147483648");
  game.ClickStart();
  ASSERT_TRUE(game.WaitFor([&] { return game.Size().first > laid_out; }));
  Shot wide = game.Screenshot("wide-score");
  const int width = game.Size().first;
  // The score's dark digits run on beyond the laid-out width.
  EXPECT_GT(wide.count(laid_out, score.y, width - laid_out, score.h, [](Colour c) { return c.r < 90 && c.g < 90 && c.b < 90; }), 5);
  game.Command("set gold 5");
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["captions"]["gold1"] == "5"; }));
  EXPECT_TRUE(game.WaitFor([&] { return game.Size() == std::pair{laid_out, height}; }));
}

TEST(Desktop, FinalLinkOpensTheSiteInTheBrowserPaneOverTheField) {
  TlsServer server;
  server.put("index.html", R"(<!doctype html><html><head><meta charset="utf-8"><title>timbok test page</title></head>
<body style="margin:0;background:#1e90ff;color:#fff;font:40px sans-serif">
<div style="height:600px">timbok test page</div></body></html>)");
  {
    Game game({"--site", "127.0.0.1:" + std::to_string(server.https_port()), "--trust", "127.0.0.1", server.cert_path().string()},
              nullptr, WithoutLeakCheck());
    game.Command("caption B на сайт");
    EXPECT_FALSE(game.Maps("libwebkitgtk")) << "the web engine is loaded only when the site is next";
    // The last message shows: the engine is loaded and made ready, but nothing runs yet.
    ASSERT_EQ(game.Command("prepare"), "ok");
    EXPECT_TRUE(game.WaitFor([&] { return game.Maps("libwebkitgtk"); })) << "the engine was not loaded ahead";
    EXPECT_TRUE(game.process().descendants_named("WebKitWebProcess").empty()) << "a web process before the click";
    // The sandbox probe may be running its bwrap as the module maps; it ends, and no sandbox stays.
    EXPECT_TRUE(game.WaitFor([&] { return game.process().descendants_named("bwrap").empty(); })) << "a sandbox before the click";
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
  EXPECT_EQ(LeftBehind({server.process().pid()}), std::vector<std::string>{});
  EXPECT_TRUE(server.alive());
}

// An engine module cut short is refused with a message before it is mapped; the game runs on.
TEST(Desktop, AModuleCutShortIsAMessageNotACrash) {
  const std::filesystem::path module = std::filesystem::path(TIMBOK_HARNESS).parent_path() / "libtimbok-webview.so";
  const std::string whole = ReadFile(module);
  ASSERT_GT(whole.size(), 65536u);
  for (const std::size_t keep : {std::size_t{4096}, whole.size() / 2, whole.size() - 64}) {
    SCOPED_TRACE(keep);
    TempDir dir("timbok-cut-module-");
    WriteFile(dir.path() / "libtimbok-webview.so", whole.substr(0, keep));
    Game game({"--module-dir", dir.path().string()});
    game.Command("caption B на сайт");
    game.ClickStart();
    EXPECT_TRUE(game.WaitFor([&] { return !game.Command("error").empty(); })) << "no error shown";
    EXPECT_EQ(game.Command("error"), "Не удалось открыть https://timbok.example/: веб-движок не загружается: файл модуля обрезан.");
    EXPECT_TRUE(game.Dump()["T1"]["enabled"]) << "the game runs on";
    EXPECT_EQ(game.Quit(), std::optional<int>(0));
  }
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

TEST(Desktop, ClosingTheWindowWhileTheErrorDialogIsUpEndsTheProgramAtOnce) {
  // However the player closes it: the program's own quit, the window manager's close of the
  // window, Ctrl+Q in the window or in the dialog.
  for (const std::string how : {"quit", "window manager", "ctrl+q", "ctrl+q in the dialog"}) {
    SCOPED_TRACE(how);
    Game game({"--module-dir", "/nonexistent"});
    game.Command("caption B на сайт");
    game.ClickStart();
    ASSERT_TRUE(game.WaitFor([&] { return game.Windows().size() == 2; })) << "no error dialog";
    std::string dialog;
    for (const std::string& id : game.Windows())
      if (id != game.window_id()) dialog = id;
    const auto asked = std::chrono::steady_clock::now();
    if (how == "quit") {
      game.Command("quit", false);
    } else if (how == "window manager") {
      RequestClose(game.window_id());
    } else {
      Shell("xdotool windowfocus --sync " + (how == "ctrl+q" ? game.window_id() : dialog) + " key ctrl+q");
    }
    EXPECT_TRUE(game.process().wait_exit(3s).has_value()) << "the program outlived its window";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    EXPECT_TRUE(ExitedZero(game.exit_status())) << StatusText(game.exit_status());
    EXPECT_EQ(game.Stderr().find("CRITICAL"), std::string::npos) << game.Stderr();
  }
}

TEST(Desktop, OnADoubledScreenTheFieldIsScaledWithoutBlurring) {
  Game game({}, nullptr, {{"GDK_SCALE", "2"}});
  const auto [w, h] = game.LayoutSize();
  EXPECT_EQ(game.Size(), (std::pair{2 * w, 2 * h}));
  EXPECT_EQ(game.Scale(), 2);
  ASSERT_TRUE(game.ClickStart([&] { return game.Dump()["focus"] == "form"; }));
  Shot s = game.Screenshot("doubled");
  // The frame's column 1 is device columns 2 and 3, exactly silver; column 0 stays white.
  const Rect field = game.Control("PB");
  const int left = 2 * field.x;
  for (int y = 2 * (field.y + 50); y < 2 * (field.y + 52); ++y) {
    EXPECT_EQ(s.at(left + 0, y), kWhite);
    EXPECT_EQ(s.at(left + 1, y), kWhite);
    EXPECT_EQ(s.at(left + 2, y), kSilver);
    EXPECT_EQ(s.at(left + 3, y), kSilver);
    EXPECT_EQ(s.at(left + 4, y), kWhite);
  }
  // The crystal's top point is a 2 x 2 block of pure green.
  const json d = game.Dump();
  const int kx = 2 * (field.x + d["crystal"][0].get<int>()), ky = 2 * (field.y + d["crystal"][1].get<int>());
  EXPECT_EQ(s.at(kx, ky), kGreen);
  EXPECT_EQ(s.at(kx + 1, ky + 1), kGreen);
}

TEST(Desktop, ComingBackFromAnotherWindowPutsTheFocusOnThePaneAndTabFollowsTheTabOrder) {
  Game game;
  auto focus = [&] { return game.Dump()["focus"]; };
  ASSERT_TRUE(game.ClickStart([&] { return focus() == "form"; }));
  // Another window takes the keyboard, then ours gets it back.
  Player player;
  Process other = Launch(player);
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

// The dotted rectangle kFocusInset pixels inside a button, every other pixel of it (x + y even from the
// button's corner) in the window-text colour.
struct FocusDots {
  int even_dark = 0, even = 0, odd_dark = 0;
};
FocusDots Dots(const Shot& s, const Rect& button) {
  FocusDots d;
  constexpr int kInset = toolkit::Button::kFocusInset;
  const int l = kInset, t = kInset, r = button.w - 1 - kInset, b = button.h - 1 - kInset;
  auto visit = [&](int x, int y) {
    const bool dark = s.at(button.x + x, button.y + y) == kBlack;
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
  const Rect b = game.Control("B"), stop = game.Control("Bstop");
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
      on_b = Dots(s, b), on_stop = Dots(s, stop);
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
  Player player;
  Process second = Launch(player);
  EXPECT_TRUE(first.WaitFor([] { return Shell("xdotool search --onlyvisible --name '^тимбок$' | wc -l") == "2"; }, 10000ms));
  EXPECT_TRUE(first.Dump()["T1"]["enabled"]) << "the first game runs on, untouched";
}

// The player's environment, on an X server of the test's own instead of the run's.
ProcessOptions OnDisplay(const Player& player, const XServer& server) {
  ProcessOptions o;
  o.only_env = true;
  for (auto [name, value] : player.env())
    if (name != "DISPLAY") o.env.emplace_back(name, value);
  o.env.emplace_back("DISPLAY", server.display());
  return o;
}

// A module of the right size whose code or dynamic section is overwritten is not the module the
// game was built with: refused before it is mapped, with a message, the game playing on.
TEST(Desktop, ADamagedModuleIsAMessageNotACrash) {
  const std::filesystem::path module = std::filesystem::path(TIMBOK_HARNESS).parent_path() / "libtimbok-webview.so";
  const std::string whole = ReadFile(module);
  for (const char* section : {".text", ".dynamic"}) {
    SCOPED_TRACE(section);
    // The section's offset and size, as readelf gives them (hex).
    const std::string line = Shell(std::string("readelf -SW ") + module.string() + " | grep -F ' " + section + " '");
    std::istringstream fields(line.substr(line.find(section)));
    std::string name, type, address, offset, size;
    ASSERT_TRUE(fields >> name >> type >> address >> offset >> size) << line;
    const std::size_t at = std::stoul(offset, nullptr, 16), length = std::min<std::size_t>(std::stoul(size, nullptr, 16), 256);
    std::string damaged = whole;
    damaged.replace(at, length, std::string(length, '\xcc'));
    TempDir dir("timbok-damaged-module-");
    WriteFile(dir.path() / "libtimbok-webview.so", damaged);
    Game game({"--module-dir", dir.path().string()});
    game.Command("caption B на сайт");
    game.ClickStart();
    EXPECT_TRUE(game.WaitFor([&] { return !game.Command("error").empty(); })) << "no error shown";
    EXPECT_EQ(game.Command("error"), "Не удалось открыть https://timbok.example/: веб-движок не загружается: файл модуля повреждён или подменён.");
    EXPECT_TRUE(game.Dump()["T1"]["enabled"]) << "the game runs on";
    EXPECT_EQ(game.Quit(), std::optional<int>(0));
  }
}

// Where the module's name is a folder, a pipe or a link to a device the message says so, and
// opening it never waits.
TEST(Desktop, AModuleThatIsNoFileIsAMessage) {
  for (const char* kind : {"folder", "pipe", "device"}) {
    SCOPED_TRACE(kind);
    TempDir dir("timbok-odd-module-");
    const std::filesystem::path module = dir.path() / "libtimbok-webview.so";
    if (std::string(kind) == "folder") std::filesystem::create_directory(module);
    if (std::string(kind) == "pipe") {
      ASSERT_EQ(mkfifo(module.c_str(), 0600), 0);
    }
    if (std::string(kind) == "device") std::filesystem::create_symlink("/dev/zero", module);
    Game game({"--module-dir", dir.path().string()});
    game.Command("caption B на сайт");
    game.ClickStart();
    EXPECT_TRUE(game.WaitFor([&] { return !game.Command("error").empty(); })) << "no error shown";
    EXPECT_EQ(game.Command("error"), "Не удалось открыть https://timbok.example/: веб-движок не загружается: " + module.string() +
                                         " не обычный файл.");
    EXPECT_EQ(game.Quit(), std::optional<int>(0));
  }
}

// The X server dying under the game ends it with status 1 and says why, in one line.
TEST(Desktop, ALostDisplayIsSaidInOneLine) {
  XServer own;
  ASSERT_TRUE(own.alive());
  Player player;
  ProcessOptions o = OnDisplay(player, own);
  Pipe err;
  o.stderr_fd = err.w;
  Process game({TIMBOK_GAME}, o);
  err.close_write();
  ASSERT_TRUE(WaitFor([&] {
    return !Shell("DISPLAY=" + own.display() + " xdotool search --onlyvisible --pid " + std::to_string(game.pid()) + " --name '^тимбок$'").empty();
  }, 20s)) << "no window came up";
  kill(own.pid(), SIGKILL);
  const std::optional<int> status = game.wait_exit(10s);
  ASSERT_TRUE(status.has_value()) << "the game outlived its display";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  std::string said;
  ReadUntil(err.r, said, std::chrono::steady_clock::now() + 2s, [](const std::string&) { return false; });
  EXPECT_EQ(said, "timbok: связь с графическим сервером X потеряна, игра закрыта\n");
}

// On a screen too small for the stored position the window moves just enough to lie on it.
TEST(Desktop, OnASmallScreenTheWindowIsKeptOnIt) {
  const auto layout = Game().LayoutSize();  // read off a window on the run's own, large screen
  const int w = layout.first, h = layout.second;  // captured below, so no structured binding
  constexpr int kScreenW = 480, kScreenH = 400;
  ASSERT_GT(kPlace.first + w, kScreenW);
  ASSERT_GT(kPlace.second + h, kScreenH);
  XServer own(20s, {"-screen", "0", std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24"});
  ASSERT_TRUE(own.alive());
  Player player;
  ProcessOptions o = OnDisplay(player, own);
  Process game({TIMBOK_GAME}, o);
  const std::string on = "DISPLAY=" + own.display() + " ";
  std::string window;
  ASSERT_TRUE(WaitFor([&] {
    return !(window = Shell(on + "xdotool search --onlyvisible --pid " + std::to_string(game.pid()) + " --name '^тимбок$' | head -n 1")).empty();
  }, 20s)) << "no window came up";
  std::map<std::string, int> g;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& line : Lines(Shell(on + "xdotool getwindowgeometry --shell " + window)))
      if (auto eq = line.find('='); eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    return g["WIDTH"] == w && g["X"] != kPlace.first;
  }, 5s)) << "at " << g["X"] << "," << g["Y"];
  // Moved left and up from the stored place, just far enough to fit.
  EXPECT_EQ(g["X"], kScreenW - w);
  EXPECT_EQ(g["Y"], kScreenH - h);
  Shell(on + "xdotool windowfocus --sync " + window + " key ctrl+q");
  EXPECT_TRUE(game.wait_exit(10s).has_value());
}

// Under a window manager that frames the window with a title bar, on a screen too small for the
// stored position, the whole frame comes to lie on the screen, not just the client.
TEST(Desktop, OnASmallScreenTheFrameIsKeptOnItUnderAWindowManager) {
  constexpr int kScreenW = 640, kScreenH = 480;
  XServer own(20s, {"-screen", "0", std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24"});
  ASSERT_TRUE(own.alive());
  Player player;
  TempDir wm_home("timbok-wm-home-");
  ProcessOptions wo = OnDisplay(player, own);
  DevNull null;
  wo.stdin_fd = wo.stdout_fd = wo.stderr_fd = null.fd;
  for (auto& [name, value] : wo.env)
    if (name == "HOME" || name == "XDG_CONFIG_HOME") value = wm_home.path().string();
  Process wm({"openbox", "--sm-disable"}, wo);  // its own default frames: a title bar
  const std::string on = "DISPLAY=" + own.display() + " ";
  ASSERT_TRUE(WaitFor([&] { return !Shell(on + "xprop -root _NET_SUPPORTING_WM_CHECK | grep -o 'window id'").empty(); }, 10s))
      << "the window manager did not start";
  Process game({TIMBOK_GAME}, OnDisplay(player, own));
  std::string window;
  ASSERT_TRUE(WaitFor([&] {
    return !(window = Shell(on + "xdotool search --onlyvisible --pid " + std::to_string(game.pid()) + " --name '^тимбок$' | head -n 1")).empty();
  }, 20s)) << "no window came up";
  int x = 0, y = 0, w = 0, h = 0, left = 0, right = 0, top = 0, bottom = 0;
  const bool fits = WaitFor([&] {
    // The client's place as X has it (xdotool's geometry counts the frame in once more).
    const std::string info = Shell(on + "xwininfo -id " + window);
    for (const std::string& line : Lines(info)) {
      std::sscanf(line.c_str(), " Absolute upper-left X: %d", &x);
      std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &y);
      std::sscanf(line.c_str(), " Width: %d", &w);
      std::sscanf(line.c_str(), " Height: %d", &h);
    }
    const std::string extents = Shell(on + "xprop -id " + window + " _NET_FRAME_EXTENTS");
    if (std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top, &bottom) != 4) return false;
    return top > 0 && x - left >= 0 && y - top >= 0 && x + w + right <= kScreenW && y + h + bottom <= kScreenH;
  }, 10s);
  EXPECT_TRUE(fits) << "client at " << x << "," << y << " " << w << "x" << h << ", frame " << left << "," << right << ","
                    << top << "," << bottom;
  Shell(on + "xdotool windowfocus --sync " + window + " key ctrl+q");
  EXPECT_TRUE(game.wait_exit(10s).has_value());
}

// A locale the system lacks is taken without a word on stderr; the game plays as ever.
TEST(Desktop, ALocaleTheSystemLacksIsTakenWithoutAWord) {
  Player player;
  ProcessOptions o;
  o.only_env = true;
  for (auto [name, value] : player.env())
    if (name != "LANG" && name.rfind("LC_", 0) != 0) o.env.emplace_back(name, value);
  o.env.emplace_back("LANG", "xx_XX.UTF-8");
  Pipe err;
  o.stderr_fd = err.w;
  Process game({TIMBOK_GAME}, o);
  err.close_write();
  std::string window;
  ASSERT_TRUE(WaitFor([&] {
    return !(window = Shell("xdotool search --onlyvisible --pid " + std::to_string(game.pid()) + " --name '^тимбок$' | head -n 1")).empty();
  }, 20s)) << "no window came up";
  Shell("xdotool windowfocus --sync " + window + " key ctrl+q");
  EXPECT_EQ(game.wait_exit(10s), std::optional<int>(0));
  std::string said;
  ReadUntil(err.r, said, std::chrono::steady_clock::now() + 2s, [](const std::string&) { return false; });
  EXPECT_EQ(said, "");
}

// Where fontconfig finds no font at all the game says so in one line and opens no window: its
// texts could not be written, and GTK would lay the window out from garbage.
TEST(Desktop, WithoutAnyFontTheGameSaysSoInOneLine) {
  Player player;
  TempDir fonts("timbok-no-fonts-");
  WriteFile(fonts.path() / "fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig></fontconfig>\n");
  ProcessOptions o;
  o.only_env = true;
  o.env = player.env();
  o.env.emplace_back("FONTCONFIG_FILE", (fonts.path() / "fonts.conf").string());
  Pipe err;
  o.stderr_fd = err.w;
  Process game({TIMBOK_GAME}, o);
  err.close_write();
  const std::optional<int> status = game.wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "the game ran on without fonts";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << StatusText(status);
  std::string said;
  ReadUntil(err.r, said, std::chrono::steady_clock::now() + 2s, [](const std::string&) { return false; });
  EXPECT_EQ(said, "timbok: в системе не найдено ни одного шрифта, игре нечем писать (проверьте настройку fontconfig)\n");
}

// With no display to open (none named, a dead one, or only a Wayland name with no compositor
// behind it) the game says so in its own words, in one line.
TEST(Desktop, WithoutADisplayTheGameSaysSoInOneLine) {
  Player player;
  const std::vector<std::pair<std::string, std::string>> displays = {
      {"DISPLAY", ""}, {"DISPLAY", ":999"}, {"WAYLAND_DISPLAY", "wayland-none"}};
  for (const auto& [name, value] : displays) {
    SCOPED_TRACE(name + "=" + value);
    ProcessOptions o;
    o.only_env = true;
    for (auto [n, v] : player.env())
      if (n != "DISPLAY" && n != "WAYLAND_DISPLAY") o.env.emplace_back(n, v);
    if (!value.empty()) o.env.emplace_back(name, value);
    Pipe err;
    o.stderr_fd = err.w;
    Process game({TIMBOK_GAME}, o);
    err.close_write();
    const std::optional<int> status = game.wait_exit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << StatusText(status);
    std::string said;
    ReadUntil(err.r, said, std::chrono::steady_clock::now() + 2s, [](const std::string&) { return false; });
    EXPECT_EQ(said, "timbok: нет связи с графическим сервером, окну игры негде открыться\n");
  }
}

}  // namespace
