// Random sessions through the replay driver: whatever the order of clicks, keys and waits, the
// game never fails and its state keeps the shape the rules give it.
#include <gtest/gtest.h>

#include <random>

#include "game/levels.h"
#include "harness.h"

namespace timbok::testing {
namespace {

std::string RandomScript(std::mt19937& gen, int commands) {
  const char* fixed[] = {"click B", "click Bstop", "click W", "tab", "backtab", "activate", "dump",
                         "next T1", "next T2", "next T3"};
  // Any code the driver takes, and the four arrows, whose codes run from left to down.
  std::uniform_int_distribution<int> pick(0, 13), key(0, 255), arrow(toolkit::keys::left, toolkit::keys::down), wait(0, 3000);
  std::string script;
  for (int i = 0; i < commands; ++i) {
    int p = pick(gen);
    if (p < 10) script += fixed[p];
    else if (p == 10) script += Key(key(gen));
    else if (p == 11) script += Key(arrow(gen));
    else script += "wait " + std::to_string(wait(gen));
    script += "\ndump\n";
  }
  return script;
}

TEST(RandomSessions, KeepTheStateWithinTheRules) {
  std::mt19937 gen(2026);
  for (int session = 0; session < 150; ++session) {
    // A failing `next` on a stopped timer ends a script early with status 2; that is its answer.
    ReplayResult r = Replay(RandomScript(gen, 80));
    ASSERT_TRUE(r.status == 0 || (r.status == 2 && r.errors.find("timer") != std::string::npos)) << r.errors;
    std::uint64_t last_t = 0;
    for (const auto& d : r.dumps) {
      ASSERT_GE(d["t"].get<std::uint64_t>(), last_t);
      last_t = d["t"];
      // Pauses and endings switch the hero and the referee together.
      ASSERT_EQ(d["T1"]["enabled"], d["T2"]["enabled"]);
      ASSERT_LE(d["T1"]["interval"].get<std::int32_t>(), kHeroFirstInterval);
      ASSERT_GE(d["level"].get<int>(), 0);
      ASSERT_LE(d["level"].get<int>(), 6);
      const std::string focus = d["focus"];
      ASSERT_TRUE(focus == "form" || focus == "W" || focus == "B" || focus == "Bstop" || focus == "S1" || focus == "S2");
      if (focus == "B") {
        ASSERT_TRUE(d["enabled"]["B"] && d["visible"]["B"]);
      }
      const int x = d["crystal"][0], y = d["crystal"][1];
      ASSERT_TRUE(x >= 0 && x <= kCrystalFarthest && y >= 0 && y <= kCrystalFarthest) << x << "," << y;
      ASSERT_TRUE(d["W"] == nlohmann::json::array({25, 1}) || d["W"] == nlohmann::json::array({800, 600}));
      const std::string secs_pad = d["secsPad"];
      ASSERT_TRUE(secs_pad.empty() || secs_pad == "0");
      ASSERT_LT(d["secs"].get<int>(), 60);
    }
  }
}

}  // namespace
}  // namespace timbok::testing
