// The real window uncovered: restored after being minimised, or with another window moved off
// it, it repaints what of the field shows there; the window growing repaints nothing of the
// field; and the timers keep their rhythm while the window is moved, covered and uncovered.
//
// Built twice. Without Composite on the run's Xvfb (TIMBOK_UNCOVER_COMPOSITE 0), GTK's window is
// 24 bits deep and the server sends Expose for what another window leaves. With it (1), GTK
// takes the 32-bit visual Composite adds, the server redirects the window and keeps its pixels,
// and no Expose comes: the window works out what was uncovered from the stacking order, as it
// must on a desktop with a compositor. Each case runs under a window manager of its own, and
// the covering one also without any.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "game_client.h"
#include "tls_server.h"

#ifndef TIMBOK_UNCOVER_COMPOSITE
#error "TIMBOK_UNCOVER_COMPOSITE must be 0 or 1"
#endif
#if TIMBOK_UNCOVER_COMPOSITE
#define UNCOVER UncoverComposited
#else
#define UNCOVER Uncover
#endif

namespace {

using namespace timbok::support;
using nlohmann::json;
using namespace std::chrono_literals;

struct Box {
  int x, y, w, h;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

constexpr Box kField{0, 0, 320, 320};
constexpr const char* kShots = TIMBOK_UNCOVER_COMPOSITE ? "uncover-composited" : "uncover";
constexpr Box kDoorInField{312, 192, 8, 41};  // the burrow door's part over the field
constexpr Box kPaneStrip{0, 0, 25, 1};        // the browser pane before it opens

// An X window's place and size on the screen with its border (which covers what lies under it
// too; a window manager's windows have none), from xwininfo, whose upper-left corner is the
// border's.
Box Geometry(const std::string& wid) {
  const std::string info = "\n" + Output({"xwininfo", "-id", wid});
  auto field = [&](const std::string& key) {
    const std::size_t at = info.find("\n  " + key + ":");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + key.size() + 4);
  };
  const int border = field("Border width");
  return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width") + 2 * border,
          field("Height") + 2 * border};
}

std::string MapState(const std::string& wid) {
  const std::string info = Output({"xwininfo", "-id", wid});
  const std::size_t at = info.find("Map State: ");
  return at == std::string::npos ? "" : info.substr(at + 11, info.find('\n', at) - at - 11);
}

// Another client's window on the run's X server (an xmessage saying `text`, at `geometry`), and
// its X id once it shows; the id is empty if it never did.
struct OtherWindow {
  Process process;
  std::string id;
};
OtherWindow ShowOtherWindow(const std::string& text, const std::string& geometry) {
  const std::string title = "timbok-" + text + "-" + std::to_string(getpid());
  OtherWindow w{Process({"xmessage", "-title", title, "-geometry", geometry, text}), {}};
  std::string xm;
  if (WaitFor([&] {
        xm = Shell("xdotool search --name '^" + title + "$' | head -n 1", 5s);
        return !xm.empty() && MapState(xm) == "IsViewable";
      }, 10s))
    w.id = xm;
  return w;
}

json Brush(Game& game) { return game.Dump()["brush"]; }
const json kBlackBrush = json::array({0, 0, 0}), kWhiteBrush = json::array({255, 255, 255});

// Game pixels of the field outside the door: what a repaint leaves white.
int DrawnPixels(const Shot& s, const Box& area) {
  int n = 0;
  for (int y = area.y; y < area.y + area.h; ++y)
    for (int x = area.x; x < area.x + area.w; ++x)
      n += kField.contains(x, y) && !kDoorInField.contains(x, y) && x < 317 && s.at(x, y) != kWhite;
  return n;
}

// An attempt started, run for a moment and paused: no timer runs, so nothing draws on the field.
void PauseAnAttempt(Game& game) {
  ASSERT_TRUE(game.ClickStart([&] { return game.Dump()["focus"] == "form"; }));
  ASSERT_TRUE(game.WaitFor([&] { return game.Dump()["hero"]["body"][0] < 290; }));  // drawn and moving
  ASSERT_TRUE(game.ClickStop([&] { return game.Dump()["T1"]["enabled"] == false; }));
  // A brush only a repaint turns white (the game's own ticks are stopped).
  ASSERT_EQ(game.Command("set brush 0"), "ok");
  ASSERT_EQ(Brush(game), kBlackBrush);
}

