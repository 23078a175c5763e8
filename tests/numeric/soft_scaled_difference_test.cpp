// The software engine's one-pass mapping R((value - origin) x scale) to an
// integer against the operations one after another on the x87 (where it is
// built) and on the software engine: worked cases, products that round to 64
// bits onto a half-integer, the operands it leaves to the engine, and random
// operands.
#include "numeric/soft/combined/soft_scaled_difference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "numeric/soft/engine_soft.h"
#if MIRQUAND_HAVE_X87
#include "numeric/x87/engine_x87.h"
#endif

namespace mirquand {
namespace {

struct Operations {
  int32_t result;
  unsigned faults;
};

// FromSingle, FromDouble, Subtract, Multiply, ToInteger on one engine.
template <class E>
Operations ByOperations(Single value, double origin, double scale) {
  E::Reset();
  int32_t result =
      E::ToInteger(E::Multiply(E::Subtract(E::FromSingle(value), E::FromDouble(origin)), E::FromDouble(scale)));
  Operations out{result, E::Faults() & kUnmaskedFaults};
  E::Reset();
  return out;
}

// Where the one pass gives a result, each engine's operations give the same
// and raise nothing.
void ExpectAsOperations(Single value, double origin, double scale, int32_t result) {
  const Operations soft = ByOperations<SoftEngine>(value, origin, scale);
  EXPECT_EQ(result, soft.result) << std::hex << value.bits << " " << std::bit_cast<uint64_t>(origin) << " "
                                 << std::bit_cast<uint64_t>(scale);
  EXPECT_EQ(soft.faults, 0u);
#if MIRQUAND_HAVE_X87
  const Operations x87 = ByOperations<X87Engine>(value, origin, scale);
  EXPECT_EQ(result, x87.result) << std::hex << value.bits << " " << std::bit_cast<uint64_t>(origin) << " "
                                << std::bit_cast<uint64_t>(scale);
  EXPECT_EQ(x87.faults, 0u);
#endif
}

constexpr uint64_t kWindowLeft = 0xBFF820C4A0000000;   // -1.508 as a Single, as a double
constexpr uint64_t kWindowTop = 0x3FF820C4A0000000;    // 1.508
constexpr uint64_t kColumnScale = 0x405A713B0EEC4167;  // 319 / 3.016, as the screen computes it
constexpr uint64_t kRowScale = 0x40507ECFC6B37B75;     // 199 / 3.016

// Expected values worked out by hand in exact rational arithmetic, rounding
// the product to 64 significant bits and then to an integer, both to nearest
// even.
TEST(ScaledDifferenceTest, WorkedCases) {
  struct Case {
    uint32_t value;
    int32_t result;
    uint64_t origin, scale;
  };
  const Case cases[] = {
      {0x3F800000, 265, kWindowLeft, kColumnScale},              // (1 + 1.508) x 105.77... = 265.27
      {0x00000000, 160, kWindowLeft, kColumnScale},              // 159.5 + 9.4e-15
      {0x80000000, 160, kWindowLeft, kColumnScale},              // -0 likewise
      {0xBFC10625, 0, kWindowLeft, kColumnScale},                // the origin itself
      {0x41400000, 692, kWindowTop, kRowScale},                  // (12 - 1.508) x 65.98... = 692.28
      {0xC1400000, -891, kWindowTop, kRowScale},                 // -891.28
      {0x40200000, 2, 0x0000000000000000, 0x3FF0000000000000},   // 2.5 to even: 2
      {0x40600000, 4, 0x0000000000000000, 0x3FF0000000000000},   // 3.5 to even: 4
      {0xC0200000, -2, 0x0000000000000000, 0x3FF0000000000000},  // -2.5
      {0x40400000, 2, 0x3FE0000000000000, 0x3FF0000000000000},   // 3 - 0.5 = 2.5
      {0x40400000, -4, 0xBFE0000000000000, 0xBFF0000000000000},  // (3 + 0.5) x -1
      {0x3F000000, 0, 0x0000000000000000, 0x3FF0000000000000},   // 0.5 to even: 0
      {0x3F000001, 1, 0x0000000000000000, 0x3FF0000000000000},   // just above 0.5
      {0xBF7FFFFF, -1, 0x0000000000000000, 0x3FF0000000000000},  // -(1 - 2^-24): -1
      {0x3EFFFFFF, 0, 0x0000000000000000, 0x3FF0000000000000},   // just below 0.5
      {0x3F800000, 0, 0x3FEFFFFFE0000000, 0x3FF0000000000000},   // 2^-24
      // Products just beside a half-integer that round to 64 bits onto it,
      // and from there to the even neighbour: one rounding alone would give
      // the other neighbour.
      {0x47C00001, 652096720, 0x3FF4000060000000, 0x40B9E98E0069FFFE},
      {0x47BCEB3F, 652542520, 0x3FF42C6C60000000, 0x40BA5A5A4713AB95},
      {0xC7F81F9C, -830937038, 0xBFF84CA0E0000000, 0x40B98CDEA1D77549},
      {0x47B11624, 473952168, 0x3FFF0C6620000000, 0x40B46B6EB211191D},
      {0xC7F9F248, -687175368, 0xBFFCB553A0000000, 0x40B4F9C8ABEBBB29},
  };
  for (const Case& c : cases) {
    const double origin = std::bit_cast<double>(c.origin), scale = std::bit_cast<double>(c.scale);
    int32_t result = 0;
    ASSERT_TRUE(soft::ScaledDifferenceToInteger(Single{c.value}, origin, scale, result)) << std::hex << c.value;
    EXPECT_EQ(result, c.result) << std::hex << c.value << " " << c.origin << " " << c.scale;
    ExpectAsOperations(Single{c.value}, origin, scale, result);
  }
}

// What the one pass leaves to the engine's operations.
TEST(ScaledDifferenceTest, DeclinesWhatItCannotWorkOut) {
  struct Case {
    uint32_t value;
    uint64_t origin, scale;
  };
  const Case cases[] = {
      {0x7FC00000, kWindowLeft, kColumnScale},               // a NaN
      {0x7F800000, kWindowLeft, kColumnScale},               // an infinity
      {0x00000001, kWindowLeft, kColumnScale},               // a subnormal
      {0x3F800000, 0x3FB999999999999A, kColumnScale},        // origin 0.1, more bits than a Single
      {0x3F800000, 0x0000000000000001, kColumnScale},        // a subnormal origin
      {0x3F800000, 0x47F0000000000000, kColumnScale},        // origin 2^128, beyond the Singles
      {0x3F800000, kWindowLeft, 0x0000000000000000},         // scale 0
      {0x3F800000, kWindowLeft, 0x7FF0000000000000},         // scale infinite
      {0x3F800000, kWindowLeft, 0x7FF8000000000000},         // scale NaN
      {0x3F800000, kWindowLeft, 0x0000000000000002},         // scale subnormal
      {0x4F000000, kWindowLeft, kColumnScale},               // 2^31 x 105.8: too large
      {0x3F800000, kWindowLeft, 0x41E0000000000000},         // 2.5 x 2^31: too large
      {0x53800000, 0x3FF0000000000000, 0x3EB0000000000000},  // 2^40 and 1: 40 exponents apart
  };
  for (const Case& c : cases) {
    int32_t result = 0;
    EXPECT_FALSE(soft::ScaledDifferenceToInteger(Single{c.value}, std::bit_cast<double>(c.origin),
                                                 std::bit_cast<double>(c.scale), result))
        << std::hex << c.value << " " << c.origin << " " << c.scale;
  }
  // 39 exponents apart is still exact.
  int32_t result = 0;
  ASSERT_TRUE(
      soft::ScaledDifferenceToInteger(Single{0x53000000}, 1.0, std::bit_cast<double>(0x3EB0000000000000), result));
  ExpectAsOperations(Single{0x53000000}, 1.0, std::bit_cast<double>(0x3EB0000000000000), result);
}

uint64_t Next(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Values and Single-valued origins of either sign within 2^-20 to 2^20, and
// scales that keep most products within the 32-bit range.
TEST(ScaledDifferenceTest, RandomOperandsAsOperations) {
  uint64_t state = 0x6A09E667F3BCC909;
  int worked = 0;
  for (int i = 0; i < 200000; ++i) {
    auto single = [&] {
      uint32_t exponent = 107 + static_cast<uint32_t>(Next(state) % 41);
      return static_cast<uint32_t>(Next(state) & 0x807FFFFF) | (exponent << 23);
    };
    const Single value{i % 16 == 0 ? 0u : single()};
    const double origin = std::bit_cast<float>(single());
    const uint64_t scaleExponent = 1023 - 20 + Next(state) % 30;
    const double scale = std::bit_cast<double>((Next(state) & 0x800FFFFFFFFFFFFF) | (scaleExponent << 52));
    int32_t result = 0;
    if (!soft::ScaledDifferenceToInteger(value, origin, scale, result)) continue;
    ++worked;
    ExpectAsOperations(value, origin, scale, result);
    if (HasFailure()) return;
  }
  EXPECT_GT(worked, 100000);
}

// The engine's operation keeps the axis taken apart while its origin and
// scale stay, takes it apart again when they change, and gives the bits of
// the operations for every value, those the one pass leaves to them too.
TEST(ScaledDifferenceTest, TheEngineKeepsTheAxisUntilItChanges) {
  const double axes[][2] = {
      {std::bit_cast<double>(kWindowLeft), std::bit_cast<double>(kColumnScale)},
      {std::bit_cast<double>(kWindowTop), std::bit_cast<double>(kRowScale)},
      {0.1, std::bit_cast<double>(kColumnScale)},  // an origin of more bits than a Single: the operations
  };
  SoftEngine::ScaledAxis axis;
  uint64_t state = 0x3C6EF372FE94F82B;
  for (int i = 0; i < 30000; ++i) {
    const double* chosen = axes[(i / 100) % 3];
    const Single value{static_cast<uint32_t>(Next(state) & 0x807FFFFF) |
                       ((120 + static_cast<uint32_t>(Next(state) % 9)) << 23)};
    SoftEngine::Reset();
    const int32_t result = SoftEngine::ScaledDifferenceToInteger(value, chosen[0], chosen[1], axis);
    EXPECT_EQ(SoftEngine::Faults() & kUnmaskedFaults, 0u);
    ExpectAsOperations(value, chosen[0], chosen[1], result);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace mirquand
