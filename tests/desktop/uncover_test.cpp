// The real window uncovered: restored after being minimised, or with another window moved off
// it, it repaints what of the field shows there; the window growing repaints nothing of the
// field; and the hero and the timers keep going while the window is moved, covered and
// uncovered, with nothing stale left on the field.
//
// Built twice. Without Composite on the run's Xvfb (TIMBOK_UNCOVER_COMPOSITE 0), GTK's window is
// 24 bits deep and the server sends Expose for what another window leaves. With it (1), GTK
// takes the 32-bit visual Composite adds, the server redirects the window and keeps its pixels,
// and no Expose comes: the window works out what was uncovered from the stacking order, as it
// must on a desktop with a compositor. Each case runs under a window manager of its own, and
// the covering ones also without any.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_run.h"
#include "game_client.h"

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

// The run's Xvfb without Composite, or with it, as it comes.
const DesktopRun kRun({.x_server = true,
                       .xvfb_args = TIMBOK_UNCOVER_COMPOSITE ? std::vector<std::string>{}
                                                             : std::vector<std::string>{"-extension", "Composite"},
                       .window_manager = false});

struct Box {
  int x, y, w, h;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  int right() const { return x + w; }
  int bottom() const { return y + h; }
};

Box Intersect(const Box& a, const Box& b) {
  const int l = std::max(a.x, b.x), t = std::max(a.y, b.y), r = std::min(a.right(), b.right()),
            btm = std::min(a.bottom(), b.bottom());
  return r <= l || btm <= t ? Box{0, 0, 0, 0} : Box{l, t, r - l, btm - t};
}

constexpr const char* kShots = TIMBOK_UNCOVER_COMPOSITE ? "uncover-composited" : "uncover";

// The field and what lies over it, as the window lays them out (window coordinates).
struct Layout {
  explicit Layout(Game& game) {
    auto box = [&](const char* name) {
      const Rect r = game.Control(name);
      return Box{r.x, r.y, r.w, r.h};
    };
    field = box("PB");
    door_in_field = Intersect(box("Image1"), field);
    clock_in_field = Intersect(box("ta"), field);
    pane_strip = box("W");
  }
  Box field;
  Box door_in_field;   // the burrow door's part over the field, a picture painted over it
  Box clock_in_field;  // the clock label's part over it
  Box pane_strip;      // the browser pane before it opens, a windowed control over it
  // A field pixel that only the game draws on: no windowless control lies over it.
  bool bare(int x, int y) const {
    return field.contains(x, y) && !door_in_field.contains(x, y) && !clock_in_field.contains(x, y);
  }
};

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