// Checks the picture of the paused field before anything uncovers it.
void ExpectTheGamesDrawing(const Shot& s) {
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.at(1, 100), kSilver);   // the frame
  EXPECT_EQ(s.at(100, 1), kSilver);
  EXPECT_EQ(s.at(60, 9), kGreen);     // the first crystal
  EXPECT_GT(DrawnPixels(s, kField), 500);
}

TEST(UNCOVER, RestoringTheMinimisedWindowRepaintsTheFieldWhiteButTheDoorAndTheClock) {
  WindowManager wm;
  Game game;
  ASSERT_NO_FATAL_FAILURE(PauseAnAttempt(game));
  const json before = game.Dump();
  ASSERT_NO_FATAL_FAILURE(ExpectTheGamesDrawing(game.Screenshot(std::string(kShots) + "-minimise-before")));

  Output({"xdotool", "windowminimize", game.window_id()});
  ASSERT_TRUE(game.WaitFor([&] { return MapState(game.window_id()) == "IsUnMapped"; })) << MapState(game.window_id());
  EXPECT_EQ(Brush(game), kBlackBrush) << "minimised, nothing shows and nothing is repainted";
  Output({"xdotool", "windowactivate", "--sync", game.window_id()});
  ASSERT_TRUE(game.WaitFor([&] { return MapState(game.window_id()) == "IsViewable"; }));

  ASSERT_TRUE(game.WaitFor([&] { return Brush(game) == kWhiteBrush; })) << "restored: the field was repainted";
  ASSERT_TRUE(game.WaitFor([&] { return DrawnPixels(game.Screenshot(std::string(kShots) + "-restored"), kField) == 0; }))
      << "see " << kShots << "-restored.png: the frame, the crystal and the faces are gone";
  Shot s = game.Screenshot(std::string(kShots) + "-restored");
  EXPECT_GT(s.count(312, 192, 8, 41, [](Colour c) { return c != kWhite; }), 150) << "the door over the field";
  EXPECT_EQ(s.at(1, 100), kWhite);
  // Not a handler: the focus, the paused timers and the faces stay as they were.
  const json after = game.Dump();
  for (const char* key : {"focus", "hero", "foe1", "T1", "T2", "T3", "captions", "pen"}) EXPECT_EQ(after[key], before[key]) << key;
}

// Another window over the field's top-left corner, moved away: white where it was, every other
// pixel of the window as before. `name` prefixes the screenshots.
void CoverAndUncover(Game& game, const std::string& name) {
  ASSERT_NO_FATAL_FAILURE(PauseAnAttempt(game));
  Shot before = game.Screenshot(name + "-before");
  ASSERT_NO_FATAL_FAILURE(ExpectTheGamesDrawing(before));
  const Box win = Geometry(game.window_id());

  // Over the field's top-left corner, with the frame's corner and the crystal under it.
  const OtherWindow cover = ShowOtherWindow("cover", "120x70+" + std::to_string(win.x - 20) + "+" + std::to_string(win.y - 10));
  const std::string& xm = cover.id;
  ASSERT_FALSE(xm.empty()) << "the covering window never showed";
  Output({"xdotool", "windowraise", xm});
  ASSERT_TRUE(game.WaitFor([&] { return game.Screenshot(name + "-covered").at(60, 9) != kGreen; })) << "see " << name << "-covered.png";
  EXPECT_EQ(Brush(game), kBlackBrush);
  const Box c = Geometry(xm);
  const Box covered{c.x - win.x, c.y - win.y, c.w, c.h};  // in client coordinates

  Output({"xdotool", "windowmove", xm, "1000", "800"});
  ASSERT_TRUE(game.WaitFor([&] { return Brush(game) == kWhiteBrush; })) << "uncovered: the field was repainted";
  ASSERT_TRUE(game.WaitFor([&] { return DrawnPixels(game.Screenshot(name + "-uncovered"), covered) == 0; }))
      << "see " << name << "-uncovered.png";
  Shot after = game.Screenshot(name + "-uncovered");
  // White where the other window was; every other pixel of the window as before.
  int changed = 0, whitened = 0;
  for (int y = 0; y < win.h; ++y)
    for (int x = 0; x < win.w; ++x) {
      if (covered.contains(x, y)) whitened += kField.contains(x, y) && !kPaneStrip.contains(x, y) && after.at(x, y) == kWhite;
      else changed += after.at(x, y) != before.at(x, y);
    }
  EXPECT_EQ(changed, 0) << "see " << name << "-before.png and " << name << "-uncovered.png";
  EXPECT_EQ(whitened, std::min(covered.x + covered.w, 320) * std::min(covered.y + covered.h, 320) - 25);
  EXPECT_EQ(after.at(1, 100), kSilver);  // the frame below the other window is still there
  EXPECT_EQ(Brush(game), kWhiteBrush);
  EXPECT_EQ(game.Dump()["focus"], "Bstop");
}

