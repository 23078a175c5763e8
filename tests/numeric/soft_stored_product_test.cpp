// The software engine's product stored to a Single against Multiply and
// ToSingle one after another on each engine (the x87 where it is built): the
// walk's products, products beside the middle between two Singles, the ends
// of the Single range, the special operands, and random operands. In
// WebAssembly the product is mostly formed in doubles, which these cases
// check against the engine's exact product; elsewhere they check the
// software engine's operations against the x87's.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "numeric/soft/engine_soft.h"
#if MIRQUAND_HAVE_X87
#include "numeric/x87/engine_x87.h"
#endif

namespace mirquand {
namespace {

struct Stored {
  uint32_t bits;
  unsigned faults;
};

template <class E>
Stored ByOperations(Extended a, Extended b) {
  E::Reset();
  const uint32_t bits = E::ToSingle(E::Multiply(E::Load(a), E::Load(b))).bits;
  Stored out{bits, E::Faults() & kUnmaskedFaults};
  E::Reset();
  return out;
}

// The one step where the build has it (WebAssembly), else the operations.
template <class E>
Single StoredProduct(Extended a, Extended b) {
  if constexpr (requires { E::StoredProduct(a, b); })
    return E::StoredProduct(a, b);
  else
    return E::ToSingle(E::Multiply(a, b));
}

void ExpectAsOperations(Extended a, Extended b) {
  SoftEngine::Reset();
  const uint32_t bits = StoredProduct<SoftEngine>(a, b).bits;
  const unsigned faults = SoftEngine::Faults() & kUnmaskedFaults;
  SoftEngine::Reset();
  const Stored soft = ByOperations<SoftEngine>(a, b);
  EXPECT_EQ(bits, soft.bits) << std::hex << a.significand << ":" << a.signExponent << " x " << b.significand << ":"
                             << b.signExponent;
  EXPECT_EQ(faults, soft.faults);
#if MIRQUAND_HAVE_X87
  const Stored x87 = ByOperations<X87Engine>(a, b);
  EXPECT_EQ(bits, x87.bits) << std::hex << a.significand << ":" << a.signExponent << " x " << b.significand << ":"
                            << b.signExponent;
  EXPECT_EQ(faults, x87.faults);
#endif
}

uint64_t Next(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

constexpr uint16_t kOne = 0x3FFF;  // the biased exponent of 1

// Products beside the middle between two Singles: the middle M (24 random
// bits and the half unit below them) moved by a few units of the 64-bit
// significand, times factors 1 + k x 2^-63 and 1 - k x 2^-64, some below
// the doubles' precision and some at it. M + 1 times 1 - 2^-64, for one, is
// above M, but the doubles' product of M and 1 - 2^-53 falls below it.
TEST(StoredProductTest, BesideTheMiddleOfTwoSingles) {
  std::vector<Extended> factors;
  for (uint64_t k : {0, 1, 2, 3, 40, 2047, 2048, 2049, 4096, 6144, 12288}) {
    factors.push_back({kIntegerBit | k, kOne});                        // 1 + k x 2^-63
    if (k > 0) factors.push_back({~uint64_t{0} - (k - 1), kOne - 1});  // 1 - k x 2^-64
  }
  uint64_t state = 0x243F6A8885A308D3;
  for (int i = 0; i < 2000; ++i) {
    const uint64_t middle = ((Next(state) | kIntegerBit) & ~((uint64_t{1} << 40) - 1)) | (uint64_t{1} << 39);
    const uint16_t sign = (i & 1) ? 0x8000 : 0;
    for (int j = -3; j <= 3; ++j) {
      const Extended a{middle + static_cast<uint64_t>(j), static_cast<uint16_t>(sign | (kOne - 10 + i % 20))};
      for (Extended b : factors) {
        ExpectAsOperations(a, b);
        ExpectAsOperations(b, a);
      }
    }
    if (HasFailure()) return;
  }
}

// Products at the ends of the Single range: rounding to the largest Single
// and to infinity, to the smallest normal and below it.
TEST(StoredProductTest, EndsOfTheSingleRange) {
  const uint64_t significands[] = {kIntegerBit,        0xFFFFFF7FFFFFFFFF, 0xFFFFFF8000000000,
                                   0xFFFFFFFFFFFFFFFF, 0x8000008000000000, 0xC000000000000001};
  for (uint64_t x : significands) {
    for (int e = -130; e <= -122; ++e) ExpectAsOperations({x, static_cast<uint16_t>(kOne + e)}, {kIntegerBit, kOne});
    for (int e = 124; e <= 130; ++e) ExpectAsOperations({x, static_cast<uint16_t>(kOne + e)}, {x, kOne});
    for (int e = -1100; e <= -1000; e += 20)  // beyond the doubles' range, into the Singles' by the other operand
      ExpectAsOperations({x, static_cast<uint16_t>(kOne + e)}, {x, static_cast<uint16_t>(kOne - e - 3)});
  }
}

// Zeros, subnormals, infinities, NaNs and an unsupported encoding.
TEST(StoredProductTest, SpecialOperands) {
  const std::vector<Extended> operands = {
      {0, 0},
      {0, 0x8000},
      {1, 0},
      {kIntegerBit, 0x7FFF},
      {kIntegerBit | 1, 0x7FFF},
      {1, 0x3FFF},
      {kIntegerBit, kOne},
      {kIntegerBit | 0x4000000000000000, 0xFFFF},
  };
  for (Extended a : operands)
    for (Extended b : operands) ExpectAsOperations(a, b);
}

// The walk's kind of operands (values around 1 and e^±2) and operands across
// a wide range of exponents.
TEST(StoredProductTest, RandomOperands) {
  uint64_t state = 0x6A09E667F3BCC909;
  for (int i = 0; i < 300000; ++i) {
    const int spread = i % 2 == 0 ? 8 : 300;
    auto value = [&] {
      const uint16_t sign = (Next(state) & 1) ? 0x8000 : 0;
      const int exponent = kOne - spread / 2 + static_cast<int>(Next(state) % spread);
      return Extended{Next(state) | kIntegerBit, static_cast<uint16_t>(sign | exponent)};
    };
    ExpectAsOperations(value(), value());
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace mirquand
