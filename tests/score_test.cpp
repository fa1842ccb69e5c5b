// Score arithmetic: saturation at the bounds and the time-out halving's exact rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "game/score.h"

namespace timbok {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(Score, ChangesSaturateAtTheBoundsOfThirtyTwoBits) {
  EXPECT_EQ(saturating_add(kMax - 50, 100), kMax);
  EXPECT_EQ(saturating_add(kMin + 100, -1000), kMin);
  EXPECT_EQ(saturating_add(kMax, -500), kMax - 500);
  EXPECT_EQ(saturating_add(-5, 3), -2);
  EXPECT_EQ(saturating_add(0, std::numeric_limits<std::int64_t>::max()), kMax);
}

TEST(Score, HalvingRoundsLikeTheKnownCases) {
  // gold - half: an even score is halved exactly; for an odd one the rounding of gold / 100 decides.
  EXPECT_EQ(3 - half_of_score(3), 1);
  EXPECT_EQ(15 - half_of_score(15), 7);
  EXPECT_EQ(59 - half_of_score(59), 30);
  EXPECT_EQ(-1000 - half_of_score(-1000), -500);
  EXPECT_EQ(half_of_score(0), 0);
  EXPECT_EQ(half_of_score(1000), 500);
  EXPECT_EQ(half_of_score(kMin), -1073741824);
}

#if defined(__x86_64__) || defined(__i386__)
// Where long double is the x87 extended format, the integer method must agree with it.
static_assert(std::numeric_limits<long double>::digits == 64);

std::int32_t ExtendedReference(std::int32_t gold) {
  volatile long double q = static_cast<long double>(gold) / 100.0L;
  volatile long double p = q * 50.0L;
  return static_cast<std::int32_t>(std::nearbyint(static_cast<long double>(p)));
}

TEST(Score, HalvingAgreesWithExtendedPrecisionEverywhere) {
  for (std::int32_t g = -300000; g <= 300000; ++g) ASSERT_EQ(half_of_score(g), ExtendedReference(g)) << g;
  std::mt19937 gen(12345);
  std::uniform_int_distribution<std::int32_t> any(kMin, kMax);
  for (int i = 0; i < 2000000; ++i) {
    std::int32_t g = any(gen);
    ASSERT_EQ(half_of_score(g), ExtendedReference(g)) << g;
  }
  for (std::int32_t g : {kMin, kMin + 1, kMax, kMax - 1}) EXPECT_EQ(half_of_score(g), ExtendedReference(g)) << g;
}
#endif

}  // namespace
}  // namespace timbok