TEST(UNCOVER, AnotherWindowMovedOffTheFieldRepaintsExactlyWhatItUncovered) {
  WindowManager wm;
  Game game;
  ASSERT_NO_FATAL_FAILURE(CoverAndUncover(game, std::string(kShots) + "-cover"));
}

TEST(UNCOVER, WithoutAWindowManagerTooAnotherWindowMovedOffTheFieldRepaintsWhatItUncovered) {
  Game game;
  ASSERT_NO_FATAL_FAILURE(CoverAndUncover(game, std::string(kShots) + "-cover-nowm"));
}

// A window that never lay over ours, moved about beside it, and ours moved about on the screen
// with nothing over it: nothing was uncovered, so nothing is repainted.
TEST(UNCOVER, WindowsMovingWithoutCoveringTheFieldRepaintNothing) {
  WindowManager wm;
  Game game;
  ASSERT_NO_FATAL_FAILURE(PauseAnAttempt(game));
  const Box win = Geometry(game.window_id());
  const OtherWindow beside = ShowOtherWindow("beside", "120x70+900+700");
  const std::string& xm = beside.id;
  ASSERT_FALSE(xm.empty()) << "the other window never showed";
  for (const char* x : {"1000", "850", "900"}) Output({"xdotool", "windowmove", xm, x, "700"});
  Output({"xdotool", "windowmove", game.window_id(), std::to_string(win.x + 30), std::to_string(win.y + 20)});
  ASSERT_TRUE(WaitFor([&] { return Geometry(game.window_id()).x == win.x + 30; })) << "the window did not move";
  game.After(300ms);  // the window has had its events
  EXPECT_EQ(Brush(game), kBlackBrush) << "a repaint without an uncover";
  ExpectTheGamesDrawing(game.Screenshot(std::string(kShots) + "-beside"));
}

TEST(UNCOVER, TheWindowGrowingForALongScoreRepaintsNothingOfTheField) {
  WindowManager wm;
  Game game;
  ASSERT_NO_FATAL_FAILURE(PauseAnAttempt(game));
  ASSERT_EQ(game.Size(), (std::pair{361, 347}));
  ASSERT_EQ(game.Command("set gold 1234567890"), "ok");
  // Resumed, the next hero tick writes the score, the window widens; paused again at once.
  ASSERT_TRUE(game.ClickStop([&] { return game.Size().first > 361; }));
  // The X server sent the Expose of the new strip before it took the key that paused (Space on
  // the focused stop button), so the window has handled it by now: had it repainted the field,
  // the frame would be gone.
  ASSERT_TRUE(game.Key("space", [&] { return game.Dump()["T1"]["enabled"] == false; }));
  Shot s = game.Screenshot(std::string(kShots) + "-grown");
  EXPECT_GT(s.width(), 361);
  EXPECT_EQ(s.count(1, 2, 1, 317, [](Colour c) { return c == kSilver; }), 317) << "the frame is whole";
  EXPECT_EQ(s.at(60, 9), kGreen);
}

