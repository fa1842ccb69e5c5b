// The game's random source: the known sequences and the first draws of an attempt.
#include <gtest/gtest.h>

#include "game/random.h"

namespace timbok {
namespace {

TEST(Random, FirstDrawsPlaceTheFirstCrystalAndEveryCallAdvances) {
  TRandom r;
  EXPECT_EQ(r.RandomInt(1), 0);
  EXPECT_EQ(r.RandomInt(300), 9);
  EXPECT_EQ(r.RandomInt(1), 0);
  EXPECT_EQ(r.RandomInt(300), 60);
  EXPECT_EQ(r.randSeed, 870078620u);
  EXPECT_EQ(r.RandomInt(1), 0);  // RandomInt(1) advances the state too
  EXPECT_NE(r.randSeed, 870078620u);
}

// Known draws of RandomInt(300) from a few seeds, and the state after the third.
struct SeedCase {
  std::uint32_t seed;
  std::int32_t draws[3];
  std::uint32_t state;
};

TEST(Random, GivesTheKnownSequenceFromEachSeed) {
  const SeedCase cases[] = {
      {1, {9, 258, 60}, 870078620u},
      {5, {47, 53, 170}, 2442594960u},
      {123456789, {163, 118, 117}, 1678830432u},
      {0xFFFFFFFFu, {290, 60, 155}, 2231304098u},
  };
  for (const SeedCase& c : cases) {
    TRandom r{c.seed};
    for (std::int32_t want : c.draws) EXPECT_EQ(r.RandomInt(300), want) << "seed " << c.seed;
    EXPECT_EQ(r.randSeed, c.state) << "seed " << c.seed;
  }
}

}  // namespace
}  // namespace timbok
