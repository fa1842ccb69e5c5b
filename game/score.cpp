// Score arithmetic without floating point, so the halving is the same on every platform.
#include "game/score.h"

#include <algorithm>
#include <limits>

namespace timbok {
namespace {

__extension__ using u128 = unsigned __int128;

constexpr u128 kTop = u128{1} << 63;

int bit_length(u128 v) {
  int n = 0;
  while (v) v >>= 1, ++n;
  return n;
}

// v >> shift, rounded to nearest with ties to even.
u128 shift_round(u128 v, int shift) {
  if (shift <= 0) return v;
  if (shift > 127) return 0;
  u128 kept = v >> shift;
  u128 dropped = v & ((u128{1} << shift) - 1);
  u128 half = u128{1} << (shift - 1);
  if (dropped > half || (dropped == half && (kept & 1))) ++kept;
  return kept;
}

// A positive number m * 2^-s with a 64-bit significand (2^63 <= m < 2^64).
struct Extended {
  u128 m;
  int s;
};

Extended normalise(u128 value, int s) {
  int excess = bit_length(value) - 64;
  if (excess > 0) {
    value = shift_round(value, excess);
    s -= excess;
    if (value >> 64) value >>= 1, --s;  // rounding carried into a new bit; that bit was exact
  }
  while (value < kTop) value <<= 1, ++s;
  return {value, s};
}

Extended divide(std::uint32_t n, std::uint32_t d) {
  // The first scale at which the quotient has 64 integer bits, then round the rest.
  int s = 0;
  while ((u128{n} << s) / d < kTop) ++s;
  u128 num = u128{n} << s;
  u128 q = num / d, r = num % d;
  if (2 * r > d || (2 * r == d && (q & 1))) ++q;
  return normalise(q, s);
}

}  // namespace

std::int32_t saturating_add(std::int32_t a, std::int64_t b) {
  std::int64_t sum = std::int64_t{a} + std::clamp<std::int64_t>(b, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::int32_t half_of_score(std::int32_t gold) {
  if (gold == 0) return 0;
  std::uint32_t magnitude = gold < 0 ? 0u - static_cast<std::uint32_t>(gold) : static_cast<std::uint32_t>(gold);
  Extended q = divide(magnitude, 100);
  Extended p = normalise(q.m * 50, q.s);
  auto whole = static_cast<std::int64_t>(shift_round(p.m, p.s));
  return static_cast<std::int32_t>(gold < 0 ? -whole : whole);
}

}  // namespace timbok
