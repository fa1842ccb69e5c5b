// Recording a session as the window runs it (its real clock catching up, late now and then, and
// input between the ticks), then replaying the script: the driver must end where the window did.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "harness.h"
#include "app/session_recorder.h"
#include "tools/replay/replay.h"

namespace timbok::testing {
namespace {

// One step of a window session: the real clock catching up to `t`, or an input.
struct Step {
  enum Kind { at, click_B, click_Bstop, key, tab, uncover_part, uncover_all } kind;
  std::uint64_t value = 0;  // at: the instant; key: the code
};

struct Session {
  const char* name;
  std::vector<Step> steps;
  const char* holds;  // a line the script must hold
};

// Plays the steps on a window as its binding does (catch-up, then the input) and records them.
std::string Record(TForm1& w, const std::vector<Step>& steps, std::vector<std::string>& dumps) {
  SessionRecorder rec(w.form.client_size());
  for (const Step& s : steps) {
    std::optional<toolkit::Input> in;
    switch (s.kind) {
      case Step::at:
        w.form.clock().catch_up(s.value);
        rec.reached(w.form.clock().now(), w.form.clock().last_catch_up_late());
        continue;
      case Step::click_B: in = toolkit::Input::click(w.B); break;
      case Step::click_Bstop: in = toolkit::Input::click(w.Bstop); break;
      case Step::key: in = toolkit::Input::key(static_cast<int>(s.value)); break;
      case Step::tab: in = toolkit::Input::tab(false); break;
      case Step::uncover_part: in = toolkit::Input::uncover({{10, 20, 100, 50}, {200, 200, 30, 30}}); break;
      case Step::uncover_all: in = toolkit::Input::uncover({{0, 0, 400, 400}}); break;
    }
    w.form.input(*in);
    rec.input(*in);
    rec.dump();
    dumps.push_back(dump_state(w));
  }
  rec.dump();
  dumps.push_back(dump_state(w));
  return rec.script();
}

class Recorded : public ::testing::TestWithParam<Session> {};

TEST_P(Recorded, ReplaysToTheWindowsStateAfterEveryInput) {
  const Session& c = GetParam();
  TForm1 window(kHost);
  std::vector<std::string> expected;
  const std::string script = Record(window, c.steps, expected);
  EXPECT_NE(script.find(c.holds), std::string::npos) << script;
  const ReplayResult r = Replay(script);
  ASSERT_EQ(r.status, 0) << r.errors << "\n" << script;
  ASSERT_EQ(r.dumps.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(r.dumps[i], nlohmann::json::parse(expected[i])) << "dump " << i << " of\n" << script;
}

constexpr int kUp = toolkit::keys::up, kRight = toolkit::keys::right, kDown = toolkit::keys::down;

INSTANTIATE_TEST_SUITE_P(
    Sessions, Recorded,
    ::testing::Values(
        // Every wake on time: waits alone.
        Session{"on_time",
                {{Step::click_B}, {Step::at, 50}, {Step::at, 100}, {Step::key, kDown}, {Step::at, 130}, {Step::at, 150},
                 {Step::at, 200}, {Step::key, kRight}, {Step::at, 250}},
                "wait "},
        // A stall: the hero's missed steps are skipped, which a wait would have played.
        Session{"stall",
                {{Step::click_B}, {Step::at, 50}, {Step::at, 337}, {Step::key, kUp}, {Step::at, 351}, {Step::at, 400},
                 {Step::at, 1890}},
                "wake "},
        // Input between two overdue ticks: both fire late, at the input's instant, before it.
        Session{"input_when_overdue",
                {{Step::click_B}, {Step::at, 999}, {Step::at, 1003}, {Step::click_Bstop}, {Step::at, 1500},
                 {Step::click_Bstop}, {Step::at, 1561}, {Step::at, 2600}},
                "wake 4\nclick Bstop"},
        // A pause and a restart late: the countdowns start from the late instant.
        Session{"restart_late",
                {{Step::click_B}, {Step::at, 10}, {Step::click_Bstop}, {Step::at, 77}, {Step::click_Bstop},
                 {Step::at, 128}, {Step::at, 180}, {Step::at, 1100}},
                "click Bstop"},
        // A part of the window uncovered, and all of it.
        Session{"uncover",
                {{Step::click_B}, {Step::at, 500}, {Step::click_Bstop}, {Step::uncover_part}, {Step::tab},
                 {Step::uncover_all}},
                "uncover 10 20 100 50 200 200 30 30\ndump\ntab\ndump\nuncover\n"}),
    [](const ::testing::TestParamInfo<Session>& p) { return std::string(p.param.name); });

struct UncoverCase {
  const char* name;
  std::vector<toolkit::Rect> (*areas)(toolkit::Size client);
  bool whole;  // written as plain `uncover`
};

void PrintTo(const UncoverCase& c, std::ostream* os) { *os << c.name; }

class RecordedUncover : public ::testing::TestWithParam<UncoverCase> {};

// An uncover while an attempt is paused, so the game's drawing is on the field: the driver's
// window ends with the recording window's field, pixel for pixel, and the line is plain
// `uncover` exactly when the areas cover the whole client area.
TEST_P(RecordedUncover, ReplaysToTheWindowsFieldAndIsWholeOnlyWhenItIs) {
  TForm1 window(kHost);
  const toolkit::Size client = window.form.client_size();
  SessionRecorder rec(client);
  auto feed = [&](const toolkit::Input& in) {
    window.form.input(in);
    rec.input(in);
  };
  feed(toolkit::Input::click(window.B));
  window.form.clock().catch_up(700);
  rec.reached(window.form.clock().now(), window.form.clock().last_catch_up_late());
  feed(toolkit::Input::click(window.Bstop));
  window.PB.canvas().set_brush(toolkit::colours::black);  // only a repaint turns it white
  const std::vector<toolkit::Rect> areas = GetParam().areas(client);
  feed(toolkit::Input::uncover(areas));

  const std::string& script = rec.script();
  const std::string last = script.substr(script.rfind('\n', script.size() - 2) + 1);
  EXPECT_EQ(last == "uncover\n", GetParam().whole) << script;
  TForm1 replayed(kHost);
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("uncover")) replayed.PB.canvas().set_brush(toolkit::colours::black);
    ASSERT_TRUE(Act(replayed, line));
  }
  ASSERT_EQ(dump_state(replayed), dump_state(window)) << script;
  int differ = 0;
  for (int y = 0; y < window.PB.bounds().h; ++y)
    for (int x = 0; x < window.PB.bounds().w; ++x) differ += replayed.PB.canvas().pixel(x, y) != window.PB.canvas().pixel(x, y);
  EXPECT_EQ(differ, 0) << script;
}

using toolkit::Rect;
using toolkit::Size;

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedUncover,
    ::testing::Values(
        UncoverCase{"TheClientArea", [](Size c) { return std::vector<Rect>{{0, 0, c.w, c.h}}; }, true},
        UncoverCase{"MoreThanTheClientArea", [](Size c) { return std::vector<Rect>{{0, 0, c.w + 40, c.h + 40}}; }, true},
        UncoverCase{"TwoHalvesThatMeet", [](Size c) { return std::vector<Rect>{{0, 0, 150, c.h}, {150, 0, c.w - 150, c.h}}; }, true},
        UncoverCase{"TwoHalvesABandApart", [](Size c) { return std::vector<Rect>{{0, 0, 150, c.h}, {200, 0, c.w - 200, c.h}}; }, false},
        UncoverCase{"AllButTheRightmostColumn", [](Size c) { return std::vector<Rect>{{0, 0, c.w - 1, c.h}}; }, false},
        UncoverCase{"AllButTheBottomRows", [](Size c) { return std::vector<Rect>{{0, 0, c.w, 300}}; }, false},
        UncoverCase{"ACorner", [](Size) { return std::vector<Rect>{{0, 0, 180, 170}}; }, false}),
    [](const ::testing::TestParamInfo<UncoverCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace timbok::testing
