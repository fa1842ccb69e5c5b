// The rules on prepared states: level endings, the final win and the site, pursuers, pick-ups,
// the hero's speed limit and the score's bounds.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "game/levels.h"
#include "game/score.h"
#include "harness.h"

namespace timbok::testing {
namespace {

using toolkit::colours::white;

class RulesTest : public ::testing::Test {
protected:
  TForm1 w{kHost};
  TGameState& s() { return w.rules.state(); }
  nlohmann::json dump() { return Dump(w); }

  void Start() { w.form.click(w.B); }

  // The hero standing still with its centre at (cx, 210); the pursuer and crystal far away.
  void Park(std::int32_t cx) {
    s().hero.body = {cx - 10, 200, cx + 10, 220, cx, 210};
    s().hero.step = {0, 0};
    s().foe1.body = {-1010, -1010, -990, -990, -1000, -1000};
    s().crystal.x = 5000;
    s().crystal.y = 5000;
  }
  void ParkInBurrow() { Park(305); }  // in the burrow, its right edge short of 320
};

TEST_F(RulesTest, FiveCrystalsInTheBurrowFinishLevelZero) {
  Start();
  ParkInBurrow();
  s().crystals = 5;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_TRUE(Contains(dump(), {{"level", 1}, {"goal", 8}, {"gold", 0},
                                {"captions", {{"S1", "ТАК ДЕРЖАТЬ, следуй на 1-й уровень"}, {"Lev1", "ур.1"},
                                              {"B", "дальше"}, {"gold1", "0"}}},
                                {"visible", {{"S1", true}, {"S2", false}}},
                                {"enabled", {{"B", true}}},
                                {"T1", {{"enabled", false}}}, {"T2", {{"enabled", false}}}, {"T3", {{"enabled", true}}}}));
  // The hero in the burrow band was not wiped away.
  EXPECT_NE(w.PB.canvas().pixel(295, 210), white);
}

TEST_F(RulesTest, TooFewCrystalsOrOutsideTheBurrowFinishNothing) {
  Start();
  ParkInBurrow();
  s().crystals = 4;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_EQ(s().level, 0);
  Park(290);  // with enough crystals, but the centre is not past x 300
  s().crystals = 5;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_EQ(s().level, 0);
  EXPECT_TRUE(w.T2.enabled());
}

// The burrow is x > 300 and 200 < y < 230 for the hero's centre, both bounds exclusive.
struct BurrowCase {
  const char* name;
  std::int32_t cx, cy;
  bool in_burrow;
};

void PrintTo(const BurrowCase& c, std::ostream* os) { *os << c.name; }

class BurrowEdges : public RulesTest, public ::testing::WithParamInterface<BurrowCase> {};

TEST_P(BurrowEdges, FinishLevelZeroOnlyInside) {
  const BurrowCase& c = GetParam();
  Start();
  Park(c.cx);
  s().hero.body = {c.cx - 10, c.cy - 10, c.cx + 10, c.cy + 10, c.cx, c.cy};
  s().crystals = 5;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_EQ(s().level, c.in_burrow ? 1 : 0);
  EXPECT_EQ(w.T2.enabled(), !c.in_burrow);  // and nothing else ended the attempt
}

INSTANTIATE_TEST_SUITE_P(
    Table, BurrowEdges,
    ::testing::Values(BurrowCase{"OnItsLeftBound", 300, 210, false}, BurrowCase{"InsideItsLeftBound", 301, 210, true},
                      BurrowCase{"OnItsTopBound", 305, 200, false}, BurrowCase{"InsideItsTopBound", 305, 201, true},
                      BurrowCase{"InsideItsBottomBound", 305, 229, true}, BurrowCase{"OnItsBottomBound", 305, 230, false}),
    [](const auto& test) { return std::string(test.param.name); });

// Leaving the field, judged on the hero's 20-pixel body box: the left, top and bottom edges,
// the right edge outside the burrow opening (200 <= cy <= 230, inclusive here), and the fifth
// tick with the right edge beyond x 320.
struct EdgeCase {
  const char* name;
  std::int32_t x1, y1;  // the box's top-left corner; x2 = x1 + 20, cy = y1 + 10
  std::int32_t strays_before, strays_after;
  bool lost;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class FieldEdges : public RulesTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(FieldEdges, EndTheAttemptExactlyOnTheEdge) {
  const EdgeCase& c = GetParam();
  Start();
  Park(150);
  s().hero.body = {c.x1, c.y1, c.x1 + 20, c.y1 + 20, c.x1 + 10, c.y1 + 10};
  s().strays = c.strays_before;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_EQ(s().strays, c.strays_after);
  EXPECT_EQ(w.T2.enabled(), !c.lost);
  EXPECT_EQ(s().gold, c.lost ? -1000 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FieldEdges,
    ::testing::Values(EdgeCase{"LeftEdge", 0, 100, 0, 0, true}, EdgeCase{"InsideTheLeftEdge", 1, 100, 0, 0, false},
                      EdgeCase{"TopEdge", 100, 0, 0, 0, true}, EdgeCase{"InsideTheTopEdge", 100, 1, 0, 0, false},
                      EdgeCase{"BottomEdge", 100, 300, 0, 0, true}, EdgeCase{"InsideTheBottomEdge", 100, 299, 0, 0, false},
                      EdgeCase{"RightEdgeAboveTheOpening", 300, 189, 0, 0, true},
                      EdgeCase{"InsideTheRightEdgeAboveTheOpening", 299, 189, 0, 0, false},
                      EdgeCase{"RightEdgeAtTheOpeningsTop", 300, 190, 0, 0, false},
                      EdgeCase{"RightEdgeAtTheOpeningsBottom", 300, 220, 0, 0, false},
                      EdgeCase{"RightEdgeBelowTheOpening", 300, 221, 0, 0, true},
                      EdgeCase{"FifthTickBeyondTheRightEdge", 301, 200, 4, 5, true},
                      EdgeCase{"FourthTickBeyondTheRightEdge", 301, 200, 3, 4, false},
                      EdgeCase{"OnTheRightEdgeIsNoStray", 300, 200, 4, 4, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(RulesTest, LevelOneFinishedAtFortySecondsEarnsTheTimeBonus) {
  s().level = 1;
  s().goal = 8;
  Start();
  ParkInBurrow();
  w.form.clock().advance_to(39500);
  s().crystals = 8;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_TRUE(Contains(dump(), {{"t", 40000}, {"secs", 41}, {"level", 2}, {"goal", 12}, {"gold", 190},
                                {"captions", {{"ta", "00 : 40"}, {"S1", "МОЛОДЕЦ, следующий 2-й уровень"},
                                              {"gold1", "190"}, {"Lev1", "ур.2"}}}}));
}

// The level rows are tested in order, each on the level the row before may have just set: the
// row for level 1 comes before the one for level 0, so level 0 never runs on into level 1's row,
// while from level 1 one tick runs on through every later row. Each row does all its actions;
// the last message and goal win, and level 1's time bonus ((60 - 2) * 10) is paid once.
struct ChainCase {
  const char* name;
  std::int32_t level, crystals;
  std::int32_t new_level, goal, gold;
  const char* message;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class LevelChain : public RulesTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(LevelChain, OneTickFinishesTheRowsInTableOrder) {
  const ChainCase& c = GetParam();
  s().level = c.level;
  Start();
  ParkInBurrow();
  s().crystals = c.crystals;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_TRUE(Contains(dump(), {{"level", c.new_level}, {"goal", c.goal}, {"gold", c.gold},
                                {"captions", {{"S1", c.message}, {"Lev1", "ур." + std::to_string(c.new_level)}}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LevelChain,
    ::testing::Values(
        ChainCase{"LevelZeroStopsAtOne", 0, 20, 1, 8, 0, "ТАК ДЕРЖАТЬ, следуй на 1-й уровень"},
        ChainCase{"LevelOneOnToFour", 1, 15, 4, 17, 580, "ИДЕАЛЬНО, продвигайся на 4-й уровень"},
        ChainCase{"LevelOneOnToTheFinalWin", 1, 20, 6, 1000, 580, "КРУТО!! жми на старт и ПОСЕТИ САЙТ: "},
        ChainCase{"LevelFourOnToTheFinalWin", 4, 20, 6, 1000, 0, "КРУТО!! жми на старт и ПОСЕТИ САЙТ: "}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(RulesTest, LevelFourNeedsSeventeenAndSaysTryTheNext) {
  s().level = 4;
  Start();
  ParkInBurrow();
  s().crystals = 17;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_TRUE(Contains(dump(), {{"level", 5}, {"goal", 20}, {"captions", {{"S1", "ЗДОРОВО, попробуй 5-й уровень..."}}}}));
}

TEST_F(RulesTest, FinalWinAnywhereTurnsTheStartButtonIntoTheLinkToTheSite) {
  s().level = 5;
  s().gold = 1234;
  Start();
  Park(150);
  s().crystals = 20;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_TRUE(Contains(dump(), {{"level", 6}, {"goal", 1000},
                                {"captions", {{"S1", "КРУТО!! жми на старт и ПОСЕТИ САЙТ: "}, {"S2", "TIMBOK.EXAMPLE"},
                                              {"Lev1", "ур.6"}, {"gold1", "1234"}, {"B", "на сайт"}}},
                                {"visible", {{"S1", true}, {"S2", true}}}, {"enabled", {{"B", true}}},
                                {"T1", {{"enabled", false}}}, {"T2", {{"enabled", false}}}}));

  s().strays = 3;
  w.form.click(w.B);
  EXPECT_TRUE(Contains(dump(), {{"W", {800, 600}}, {"visible", {{"B", false}, {"Bstop", false}}}, {"focus", "form"},
                                {"strays", 0}, {"level", 6}, {"T1", {{"enabled", true}}}, {"T3", {{"enabled", true}}}}));
  EXPECT_EQ(w.W.address(), "https://timbok.example/");

  // For good: hidden buttons take no clicks, and no level row matches level 6.
  s().crystals = 20;
  ParkInBurrow();
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_EQ(s().level, 6);
  w.form.click(w.Bstop);
  EXPECT_TRUE(w.T1.enabled());
  EXPECT_EQ(w.form.focus(), nullptr);
}

// The pane gets ready when the last message shows, once, and only then: never while the levels
// are played, nor at the end of any other level.
TEST_F(RulesTest, ThePaneGetsReadyWhenTheLastMessageShowsAndNotBefore) {
  struct Counting : toolkit::BrowserEngine {
    int prepared = 0, navigated = 0;
    toolkit::Refusal navigate(const std::string&, const std::string&) override { return ++navigated, toolkit::Refusal{}; }
    void prepare() override { ++prepared; }
  } engine;
  w.W.set_engine(&engine);
  s().level = 4;
  Start();
  ParkInBurrow();
  s().crystals = 17;  // to level 5, not the last
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_EQ(engine.prepared, 0);
  Start();
  Park(150);
  s().crystals = 20;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  ASSERT_EQ(w.B.caption(), "на сайт");
  EXPECT_EQ(engine.prepared, 1);
  EXPECT_EQ(engine.navigated, 0) << "getting ready opens nothing";
  w.form.click(w.B);
  EXPECT_EQ(engine.navigated, 1);
  EXPECT_EQ(engine.prepared, 1);
}

TEST_F(RulesTest, RefusedNavigationIsReportedAndSkipsTheRestOfTheStart) {
  struct Refusing : toolkit::BrowserEngine {
    toolkit::Refusal navigate(const std::string&, const std::string&) override {
      return {toolkit::Refusal::Why::off_site, {}};
    }
  } engine;
  std::vector<std::string> errors;
  w.W.set_engine(&engine);
  w.form.on_error = [&](const std::string& m) { errors.push_back(m); };
  w.B.set_caption("на сайт");
  s().gold = 500;
  s().strays = 4;
  w.form.click(w.B);
  ASSERT_EQ(errors, std::vector<std::string>{"Не удалось открыть https://timbok.example/: адрес не принадлежит сайту."});
  EXPECT_TRUE(Contains(dump(), {{"strays", 4}, {"W", {800, 600}}, {"captions", {{"gold1", ""}}}, {"crystals", 0}}));
}

TEST_F(RulesTest, HeroTickTakesTheCrystalAndCountsItInTheSameTick) {
  Start();
  Park(150);
  s().crystals = 4;
  s().crystal.x = 150;
  s().crystal.y = 205;
  ASSERT_TRUE(w.form.clock().run_until(w.T1));
  EXPECT_TRUE(Contains(dump(), {{"crystals", 5}, {"gold", 100}, {"T1", {{"interval", 42}}},
                                {"captions", {{"ll", "кристалы:5/5"}, {"gold1", "0"}}}}));
  EXPECT_NE(s().crystal.x, 150);  // respawned
  EXPECT_GE(s().crystal.x, 10);
  EXPECT_LE(s().crystal.y, 309);
  ASSERT_TRUE(w.form.clock().run_until(w.T1));
  EXPECT_TRUE(Contains(dump(), {{"T1", {{"interval", 40}}}, {"captions", {{"gold1", "100"}}}}));
}

struct IntervalCase {
  std::int32_t level, crystals;
  std::uint32_t interval;
};

class HeroInterval : public RulesTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(HeroInterval, ShortensPerLevelAndCrystalAndStopsAtTheLimit) {
  const IntervalCase c = GetParam();
  s().level = c.level;
  Start();
  Park(150);
  s().crystals = c.crystals;
  ASSERT_TRUE(w.form.clock().run_until(w.T1));
  EXPECT_EQ(w.T1.interval(), c.interval);
  EXPECT_EQ(w.T1.running(), c.interval != 0);
  EXPECT_TRUE(w.T1.enabled());
}

// Written out from the rule itself (50 ms, 2 ms less per level and per crystal, never below
// nothing), not from game/levels.h: a change of those numbers is a change of the game's pace,
// and must show up here.
INSTANTIATE_TEST_SUITE_P(Table, HeroInterval,
                         ::testing::Values(IntervalCase{0, 0, 50}, IntervalCase{1, 0, 48}, IntervalCase{5, 0, 40},
                                           IntervalCase{5, 16, 8}, IntervalCase{5, 19, 2}, IntervalCase{5, 20, 0},
                                           IntervalCase{0, 25, 0}, IntervalCase{4, 21, 0}, IntervalCase{0, 1000, 0}));

TEST_F(RulesTest, StartGivesAStoppedHeroItsLevelSpeedBack) {
  Start();
  Park(150);
  s().crystals = 30;
  ASSERT_TRUE(w.form.clock().run_until(w.T1));
  ASSERT_EQ(w.T1.interval(), 0u);
  s().level = 2;
  w.form.click(w.Bstop);  // pause: all off
  w.B.set_enabled(true);
  w.form.click(w.B);
  EXPECT_EQ(w.T1.interval(), static_cast<std::uint32_t>(kHeroFirstInterval - 2 * kHeroSpeedUp));  // level 2's own
  EXPECT_TRUE(w.T1.running());
  // A running interval is left alone by a start, also one that is not the level's own.
  Park(150);
  s().crystals = 3;
  ASSERT_TRUE(w.form.clock().run_until(w.T1));
  ASSERT_EQ(w.T1.interval(), 40u);
  w.B.set_enabled(true);
  w.form.click(w.B);
  EXPECT_EQ(w.T1.interval(), 40u);
}

TEST_F(RulesTest, ScoreSaturatesInsteadOfWrapping) {
  Start();
  Park(150);
  s().gold = std::numeric_limits<std::int32_t>::max() - 50;
  s().crystal.x = 150;
  s().crystal.y = 205;
  ASSERT_TRUE(w.form.clock().run_until(w.T1));
  EXPECT_EQ(s().gold, std::numeric_limits<std::int32_t>::max());

  s().gold = std::numeric_limits<std::int32_t>::min() + 10;
  Park(5);  // its left edge is past 0
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_EQ(s().gold, std::numeric_limits<std::int32_t>::min());
  EXPECT_FALSE(w.T2.enabled());
}

class TimeOutScore : public RulesTest, public ::testing::WithParamInterface<std::pair<std::int32_t, std::int32_t>> {};

TEST_P(TimeOutScore, IsHalvedWithTheRoundingOfExtendedPrecision) {
  Start();
  Park(150);
  w.form.clock().advance_to(59500);
  s().gold = GetParam().first;
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_EQ(w.ta.caption(), "01 : 00");
  EXPECT_EQ(s().gold, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Table, TimeOutScore,
                         ::testing::Values(std::pair{0, 0}, std::pair{1000, 500}, std::pair{3, 1}, std::pair{15, 7},
                                           std::pair{59, 30}, std::pair{-1000, -500}, std::pair{-3, -1},
                                           std::pair{std::numeric_limits<std::int32_t>::min(), -1073741824},
                                           std::pair{std::numeric_limits<std::int32_t>::max(), 1073741824}));

// The clock's text on chosen referee ticks of one attempt, continued past its time-out with the
// stop button: the pads go at ten seconds and ten minutes, and the seconds' pad comes back at
// every new minute.
TEST_F(RulesTest, ClockTextPadsSecondsAndMinutesBelowTen) {
  const std::map<int, std::string> shown = {
      {1, "00 : 01"},   {9, "00 : 09"},   {10, "00 : 10"},  {11, "00 : 11"},  {59, "00 : 59"},
      {60, "01 : 00"},  {61, "01 : 01"},  {69, "01 : 09"},  {70, "01 : 10"},  {540, "09 : 00"},
      {599, "09 : 59"}, {600, "10 : 00"}, {609, "10 : 09"}, {610, "10 : 10"},
  };
  Start();
  Park(150);
  for (int tick = 1; tick <= 610; ++tick) {
    ASSERT_TRUE(w.form.clock().run_until(w.T2)) << tick;
    if (auto it = shown.find(tick); it != shown.end()) {
      EXPECT_EQ(w.ta.caption(), it->second) << "tick " << tick;
    }
    if (tick == 60) {
      ASSERT_FALSE(w.T2.enabled());  // the time-out
      w.form.click(w.Bstop);
    }
    s().foe1.body = {-1010, -1010, -990, -990, -1000, -1000};  // keeps off the hero and the crystal
  }
}

TEST_F(RulesTest, LingeringPursuerCostsFiveHundredEveryTick) {
  Start();
  Park(150);
  s().foe1.body = {140, 200, 160, 220, 150, 210};  // within 6 pixels of the hero after any step
  ASSERT_TRUE(w.form.clock().run_until(w.T3));
  EXPECT_EQ(s().gold, -500);
  EXPECT_EQ(w.gold1.caption(), "-500");
  s().foe1.body = {140, 200, 160, 220, 150, 210};
  ASSERT_TRUE(w.form.clock().run_until(w.T3));
  EXPECT_EQ(s().gold, -1000);
}

TEST_F(RulesTest, StillSecondPursuerTakesACrystalNearItsPlace) {
  Start();
  Park(150);
  s().crystal.x = 210;
  s().crystal.y = 200;
  const auto foe2 = s().foe2;
  ASSERT_TRUE(w.form.clock().run_until(w.T3));
  EXPECT_EQ(s().foe2, foe2);  // neither moved nor drawn
  EXPECT_EQ(w.PB.canvas().pixel(200, 210), white);
  EXPECT_EQ(s().gold, -200);
  EXPECT_EQ(w.gold1.caption(), "-200");
  EXPECT_EQ(s().crystals, 0);
  EXPECT_FALSE(s().crystal.x == 210 && s().crystal.y == 200);
}

// foe2's step from the third and fourth draws of its tick (r = RandomInt(3) - 1 for each axis):
// -6 for r = -1 or 0, +6 for r = 1. A negative dy moves it down the screen.
struct Foe2Case {
  std::uint32_t seed;  // the random state at the tick
  std::int32_t r_dx, r_dy;  // the two draws, known for this seed
  TFigure::Step step;
};

class SecondPursuer : public RulesTest, public ::testing::WithParamInterface<Foe2Case> {};

TEST_P(SecondPursuer, WalksLeftAndDownTwoTimesInThreeOnceMoreThanFiveCrystalsAreHeld) {
  const Foe2Case& c = GetParam();
  Start();
  Park(150);
  s().crystals = 6;
  s().foe2.body = {140, 200, 160, 220, 150, 210};
  w.rules.random().randSeed = c.seed;
  ASSERT_TRUE(w.form.clock().run_until(w.T3));
  EXPECT_EQ(s().foe2.step, c.step) << "draws " << c.r_dx << ", " << c.r_dy;
  EXPECT_EQ(s().foe2.body.cx, 150 + c.step.dx);
  EXPECT_EQ(s().foe2.body.cy, 210 - c.step.dy);
  // The bump costs 500 but the score label waits.
  EXPECT_EQ(s().gold, -500);
  EXPECT_EQ(w.gold1.caption(), "0");
}

INSTANTIATE_TEST_SUITE_P(Table, SecondPursuer,
                         ::testing::Values(Foe2Case{4, -1, 0, {-6, -6}}, Foe2Case{14, 0, -1, {-6, -6}},
                                           Foe2Case{9, 1, 1, {6, 6}}, Foe2Case{8, 0, 1, {-6, 6}},
                                           Foe2Case{3, 1, 0, {6, -6}}));

TEST_F(RulesTest, FirstHeroMovePaintsOverTheDoorInTheField) {
  Start();
  const toolkit::Colour door = w.PB.canvas().pixel(318, 224);
  EXPECT_NE(door, white);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(w.form.clock().run_until(w.T1));
  // The erase of the hero's first place left white; neither wipe nor the game redraws the door.
  EXPECT_EQ(w.PB.canvas().pixel(318, 210), white);
  EXPECT_EQ(w.PB.canvas().pixel(318, 224), door);  // below the face it is still there
}

TEST_F(RulesTest, FirstCrystalUnderAMessageLineIsLostFromSightButStillCounts) {
  // A sequence whose first crystal falls under the first message line.
  std::uint32_t seed = 0;
  for (;; ++seed) {
    TRandom r{seed};
    std::int32_t y = r.RandomInt(1) * 10 + r.RandomInt(300);
    std::int32_t x = r.RandomInt(1) * 10 + r.RandomInt(300);
    if (x >= 60 && x <= 200 && y >= 33 && y <= 36) break;
  }
  w.rules.random().randSeed = seed;
  Start();
  const TCrystal k = s().crystal;
  for (int dy = 0; dy <= 12; ++dy) EXPECT_EQ(w.PB.canvas().pixel(k.x, k.y + dy), white) << dy;
  EXPECT_TRUE(w.form.find("S1")->bounds().contains(k.x, k.y));
  // Collected all the same.
  Park(k.x);
  s().crystal = k;
  s().hero.body = {k.x - 10, k.y - 5, k.x + 10, k.y + 15, k.x, k.y + 5};
  ASSERT_TRUE(w.form.clock().run_until(w.T1));
  EXPECT_EQ(s().crystals, 1);
}

TEST_F(RulesTest, StopTogglesAllTimersLookingOnlyAtTheHeroTimer) {
  Start();
  w.form.click(w.Bstop);
  EXPECT_FALSE(w.T1.enabled() || w.T2.enabled() || w.T3.enabled());
  w.T3.set_enabled(true);
  w.form.click(w.Bstop);
  EXPECT_TRUE(w.T1.enabled() && w.T2.enabled() && w.T3.enabled());
  w.T1.set_enabled(false);
  w.form.click(w.Bstop);
  EXPECT_TRUE(w.T1.enabled() && w.T2.enabled() && w.T3.enabled());
}

TEST_F(RulesTest, LeavingTheFieldShowsTheFarewellOnTheField) {
  Start();
  Park(150);
  s().hero.body = {140, 305, 160, 325, 150, 315};  // bottom edge past 319
  ASSERT_TRUE(w.form.clock().run_until(w.T2));
  EXPECT_FALSE(w.T1.enabled());
  EXPECT_EQ(s().gold, -1000);
  // Red text on the brush colour, from (40, 52).
  int red = 0;
  for (int y = 52; y < 72; ++y)
    for (int x = 40; x < 260; ++x) red += w.PB.canvas().pixel(x, y) == toolkit::colours::red;
  EXPECT_GT(red, 200);
}

}  // namespace
}  // namespace timbok::testing
