// The grid of the plot, s(0) = -3.16, s(k+1) = RoundToSingle(s(k) + 0.01851),
// through the numeric API on each engine, against exact integer arithmetic
// on the Singles' bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "numeric/numeric.h"
#include "tests/numeric/engine_fixture.h"

namespace mirquand {
namespace {

constexpr Single kGridStart{0xC04A3D71};  // -3.1600000858306884765625
constexpr Single kGridLimit{0x404A3D71};  // 3.1600000858306884765625
constexpr Single kGridStep{0x3C97A249};   // 0.01851000078022480010986328125

// A Single's value in units of 2^-60, exactly (every value here is a
// multiple of that unit and below 2^3).
int64_t Units(Single s) {
  const int exponent = static_cast<int>((s.bits >> 23) & 0xFF);
  const int64_t significand = (s.bits & 0x7FFFFF) | (exponent ? 0x800000 : 0);
  const int shift = (exponent ? exponent : 1) - 150 + 60;  // value = significand * 2^(e - 150)
  EXPECT_GE(shift, 0) << std::hex << s.bits;
  const int64_t magnitude = significand << shift;
  return (s.bits >> 31) ? -magnitude : magnitude;
}

// The Single nearest to units * 2^-60, ties to even; *tie tells whether the
// value lay exactly halfway between two Singles.
Single Nearest(int64_t units, bool* tie) {
  *tie = false;
  if (units == 0) return Single{0};
  const uint32_t sign = units < 0 ? 0x80000000u : 0;
  uint64_t magnitude = static_cast<uint64_t>(std::llabs(units));
  int length = 64 - __builtin_clzll(magnitude);  // magnitude in [2^(length-1), 2^length)
  int exponent = length - 1 - 60;                // value in [2^exponent, 2^(exponent+1))
  int drop = length - 24;
  uint64_t kept = magnitude;
  if (drop > 0) {
    const uint64_t rest = magnitude & ((uint64_t{1} << drop) - 1);
    const uint64_t half = uint64_t{1} << (drop - 1);
    kept = magnitude >> drop;
    *tie = rest == half;
    if (rest > half || (rest == half && (kept & 1))) ++kept;
    if (kept == (uint64_t{1} << 24)) kept >>= 1, ++exponent;
  } else {
    kept <<= -drop;
  }
  return Single{sign | (static_cast<uint32_t>(exponent + 127) << 23) | (static_cast<uint32_t>(kept) & 0x7FFFFF)};
}

class GridSequence : public OnEachEngine {};

TEST_P(GridSequence, MatchesExactArithmeticWithThreeTiesToEven) {
  std::vector<Single> s = {kGridStart};
  std::vector<int> ties;
  for (int k = 1; k <= 342; ++k) {
    const Single step = RoundToSingle(Add(Widen(s.back()), Widen(kGridStep)));
    bool tie;
    const Single exact = Nearest(Units(s.back()) + Units(kGridStep), &tie);
    ASSERT_EQ(step.bits, exact.bits) << "s(" << k << ")";
    if (tie) {
      ties.push_back(k);
      EXPECT_EQ(step.bits & 1, 0u) << "s(" << k << ") keeps the even candidate";
    }
    s.push_back(step);
  }
  EXPECT_EQ(ties, (std::vector<int>{168, 169, 174}));

  // s(341) is the last value below the limit, s(342) the first above it.
  EXPECT_LT(Units(s[341]), Units(kGridLimit));
  EXPECT_GT(Units(s[342]), Units(kGridLimit));
  // After the start itself, no value equals +-3.16, and none is 0.
  int nearest = 0;
  for (int k = 1; k <= 342; ++k) {
    EXPECT_NE(std::llabs(Units(s[k])), Units(kGridLimit)) << "s(" << k << ")";
    EXPECT_NE(Units(s[k]), 0) << "s(" << k << ")";
    if (std::llabs(Units(s[k])) < std::llabs(Units(s[nearest]))) nearest = k;
  }
  EXPECT_EQ(nearest, 171);
  EXPECT_GT(Units(s[171]), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, GridSequence, EachEngine(), EngineName);

}  // namespace
}  // namespace mirquand
