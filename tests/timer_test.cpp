// Timers: fresh countdowns, unchanged values, silent zero intervals, order of ties, and the
// real-clock catch-up that keeps each timer's rhythm.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/form.h"

namespace toolkit {
namespace {

class TimerTest : public ::testing::Test {
protected:
  TimerTest() {
    for (Timer* t : {&a, &b, &c}) t->on_timer = [this, t] { log.push_back(t->name() + "@" + std::to_string(form.clock().now())); };
  }
  Form form;
  Timer& a = form.clock().add_timer("a", 50);
  Timer& b = form.clock().add_timer("b", 100);
  Timer& c = form.clock().add_timer("c", 100);
  std::vector<std::string> log;
};

TEST_F(TimerTest, DisabledTimersNeverFire) {
  form.clock().advance_to(10000);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(form.clock().now(), 10000u);
  EXPECT_FALSE(form.clock().next_due().has_value());
}

TEST_F(TimerTest, FiresEveryIntervalFromWhenItWasSwitchedOn) {
  form.clock().advance_to(30);
  a.set_enabled(true);
  form.clock().advance_to(200);
  EXPECT_EQ(log, (std::vector<std::string>{"a@80", "a@130", "a@180"}));
}

TEST_F(TimerTest, TiesFireInCreationOrder) {
  c.set_enabled(true);
  b.set_enabled(true);
  a.set_enabled(true);
  form.clock().advance_to(100);
  EXPECT_EQ(log, (std::vector<std::string>{"a@50", "a@100", "b@100", "c@100"}));
}

TEST_F(TimerTest, SameValueChangesNothingAndANewIntervalRestartsTheCountdown) {
  a.set_enabled(true);
  form.clock().advance_to(40);
  a.set_enabled(true);
  a.set_interval(50);
  form.clock().advance_to(50);
  EXPECT_EQ(log, (std::vector<std::string>{"a@50"}));
  form.clock().advance_to(70);
  a.set_interval(20);  // fresh countdown from 70
  form.clock().advance_to(100);
  EXPECT_EQ(log.back(), "a@90");
}

// No timer ticks more often than every 10 ms; a shorter interval keeps its value.
TEST_F(TimerTest, ShortIntervalsTickEveryTenMilliseconds) {
  struct Case {
    std::uint32_t interval;
    std::vector<std::string> ticks;  // in the first 35 ms after switching on at 0
  };
  const Case cases[] = {
      {1, {"a@10", "a@20", "a@30"}},
      {2, {"a@10", "a@20", "a@30"}},
      {9, {"a@10", "a@20", "a@30"}},
      {10, {"a@10", "a@20", "a@30"}},
      {11, {"a@11", "a@22", "a@33"}},
      {0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.interval);
    Form f;
    Timer& t = f.clock().add_timer("a", k.interval);
    std::vector<std::string> got;
    t.on_timer = [&] { got.push_back("a@" + std::to_string(f.clock().now())); };
    t.set_enabled(true);
    f.clock().advance_to(35);
    EXPECT_EQ(got, k.ticks);
    EXPECT_EQ(t.interval(), k.interval);
  }
}

TEST_F(TimerTest, AShortIntervalSetInAHandlerKeepsTheTenMillisecondGrid) {
  a.set_enabled(true);
  a.on_timer = [&] {
    log.push_back("a@" + std::to_string(form.clock().now()));
    a.set_interval(6);  // from the first tick on; after that the value it has changes nothing
  };
  form.clock().advance_to(85);
  EXPECT_EQ(log, (std::vector<std::string>{"a@50", "a@60", "a@70", "a@80"}));
  EXPECT_EQ(a.interval(), 6u);
  // A real clock late by 25 ms fires once and keeps the 10 ms grid.
  EXPECT_EQ(form.clock().catch_up(115), 2u);
  EXPECT_EQ(log.back(), "a@115");
  EXPECT_EQ(form.clock().next_due(), 120u);
}

TEST_F(TimerTest, DisabledTimerOnlyStoresItsInterval) {
  form.clock().advance_to(500);
  a.set_interval(10);
  EXPECT_TRUE(log.empty());
  a.set_enabled(true);
  form.clock().advance_to(510);
  EXPECT_EQ(log, (std::vector<std::string>{"a@510"}));
}

TEST_F(TimerTest, IntervalZeroIsSilentWhileStayingEnabled) {
  a.set_enabled(true);
  a.set_interval(0);
  form.clock().advance_to(100000);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(a.enabled());
  EXPECT_FALSE(a.running());
  a.set_interval(25);
  form.clock().advance_to(100025);
  EXPECT_EQ(log, (std::vector<std::string>{"a@100025"}));
}

TEST_F(TimerTest, HandlerChangingItsOwnIntervalGovernsTheFollowingTicks) {
  a.on_timer = [this] {
    log.push_back(std::to_string(form.clock().now()));
    a.set_interval(a.interval() - 10);
  };
  a.set_enabled(true);
  form.clock().advance_to(1000);
  EXPECT_EQ(log, (std::vector<std::string>{"50", "90", "120", "140", "150"}));
  EXPECT_FALSE(a.running());  // it counted down to 0
}

TEST_F(TimerTest, RunUntilStopsRightAfterTheNamedTick) {
  a.set_enabled(true);
  b.set_enabled(true);
  EXPECT_TRUE(form.clock().run_until(b));
  EXPECT_EQ(log, (std::vector<std::string>{"a@50", "a@100", "b@100"}));
  c.set_enabled(true);  // from 100
  EXPECT_TRUE(form.clock().run_until(a));
  EXPECT_EQ(log.back(), "a@150");
}

TEST_F(TimerTest, RunUntilFailsForATimerThatIsOffOrStopsBeforeItFires) {
  EXPECT_FALSE(form.clock().run_until(a));
  b.set_enabled(true);
  b.set_interval(0);
  EXPECT_FALSE(form.clock().run_until(b));
  a.set_enabled(true);
  c.set_enabled(true);
  a.on_timer = [this] { c.set_enabled(false); };
  EXPECT_FALSE(form.clock().run_until(c));
  EXPECT_EQ(form.clock().now(), 50u);
}

TEST_F(TimerTest, ZeroWaitFiresTicksDueNow) {
  a.set_enabled(true);
  b.set_enabled(true);
  ASSERT_TRUE(form.clock().run_until(a));
  ASSERT_TRUE(form.clock().run_until(a));  // a@100, b still due at 100
  EXPECT_EQ(log.size(), 2u);
  form.clock().advance_to(form.clock().now());
  EXPECT_EQ(log.back(), "b@100");
}

TEST_F(TimerTest, CatchUpFiresEachOverdueTimerOnceAndKeepsItsRhythm) {
  a.set_enabled(true);
  b.set_enabled(true);
  EXPECT_EQ(form.clock().catch_up(49), 0u);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(form.clock().catch_up(52), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"a@52"}));
  EXPECT_EQ(*form.clock().next_due(), 100u);  // still on the 50 ms grid
  // A stall of a third of a second: one tick each, the missed ones skipped.
  EXPECT_EQ(form.clock().catch_up(420), 6u + 3u);  // a missed 100..400, b 100..400
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(*form.clock().next_due(), 450u);
}

// A catch-up that is on time fires what advance_to fires; one that is late says so, because a
// recording must then replay it as a late wake-up and not as a wait.
TEST_F(TimerTest, CatchUpSaysWhenItWasLate) {
  a.set_enabled(true);
  b.set_enabled(true);
  struct Case {
    std::uint64_t t;
    bool late;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {30, false, {}},                  // nothing due
      {50, false, {"a@50"}},            // a on time
      {100, false, {"a@100", "b@100"}}, // both on time, in creation order
      {151, true, {"a@151"}},           // a a millisecond late
      {199, false, {}},                 // nothing due since: on time again
      {330, true, {"a@330", "b@330"}},  // a stall: both late, a's missed ticks skipped
  };
  for (const Case& k : cases) {
    log.clear();
    form.clock().catch_up(k.t);
    EXPECT_EQ(form.clock().last_catch_up_late(), k.late) << "at " << k.t;
    EXPECT_EQ(log, k.log) << "at " << k.t;
  }
}

}  // namespace
}  // namespace toolkit