// Another client's window on the run's X server (an xmessage saying `text`, at `geometry`, with
// further X toolkit `options`), and its X id once it shows; the id is empty if it never did.
struct OtherWindow {
  Process process;
  std::string id;
};
OtherWindow ShowOtherWindow(const std::string& text, const std::string& geometry, const std::vector<std::string>& options = {}) {
  const std::string title = "timbok-" + text + "-" + std::to_string(getpid());
  std::vector<std::string> argv{"xmessage", "-title", title, "-geometry", geometry};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(text);
  OtherWindow w{Process(argv), {}};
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

// Game pixels of the bare field in `area`: what a repaint leaves white.
int DrawnPixels(const Layout& layout, const Shot& s, const Box& area) {
  int n = 0;
  for (int y = area.y; y < area.bottom(); ++y)
    for (int x = area.x; x < area.right(); ++x) n += layout.bare(x, y) && s.at(x, y) != kWhite;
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

// Checks the picture of the paused field before anything uncovers it; the game draws in the
// field's own coordinates.
void ExpectTheGamesDrawing(const Layout& layout, const Shot& s) {
  ASSERT_TRUE(s.ok());
  const Box& f = layout.field;
  EXPECT_EQ(s.at(f.x + 1, f.y + 100), kSilver);  // the frame
  EXPECT_EQ(s.at(f.x + 100, f.y + 1), kSilver);
  EXPECT_EQ(s.at(f.x + 60, f.y + 9), kGreen);    // the first crystal
  EXPECT_GT(DrawnPixels(layout, s, f), 500);
}

TEST(UNCOVER, RestoringTheMinimisedWindowRepaintsTheFieldWhiteButTheDoorAndTheClock) {
  WindowManager wm;
  Game game;
  const Layout layout(game);
  ASSERT_NO_FATAL_FAILURE(PauseAnAttempt(game));
  const json before = game.Dump();
  ASSERT_NO_FATAL_FAILURE(ExpectTheGamesDrawing(layout, game.Screenshot(std::string(kShots) + "-minimise-before")));

  Output({"xdotool", "windowminimize", game.window_id()});
  ASSERT_TRUE(game.WaitFor([&] { return MapState(game.window_id()) == "IsUnMapped"; })) << MapState(game.window_id());
  EXPECT_EQ(Brush(game), kBlackBrush) << "minimised, nothing shows and nothing is repainted";
  Output({"xdotool", "windowactivate", "--sync", game.window_id()});
  ASSERT_TRUE(game.WaitFor([&] { return MapState(game.window_id()) == "IsViewable"; }));

  ASSERT_TRUE(game.WaitFor([&] { return Brush(game) == kWhiteBrush; })) << "restored: the field was repainted";
  ASSERT_TRUE(game.WaitFor([&] {
    return DrawnPixels(layout, game.Screenshot(std::string(kShots) + "-restored"), layout.field) == 0;
  })) << "see " << kShots << "-restored.png: the frame, the crystal and the faces are gone";
  Shot s = game.Screenshot(std::string(kShots) + "-restored");
  const Box& door = layout.door_in_field;
  EXPECT_GT(s.count(door.x, door.y, door.w, door.h, [](Colour c) { return c != kWhite; }), door.w * door.h / 2)
      << "the door over the field";
  EXPECT_EQ(s.at(layout.field.x + 1, layout.field.y + 100), kWhite);
  // Not a handler: the focus, the paused timers and the faces stay as they were.
  const json after = game.Dump();
  for (const char* key : {"focus", "hero", "foe1", "T1", "T2", "T3", "captions", "pen"}) EXPECT_EQ(after[key], before[key]) << key;
}

// Another window over the field's top-left corner, moved away: white where it was, every other
// pixel of the window as before. `name` prefixes the screenshots.
void CoverAndUncover(Game& game, const std::string& name) {
  const Layout layout(game);
  ASSERT_NO_FATAL_FAILURE(PauseAnAttempt(game));
  Shot before = game.Screenshot(name + "-before");
  ASSERT_NO_FATAL_FAILURE(ExpectTheGamesDrawing(layout, before));
  const Box win = Geometry(game.window_id());
  const Box& field = layout.field;

  // Over the field's top-left corner, with the frame's corner and the crystal under it.
  const OtherWindow cover = ShowOtherWindow("cover", "120x70+" + std::to_string(win.x - 20) + "+" + std::to_string(win.y - 10));
  const std::string& xm = cover.id;
  ASSERT_FALSE(xm.empty()) << "the covering window never showed";
  Output({"xdotool", "windowraise", xm});
  ASSERT_TRUE(game.WaitFor([&] { return game.Screenshot(name + "-covered").at(field.x + 60, field.y + 9) != kGreen; }))
      << "see " << name << "-covered.png";
  EXPECT_EQ(Brush(game), kBlackBrush);
  const Box c = Geometry(xm);
  const Box covered{c.x - win.x, c.y - win.y, c.w, c.h};  // in client coordinates

  Output({"xdotool", "windowmove", xm, "1000", "800"});
  ASSERT_TRUE(game.WaitFor([&] { return Brush(game) == kWhiteBrush; })) << "uncovered: the field was repainted";
  ASSERT_TRUE(game.WaitFor([&] { return DrawnPixels(layout, game.Screenshot(name + "-uncovered"), covered) == 0; }))
      << "see " << name << "-uncovered.png";
  Shot after = game.Screenshot(name + "-uncovered");
  // White where the other window was, but under the pane's strip; every other pixel of the
  // window as before.
  int changed = 0, whitened = 0;
  for (int y = 0; y < win.h; ++y)
    for (int x = 0; x < win.w; ++x) {
      if (covered.contains(x, y)) whitened += field.contains(x, y) && !layout.pane_strip.contains(x, y) && after.at(x, y) == kWhite;
      else changed += after.at(x, y) != before.at(x, y);
    }
  EXPECT_EQ(changed, 0) << "see " << name << "-before.png and " << name << "-uncovered.png";
  const Box field_part = Intersect(covered, field);
  EXPECT_EQ(whitened, field_part.w * field_part.h - Intersect(field_part, layout.pane_strip).w * Intersect(field_part, layout.pane_strip).h);
  EXPECT_EQ(after.at(field.x + 1, field.y + 100), kSilver);  // the frame below the other window is still there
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

// Another window whose lowest row lies over the window's top row, moved away: it uncovers that
// row alone, where the browser pane's strip covers the field's first pixels and the field shows
// right of it. That part is repainted (the brush turns white); the game never draws on the top
// row, so no pixel of the window changes.
void TopRowUncovered(Game& game, const std::string& name) {
  const Layout layout(game);
  const Box& strip = layout.pane_strip;
  ASSERT_EQ(strip.y, layout.field.y);
  ASSERT_EQ(strip.h, 1);
  ASSERT_NO_FATAL_FAILURE(PauseAnAttempt(game));
  Shot before = game.Screenshot(name + "-before");
  ASSERT_NO_FATAL_FAILURE(ExpectTheGamesDrawing(layout, before));
  const Box win = Geometry(game.window_id());
  const int beside = strip.right() + 10;  // a pixel of the top row right of the strip
  ASSERT_EQ(before.at(beside, strip.y), kWhite);

  // Black, so that it shows where it lies; from left of the window to past the strip.
  const OtherWindow cover = ShowOtherWindow("top-row", "120x70+900+700", {"-bg", "black"});
  ASSERT_FALSE(cover.id.empty()) << "the covering window never showed";
  const Box c = Geometry(cover.id);
  ASSERT_GT(c.w, beside + 20);
  const int x = win.x + strip.x - 20, y = win.y + strip.y + 1 - c.h;
  Output({"xdotool", "windowmove", cover.id, std::to_string(x), std::to_string(y), "windowraise", cover.id});
  ASSERT_TRUE(WaitFor([&] {
    const Box g = Geometry(cover.id);
    return g.x == x && g.y == y;
  })) << "the other window did not go over the top row";
  ASSERT_TRUE(game.WaitFor([&] { return game.Screenshot(name + "-covered").at(beside, strip.y) != kWhite; }))
      << "see " << name << "-covered.png";
  EXPECT_EQ(game.Screenshot(name + "-covered").at(beside, strip.y + 1), before.at(beside, strip.y + 1))
      << "the other window reaches below the top row";
  EXPECT_EQ(Brush(game), kBlackBrush) << "covering repaints nothing";

  Output({"xdotool", "windowmove", cover.id, "900", "700"});
  EXPECT_TRUE(game.WaitFor([&] { return Brush(game) == kWhiteBrush; })) << "the field right of the pane's strip was not repainted";
  ASSERT_TRUE(game.WaitFor([&] { return game.Screenshot(name + "-uncovered").at(beside, strip.y) == kWhite; }))
      << "see " << name << "-uncovered.png";
  Shot after = game.Screenshot(name + "-uncovered");
  int changed = 0;
  for (int py = 0; py < win.h; ++py)
    for (int px = 0; px < win.w; ++px) changed += after.at(px, py) != before.at(px, py);
  EXPECT_EQ(changed, 0) << "see " << name << "-before.png and " << name << "-uncovered.png";
}

TEST(UNCOVER, AnotherWindowMovedOffTheTopRowRepaintsTheFieldBesideThePaneStrip) {
  WindowManager wm;
  Game game;
  ASSERT_NO_FATAL_FAILURE(TopRowUncovered(game, std::string(kShots) + "-top-row"));
}

TEST(UNCOVER, WithoutAWindowManagerTooAnotherWindowMovedOffTheTopRowRepaintsBesideThePaneStrip) {
  Game game;
  ASSERT_NO_FATAL_FAILURE(TopRowUncovered(game, std::string(kShots) + "-top-row-nowm"));
}

// A window that never lay over ours, moved about beside it, and ours moved about on the screen
// with nothing over it: nothing was uncovered, so nothing is repainted.
TEST(UNCOVER, WindowsMovingWithoutCoveringTheFieldRepaintNothing) {
  WindowManager wm;
  Game game;
  const Layout layout(game);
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
  ExpectTheGamesDrawing(layout, game.Screenshot(std::string(kShots) + "-beside"));
}

TEST(UNCOVER, TheWindowGrowingForALongScoreRepaintsNothingOfTheField) {
  WindowManager wm;
  Game game;
  const Layout layout(game);
  ASSERT_NO_FATAL_FAILURE(PauseAnAttempt(game));
  const std::pair<int, int> laid_out = game.LayoutSize();
  ASSERT_EQ(game.Size(), laid_out);
  ASSERT_EQ(game.Command("set gold 1234567890"), "ok");
  // Resumed, the next hero tick writes the score, the window widens; paused again at once.
  ASSERT_TRUE(game.ClickStop([&] { return game.Size().first > laid_out.first; }));
  // The X server sent the Expose of the new strip before it took the key that paused (Space on
  // the focused stop button), so the window has handled it by now: had it repainted the field,
  // the frame would be gone.
  ASSERT_TRUE(game.Key("space", [&] { return game.Dump()["T1"]["enabled"] == false; }));
  Shot s = game.Screenshot(std::string(kShots) + "-grown");
  EXPECT_GT(s.width(), laid_out.first);
  const Box& f = layout.field;
  EXPECT_EQ(s.count(f.x + 1, f.y + 2, 1, f.h - 3, [](Colour c) { return c == kSilver; }), f.h - 3) << "the frame is whole";
  EXPECT_EQ(s.at(f.x + 60, f.y + 9), kGreen);
}

// One timer firing from the harness's log.
struct Tick {
  std::string name;
  double wall_ms;        // CLOCK_MONOTONIC, as it fired
  std::uint64_t form_ms;  // the form's own time
  int hero_x, hero_y;    // the hero's centre after it
};

// The hero and the timers while the window moves (partly off the screen and back) and another
// window comes over the field and goes, between the hero's steps; then the field, stopped and
// uncovered, shows what the form holds. Nothing is measured on the wall clock, so a loaded
// machine runs it slower but no differently: the window's clock fires every overdue timer once
// when it wakes, each tick seeing the form's time of that wake.
TEST(UNCOVER, TheHeroAndTheTimersKeepGoingWhileTheWindowIsMovedCoveredAndUncovered) {
  WindowManager wm;
  Game game;
  const Layout layout(game);
  ASSERT_TRUE(game.ClickStart([&] { return game.Dump()["focus"] == "form"; }));
  const json started = game.Dump();
  const std::uint64_t hero_interval = started["T1"]["interval"], pursuers_interval = started["T3"]["interval"];
  const int kStep = std::abs(started["hero"]["step"][0].get<int>()) + std::abs(started["hero"]["step"][1].get<int>());
  game.Command("ticks");  // from here on
  const Box win = Geometry(game.window_id());
  const OtherWindow cover = ShowOtherWindow("cover", "150x100+900+700");
  const std::string& xm = cover.id;
  ASSERT_FALSE(xm.empty()) << "the covering window never showed";

  std::vector<Tick> log;
  std::map<std::string, int> fired;
  auto collect = [&] {
    const json got = json::parse(game.Command("ticks"), nullptr, false);
    if (!got.is_array()) return false;
    for (const auto& e : got) {
      log.push_back({e[0].get<std::string>(), e[1].get<double>(), e[2].get<std::uint64_t>(), e[3].get<int>(), e[4].get<int>()});
      ++fired[log.back().name];
    }
    return true;
  };
  // Waits for the hero's next step.
  auto stepped = [&] {
    const int had = fired["T1"];
    return game.WaitFor([&] { return collect() && fired["T1"] > had; });
  };

  // The hero walks a square of 30 steps a side, off to the left from the burrow first, so it
  // stays on the field; the window moves before each of its steps, and every sixth step the
  // other window comes over the field, two steps later it goes. Well inside the attempt's
  // minute of the form's time.
  const char* turns[] = {"Up", "Right", "Down", "Left"};
  int next_turn = 40, turn = 0, step = 0;
  const std::uint64_t attempt_start = started["t"];
  for (; step < 150 && (log.empty() || log.back().form_ms < attempt_start + 40000); ++step) {
    std::string what = "a move of the window";
    if (fired["T1"] >= next_turn) {
      Output({"xdotool", "key", turns[turn++ % 4]});
      next_turn += 30;
    }
    const double phase = step * 0.35;
    const int x = win.x + static_cast<int>(800 * (0.5 - 0.5 * std::cos(phase))), y = win.y + static_cast<int>(60 * std::sin(phase));
    Output({"xdotool", "windowmove", game.window_id(), std::to_string(x), std::to_string(y)});
    if (step % 6 == 2) {
      Output({"xdotool", "windowmove", xm, std::to_string(x + 40), std::to_string(y + 40), "windowraise", xm});
      what = "the other window over the field";
    }
    if (step % 6 == 4) {
      Output({"xdotool", "windowmove", xm, "900", "700"});
      what = "the other window gone";
    }
    ASSERT_TRUE(stepped()) << "the hero stopped after " << what << " at step " << step << ": " << game.Dump().dump();
  }
  ASSERT_TRUE(collect());
  ASSERT_EQ(game.Dump()["T1"]["enabled"], true) << "the attempt ended during the run: " << game.Dump().dump();
  ASSERT_GE(step, 30) << "too few steps to tell";

  // Each of the hero's ticks moved it one step.
  std::vector<const Tick*> hero;
  for (const Tick& t : log)
    if (t.name == "T1") hero.push_back(&t);
  int off = 0;
  std::ostringstream first_off;
  for (std::size_t i = 1; i < hero.size(); ++i) {
    const int moved = std::abs(hero[i]->hero_x - hero[i - 1]->hero_x) + std::abs(hero[i]->hero_y - hero[i - 1]->hero_y);
    if (moved != kStep && off++ == 0) first_off << "tick " << i << " moved the hero " << moved << " px";
  }
  EXPECT_EQ(off, 0) << first_off.str();
  // No timer lagged behind the others: whenever a slower one fired, each faster one had fired
  // within one of its own intervals of the form's time (at that wake at the latest).
  auto fired_since = [&](const std::string& name, std::uint64_t from, std::uint64_t to) {
    return std::any_of(log.begin(), log.end(), [&](const Tick& t) { return t.name == name && t.form_ms >= from && t.form_ms <= to; });
  };
  const std::uint64_t first = hero.empty() ? 0 : hero.front()->form_ms;
  int lagged = 0;
  std::ostringstream first_lag;
  auto lag = [&](const std::string& which, const Tick& t) {
    if (lagged++ == 0) first_lag << which << " silent before " << t.name << " at " << t.form_ms << " ms of the form's time";
  };
  for (const Tick& t : log) {
    if (t.form_ms < first + pursuers_interval) continue;  // the log starts in the middle
    if (t.name != "T1" && !fired_since("T1", t.form_ms - hero_interval, t.form_ms)) lag("T1", t);
    if (t.name == "T2" && !fired_since("T3", t.form_ms - pursuers_interval, t.form_ms)) lag("T3", t);
  }
  EXPECT_EQ(lagged, 0) << first_lag.str();
  for (const char* name : {"T1", "T2", "T3"}) EXPECT_GT(fired[name], 3) << name;

  // What it took on this machine, for the record only.
  double largest_gap = 0;
  for (std::size_t i = 1; i < hero.size(); ++i) largest_gap = std::max(largest_gap, hero[i]->wall_ms - hero[i - 1]->wall_ms);
  std::printf("%d hero ticks over %d window moves, %llu ms of the form's time; largest wall gap %.1f ms\n", fired["T1"], step,
              static_cast<unsigned long long>(log.back().form_ms - first), largest_gap);
  RecordProperty("largest_gap_T1_ms", std::to_string(largest_gap));

  // Stopped, back in place and uncovered, the window's field is what the form holds for it: no
  // uncover on the way left pixels of another window or an old picture behind.
  ASSERT_TRUE(game.ClickStop([&] { return game.Dump()["T1"]["enabled"] == false; }));
  Output({"xdotool", "windowmove", xm, "900", "700", "windowmove", game.window_id(), std::to_string(win.x), std::to_string(win.y)});
  ASSERT_TRUE(WaitFor([&] { return Geometry(game.window_id()).x == win.x; })) << "the window did not come back";
  const std::string held = std::string(TIMBOK_SCREENSHOT_DIR) + "/" + kShots + "-soak-form.png";
  const Box& f = layout.field;
  int stale = -1;
  const bool settled = game.WaitFor([&] {
    if (game.Command("field " + held) != "ok") return false;
    const Shot want(held), got = game.Screenshot(std::string(kShots) + "-soak-window");
    if (!want.ok() || !got.ok()) return false;
    stale = 0;
    for (int py = f.y; py < f.bottom(); ++py)
      for (int px = f.x; px < f.right(); ++px) stale += layout.bare(px, py) && got.at(px, py) != want.at(px - f.x, py - f.y);
    return stale == 0;
  });
  EXPECT_TRUE(settled) << stale << " stale pixels; see " << kShots << "-soak-window.png and " << kShots << "-soak-form.png";
}

}  // namespace
