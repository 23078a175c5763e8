// The checked numeric API of numeric.h on each engine: results, the run-time
// errors that faults raise (6 and 11), the choice of engine, and the counted
// loop. Expected values are worked out by hand or by the host's own IEEE
// single and double arithmetic.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "numeric/numeric.h"
#include "tests/numeric/engine_fixture.h"
#include "tests/numeric/extended_bits.h"

namespace mirquand {
namespace {

using test::Bits;

Extended Ext(double value) { return Widen(value); }
Single Sgl(float value) { return Single{std::bit_cast<uint32_t>(value)}; }

const Extended kOne = Bits(0x3FFF, 0x8000000000000000);
const Extended kZero = Bits(0x0000, 0);
const Extended kInfinity = Bits(0x7FFF, 0x8000000000000000);
const Extended kQuietNaN = Bits(0x7FFF, 0xC000000000000000);
const Extended kLargest = Bits(0x7FFE, 0xFFFFFFFFFFFFFFFF);

class NumericApi : public OnEachEngine {};

TEST(FaultError, MapsEachUnmaskedFaultToItsError) {
  EXPECT_EQ(FaultError(0), 0);
  EXPECT_EQ(FaultError(kInvalidFault), kOverflow);
  EXPECT_EQ(FaultError(kZeroDivideFault), kDivisionByZero);
  EXPECT_EQ(FaultError(kOverflowFault), kOverflow);
  EXPECT_EQ(FaultError(0x30), 0);  // precision and underflow are masked
}

// Quotients truncated toward zero, worked out by hand; the divisions that
// have no 32-bit quotient are error 11 on every CPU, whether or not it traps.
TEST(DivideIntegers, TruncatesAndRaisesTheDivideError) {
  struct Case {
    int32_t dividend, divisor, quotient;
    uint8_t error;
  };
  const Case cases[] = {
      {7, 2, 3, 0},
      {-7, 2, -3, 0},
      {7, -2, -3, 0},
      {-7, -2, 3, 0},
      {0, 5, 0, 0},
      {INT32_MIN, 1, INT32_MIN, 0},
      {INT32_MIN, 2, -1073741824, 0},
      {INT32_MAX, -1, -INT32_MAX, 0},
      {100, 0, 0, kDivisionByZero},
      {0, 0, 0, kDivisionByZero},
      {INT32_MIN, 0, 0, kDivisionByZero},
      {INT32_MIN, -1, 0, kDivisionByZero},  // 2^31 does not fit
  };
  for (const Case& c : cases) {
    int32_t quotient = 0;
    // Through a volatile, so that no division is worked out while compiling.
    volatile int32_t divisor = c.divisor;
    EXPECT_EQ(ErrorOf([&] { quotient = DivideIntegers(c.dividend, divisor); }), c.error)
        << c.dividend << " / " << c.divisor;
    EXPECT_EQ(quotient, c.quotient) << c.dividend << " / " << c.divisor;
  }
}

TEST_P(NumericApi, SelectsTheEngineAskedForWhenBuilt) {
  EXPECT_EQ(ActiveNumericEngine(), GetParam());
  SelectNumericEngine(false);
  EXPECT_EQ(ActiveNumericEngine(), NumericEngine::Software);
  SelectNumericEngine(true);
  EXPECT_EQ(ActiveNumericEngine(), HaveX87() ? NumericEngine::X87 : NumericEngine::Software);
}

struct FaultCase {
  const char* name;
  std::function<void()> operation;
  uint8_t error;  // 0: none
};

TEST_P(NumericApi, FaultsRaiseTheirRunTimeErrors) {
  const Extended big = Bits(0x3FFF + 100, 0x8000000000000000);   // 2^100
  const Extended tiny = Bits(0x3FFF - 100, 0x8000000000000000);  // 2^-100
  const FaultCase cases[] = {
      {"1 / 0", [] { Divide(kOne, kZero); }, kDivisionByZero},
      {"-1 / -0", [] { Divide(Negate(kOne), Negate(kZero)); }, kDivisionByZero},
      {"0 / 0", [] { Divide(kZero, kZero); }, kOverflow},
      {"inf / inf", [] { Divide(kInfinity, kInfinity); }, kOverflow},
      {"inf - inf", [] { Subtract(kInfinity, kInfinity); }, kOverflow},
      {"inf + -inf", [] { Add(kInfinity, Negate(kInfinity)); }, kOverflow},
      {"0 x inf", [] { Multiply(kZero, kInfinity); }, kOverflow},
      {"largest x 2", [] { Multiply(kLargest, Ext(2.0)); }, kOverflow},
      {"largest + largest", [] { Add(kLargest, kLargest); }, kOverflow},
      {"store 2^100 x 2^100", [&] { RoundToSingle(Multiply(big, big)); }, kOverflow},
      {"store 2^-100 x 2^-100", [&] { EXPECT_EQ(RoundToSingle(Multiply(tiny, tiny)).bits, 0u); }, 0},
      {"store 2^128 as double", [] { EXPECT_EQ(RoundToDouble(Bits(0x3FFF + 128, 0x8000000000000000)), 0x1p128); }, 0},
      {"store 2^1024 as double", [] { RoundToDouble(Bits(0x3FFF + 1024, 0x8000000000000000)); }, kOverflow},
      {"store largest Single", [] { EXPECT_EQ(RoundToSingle(Ext(0x1.fffffep127)).bits, 0x7F7FFFFFu); }, 0},
      {"store infinity", [] { EXPECT_EQ(RoundToSingle(kInfinity).bits, 0x7F800000u); }, 0},
      {"2^31 to integer", [] { RoundToInteger(Ext(2147483648.0)); }, kOverflow},
      {"2^31 - 0.5 to integer", [] { RoundToInteger(Ext(2147483647.5)); }, kOverflow},
      {"NaN to integer", [] { RoundToInteger(kQuietNaN); }, kOverflow},
      {"compare with a NaN", [] { Compare(kQuietNaN, kOne); }, kOverflow},
      {"NaN >= NaN", [] { GreaterOrEqual(kQuietNaN, kQuietNaN); }, kOverflow},
      {"widen a signalling NaN", [] { Widen(Single{0x7F800001}); }, kOverflow},
      {"widen a quiet NaN", [] { Widen(Single{0x7FC00000}); }, 0},
      {"1 / inf", [] { EXPECT_EQ(Divide(kOne, kInfinity), kZero); }, 0},
  };
  for (const FaultCase& c : cases) {
    EXPECT_EQ(ErrorOf(c.operation), c.error) << c.name;
    // A raised fault is not left behind to break the next operation.
    EXPECT_EQ(ErrorOf([] { EXPECT_EQ(Add(kOne, kOne), Ext(2.0)); }), 0) << "after " << c.name;
  }
}

TEST_P(NumericApi, RoundsOnceToNearestEven) {
  const Extended ulpHalf = Bits(0x3FFF - 64, 0x8000000000000000);                               // half a unit of 1
  EXPECT_EQ(Add(kOne, ulpHalf), kOne);                                                          // tie, even stays
  EXPECT_EQ(Add(Bits(0x3FFF, 0x8000000000000001), ulpHalf), Bits(0x3FFF, 0x8000000000000002));  // tie, odd goes up
  EXPECT_EQ(Divide(kOne, Ext(3.0)), Bits(0x3FFD, 0xAAAAAAAAAAAAAAAB));
  EXPECT_EQ(Subtract(Ext(0.1), Ext(0.1)), kZero);  // x - x is +0
  // Singles: 1 + 2^-24 is halfway between 1 and its successor.
  EXPECT_EQ(RoundToSingle(Ext(1.0 + 0x1p-24)).bits, 0x3F800000u);
  EXPECT_EQ(RoundToSingle(Ext(1.0 + 0x1p-23 + 0x1p-24)).bits, 0x3F800002u);
  EXPECT_EQ(RoundToInteger(Ext(2.5)), 2);
  EXPECT_EQ(RoundToInteger(Ext(3.5)), 4);
  EXPECT_EQ(RoundToInteger(Ext(-2.5)), -2);
  EXPECT_EQ(RoundToInteger(Ext(-0.5)), 0);
  EXPECT_EQ(RoundToInteger(Ext(2147483647.4)), INT_MAX);
  EXPECT_EQ(RoundToInteger(Ext(-2147483648.5)), INT_MIN);  // tie to the even -2^31
}

// Sums of two Singles are exact in Extended, so storing them gives the IEEE
// single sum; the host's double sum (also exact) rounded to float is that.
TEST_P(NumericApi, StoredSumsOfSinglesAreSingleSums) {
  float s = std::bit_cast<float>(0xC04A3D71u);  // the grid's first value, -3.16
  const float step = 0.01851f;
  int ties = 0;
  for (int k = 0; k < 342; ++k) {
    double exact = static_cast<double>(s) + step;
    float next = static_cast<float>(exact);
    double below = std::nextafter(next, -INFINITY), above = std::nextafter(next, INFINITY);
    if (exact - below == next - exact || above - exact == exact - next) ++ties;
    ASSERT_EQ(RoundToSingle(Add(Widen(Sgl(s)), Widen(Sgl(step)))).bits, std::bit_cast<uint32_t>(next)) << "step " << k;
    s = next;
  }
  EXPECT_EQ(ties, 3);  // the three steps that ties to even decide
}

TEST_P(NumericApi, ComparesExactly) {
  const Extended x = Ext(0.3);
  EXPECT_TRUE(GreaterOrEqual(x, x));
  EXPECT_TRUE(LessOrEqual(x, x));
  EXPECT_FALSE(Greater(x, x));
  EXPECT_EQ(Compare(kZero, Negate(kZero)), Ordering::Equal);
  EXPECT_EQ(Compare(Ext(-1.0), kOne), Ordering::Less);
  EXPECT_EQ(Compare(Bits(0x0000, 1), kZero), Ordering::Greater);  // smallest subnormal
  EXPECT_EQ(Compare(Bits(0x3FFF, 0x8000000000000001), kOne), Ordering::Greater);
  EXPECT_EQ(Compare(Negate(kInfinity), Negate(kLargest)), Ordering::Less);
}

TEST_P(NumericApi, NegateFlipsOnlyTheSign) {
  for (Extended x : {kOne, kZero, kInfinity, kQuietNaN, Bits(0x7FFF, 0x8000000000000001), Bits(0x0000, 5), kLargest}) {
    Extended n = Negate(x);
    EXPECT_EQ(n.significand, x.significand);
    EXPECT_EQ(n.signExponent, x.signExponent ^ 0x8000);
    EXPECT_EQ(Negate(n), x);
  }
}

TEST_P(NumericApi, CountsToTenMillionAndOne) {
  EXPECT_EQ(CountedLoop(Sgl(1.0f), Sgl(1e7f), Sgl(1.0f)).bits, 0x4B189681u);  // 10,000,001
}

struct LoopCase {
  const char* name;
  uint32_t first, limit, step;
  uint32_t end;  // the counter at the end; 0xFFFFFFFF: raises error 6
};

TEST_P(NumericApi, CountedLoopEdges) {
  constexpr uint32_t kRaises = 0xFFFFFFFF;
  const LoopCase cases[] = {
      // Above 2^24 the Singles are the even integers; an odd sum is a tie, and
      // the one with the even significand (a multiple of 4) wins: 16777219
      // goes up to 16777220, 16777217 down to 16777216.
      {"tie above 2^24, up", Sgl(16777210.0f).bits, Sgl(16777216.0f).bits, Sgl(3.0f).bits, 0x4B800002},
      {"tie above 2^24, down", Sgl(16777212.0f).bits, Sgl(16777212.0f).bits, Sgl(5.0f).bits, 0x4B800000},
      {"through negatives", Sgl(-2.5f).bits, Sgl(1.0f).bits, Sgl(0.75f).bits, Sgl(1.25f).bits},
      {"through zero", Sgl(-3.0f).bits, 0, Sgl(1.0f).bits, Sgl(1.0f).bits},
      {"first above the limit", Sgl(5.0f).bits, Sgl(1.0f).bits, Sgl(1.0f).bits, Sgl(5.0f).bits},
      {"first equal to the limit", Sgl(5.0f).bits, Sgl(5.0f).bits, Sgl(1.0f).bits, Sgl(6.0f).bits},
      {"step far larger", Sgl(1.0f).bits, 0x54000000 /* 2^41 */, 0x53800000 /* 2^40 */, 0x54400000},
      {"negative step", Sgl(3.0f).bits, Sgl(-1.0f).bits, Sgl(-1.0f).bits, Sgl(3.0f).bits},
      {"overflow", 0x7F61B1E6 /* 3e38 */, 0x7F7FC99E /* 3.4e38 */, 0x7E967699 /* 1e38 */, kRaises},
      {"overflow, infinite limit", 0x7F61B1E6, 0x7F800000, 0x7E967699, kRaises},
      {"overflow downwards", 0xFF61B1E6, 0, 0xFE967699, kRaises},
      {"NaN limit", Sgl(1.0f).bits, 0x7FC00000, Sgl(1.0f).bits, kRaises},
      {"NaN counter", 0x7FC00000, Sgl(1.0f).bits, Sgl(1.0f).bits, kRaises},
      {"signalling NaN step", Sgl(1.0f).bits, Sgl(10.0f).bits, 0x7F800001, kRaises},
      {"infinite step", Sgl(1.0f).bits, Sgl(10.0f).bits, 0x7F800000, 0x7F800000},
  };
  for (const LoopCase& c : cases) {
    Single end{};
    uint8_t error = ErrorOf([&] { end = CountedLoop(Single{c.first}, Single{c.limit}, Single{c.step}); });
    if (c.end == kRaises) {
      EXPECT_EQ(error, kOverflow) << c.name;
    } else {
      EXPECT_EQ(error, 0) << c.name;
      EXPECT_EQ(end.bits, c.end) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, NumericApi, EachEngine(), EngineName);

}  // namespace
}  // namespace mirquand
