// The game's one random source: a fixed-seed linear congruential generator, so the same order
// of events always gives the same crystal places and pursuer walks.
#pragma once

#include <cstdint>

namespace timbok {

struct TRandom {
  std::uint32_t randSeed = 0;

  // An integer in [0, n) for n >= 1; every call advances the state, RandomInt(1) too.
  std::int32_t RandomInt(std::int32_t n) {
    randSeed = randSeed * 134775813u + 1u;
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) * randSeed) >> 32);
  }
};

}  // namespace timbok
