// The software engine's one-pass sum of two Singles stored to a Single
// against the host's IEEE single addition (the exact sum rounded once to
// nearest even) and against FromSingle, Add and ToSingle one after another on
// each engine: every step of the grid sequence, worked cases, the operands it
// leaves to the engine, and random operands.
#include "numeric/soft/combined/soft_single_sum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "numeric/soft/engine_soft.h"
#if MIRQUAND_HAVE_X87
#include "numeric/x87/engine_x87.h"
#endif

namespace mirquand {
namespace {

template <class E>
uint32_t ByOperations(Single a, Single b, unsigned& faults) {
  E::Reset();
  uint32_t bits = E::ToSingle(E::Add(E::FromSingle(a), E::FromSingle(b))).bits;
  faults = E::Faults() & kUnmaskedFaults;
  E::Reset();
  return bits;
}

// The host's float addition, which rounds the exact sum once.
uint32_t HostSum(uint32_t a, uint32_t b) {
  volatile float x = std::bit_cast<float>(a), y = std::bit_cast<float>(b);
  return std::bit_cast<uint32_t>(static_cast<float>(x + y));
}

void ExpectSum(uint32_t a, uint32_t b) {
  Single sum;
  ASSERT_TRUE(soft::SumOfSingles(Single{a}, Single{b}, sum)) << std::hex << a << " + " << b;
  EXPECT_EQ(sum.bits, HostSum(a, b)) << std::hex << a << " + " << b;
  unsigned faults = 0;
  EXPECT_EQ(sum.bits, ByOperations<SoftEngine>(Single{a}, Single{b}, faults)) << std::hex << a << " + " << b;
  EXPECT_EQ(faults, 0u);
#if MIRQUAND_HAVE_X87
  EXPECT_EQ(sum.bits, ByOperations<X87Engine>(Single{a}, Single{b}, faults)) << std::hex << a << " + " << b;
  EXPECT_EQ(faults, 0u);
#endif
}

// s(0) = -3.16, s(k+1) = s(k) + 0.01851: through zero, with three ties.
TEST(SingleSumTest, GridSequence) {
  uint32_t s = 0xC04A3D71;
  for (int k = 0; k < 344; ++k) {
    ExpectSum(s, 0x3C97A249);
    s = HostSum(s, 0x3C97A249);
  }
}

TEST(SingleSumTest, WorkedCases) {
  const uint32_t cases[][2] = {
      {0x3F800000, 0x3F800000},  // 1 + 1: the next binade
      {0x3F800000, 0xBF800000},  // 1 - 1 = +0
      {0xBF800000, 0x3F800000},  // -1 + 1 = +0
      {0x3F800001, 0xBF800000},  // cancellation to 2^-23
      {0x4B800000, 0x3F800000},  // 2^24 + 1: a tie, to even
      {0x4B800001, 0x3F800000},  // 2^24 + 2 + 1: a tie, to even upwards
      {0x3FFFFFFF, 0x33800000},  // just below 2 plus a quarter of its last place: stays
      {0x3FFFFFFF, 0x34000000},  // just below 2 plus half its last place: a tie, carries to 2
      {0x7F7FFFFF, 0xF3800000},  // the largest finite less its last place
      {0x00800000, 0x00800000},  // the smallest normal doubled
      {0x53800000, 0x40000000},  // 2^40 + 2: 39 exponents apart
      {0xC04A3D71, 0x404A3D71},  // -3.16 + 3.16
  };
  for (const auto& c : cases) ExpectSum(c[0], c[1]);
}

TEST(SingleSumTest, DeclinesWhatItCannotWorkOut) {
  const uint32_t cases[][2] = {
      {0x7F7FFFFF, 0x7F7FFFFF},  // overflows
      {0x7F7FFFFF, 0x73800000},  // the largest finite plus its last place: overflows
      {0x7F7FFFFF, 0x73000000},  // plus half its last place: a tie, to even, overflows
      {0x00800001, 0x80800000},  // 2^-149: a subnormal
      {0x00000000, 0x3F800000},  // zero
      {0x00000001, 0x3F800000},  // a subnormal
      {0x7F800000, 0x3F800000},  // an infinity
      {0x7FC00000, 0x3F800000},  // a NaN
      {0x3F800000, 0x7FA00000},  // a signalling NaN
      {0x53800000, 0x3F800000},  // 2^40 + 1: 40 exponents apart
  };
  for (const auto& c : cases) {
    Single sum;
    EXPECT_FALSE(soft::SumOfSingles(Single{c[0]}, Single{c[1]}, sum)) << std::hex << c[0] << " + " << c[1];
  }
}

uint64_t Next(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Either sign, exponents up to 45 apart, short fractions for ties and
// cancellations now and then.
TEST(SingleSumTest, RandomOperands) {
  uint64_t state = 0xBB67AE8584CAA73B;
  int worked = 0;
  for (int i = 0; i < 300000; ++i) {
    uint32_t exponent = 1 + static_cast<uint32_t>(Next(state) % 254);
    uint32_t distance = static_cast<uint32_t>(Next(state) % 46);
    uint32_t mask = i % 4 == 0 ? 0x80700000 : 0x807FFFFF;
    uint32_t a = (static_cast<uint32_t>(Next(state)) & mask) | (exponent << 23);
    uint32_t other = exponent > distance ? exponent - distance : 1;
    uint32_t b = (static_cast<uint32_t>(Next(state)) & mask) | (other << 23);
    if (i % 2) std::swap(a, b);
    Single sum;
    if (!soft::SumOfSingles(Single{a}, Single{b}, sum)) continue;
    ++worked;
    ExpectSum(a, b);
    if (HasFailure()) return;
  }
  EXPECT_GT(worked, 200000);
}

}  // namespace
}  // namespace mirquand