// Milliseconds between successive firings of each timer, from the harness's log.
struct Rhythm {
  std::map<std::string, std::vector<double>> at;
  double largest_gap(const std::string& name) const {
    double g = 0;
    const auto& t = at.at(name);
    for (std::size_t i = 1; i < t.size(); ++i) g = std::max(g, t[i] - t[i - 1]);
    return g;
  }
};

TEST(UNCOVER, TimersKeepTheirRhythmWhileTheWindowIsMovedCoveredAndUncovered) {
  WindowManager wm;
  Game game;
  ASSERT_TRUE(game.ClickStart([&] { return game.Dump()["focus"] == "form"; }));
  game.Command("ticks");  // from here on
  const Box win = Geometry(game.window_id());
  const OtherWindow cover = ShowOtherWindow("cover", "150x100+900+700");
  const std::string& xm = cover.id;
  ASSERT_FALSE(xm.empty()) << "the covering window never showed";

  Rhythm r;
  auto collect = [&] {
    const json log = json::parse(game.Command("ticks"), nullptr, false);
    ASSERT_TRUE(log.is_array());
    for (const auto& e : log) r.at[e[0].get<std::string>()].push_back(e[1].get<double>());
  };
  // The hero walks a square of 90 px around (245, 165): left from the burrow, then up, right,
  // down, left every 1.5 s. Meanwhile the window moves (partly off the screen and back) and the
  // other window comes over the field and goes.
  const char* turns[] = {"Up", "Right", "Down", "Left"};
  const auto start = std::chrono::steady_clock::now();
  auto next_turn = start + 2s;
  int turn = 0, step = 0;
  while (std::chrono::steady_clock::now() - start < 10s) {
    if (std::chrono::steady_clock::now() >= next_turn) {
      Output({"xdotool", "key", turns[turn++ % 4]});
      next_turn += 1500ms;
    }
    const double phase = step * 0.35;
    const int x = win.x + static_cast<int>(800 * (0.5 - 0.5 * std::cos(phase))), y = win.y + static_cast<int>(60 * std::sin(phase));
    Output({"xdotool", "windowmove", game.window_id(), std::to_string(x), std::to_string(y)});
    if (step % 6 == 2) Output({"xdotool", "windowmove", xm, std::to_string(x + 40), std::to_string(y + 40), "windowraise", xm});
    if (step % 6 == 4) Output({"xdotool", "windowmove", xm, "900", "700"});
    if (step % 10 == 9) {
      ASSERT_NO_FATAL_FAILURE(collect());
    }
    ++step;
    std::this_thread::sleep_for(40ms);
  }
  ASSERT_NO_FATAL_FAILURE(collect());
  const json end = game.Dump();
  ASSERT_EQ(end["T1"]["enabled"], true) << "the attempt ended during the soak: " << end.dump();

  for (const char* name : {"T1", "T2", "T3"}) ASSERT_GT(r.at[name].size(), 3u) << name;
  const double t1 = r.largest_gap("T1"), t2 = r.largest_gap("T2"), t3 = r.largest_gap("T3");
  std::printf("largest gaps over %zu hero ticks, %d window moves: T1 %.1f ms, T2 %.1f ms, T3 %.1f ms\n",
              r.at["T1"].size(), step, t1, t2, t3);
  RecordProperty("largest_gap_T1_ms", std::to_string(t1));
  // The hero's interval is 50 ms at level 0 (less with each crystal).
  EXPECT_LE(t1, 3 * 50) << "the hero lost its rhythm";
  EXPECT_LE(t2, 3 * 1000);
  EXPECT_LE(t3, 3 * 500);
  // A frozen hero: a long T1 gap across which the other timers ticked.
  const auto& h = r.at["T1"];
  for (std::size_t i = 1; i < h.size(); ++i) {
    if (h[i] - h[i - 1] < 500) continue;
    int others = 0;
    for (const char* name : {"T2", "T3"})
      for (double t : r.at[name]) others += t > h[i - 1] && t < h[i];
    ADD_FAILURE() << "T1 silent for " << h[i] - h[i - 1] << " ms while the other timers ticked " << others << " times";
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  XEnvironment::Install(TIMBOK_UNCOVER_COMPOSITE ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "Composite"});
  return RUN_ALL_TESTS();
}
