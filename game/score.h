// Score arithmetic: every change saturates at the bounds of a signed 32-bit score, and the
// time-out halving rounds exactly as 64-bit-significand floating point does.
#pragma once

#include <cstdint>

namespace timbok {

std::int32_t saturating_add(std::int32_t a, std::int64_t b);

// gold / 100 * 50, each step rounded to a 64-bit significand (nearest, ties to even), then
// rounded to an integer (nearest, ties to even); computed with integers, the same everywhere.
std::int32_t half_of_score(std::int32_t gold);

}  // namespace timbok
