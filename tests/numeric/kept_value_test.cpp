// A value kept in memory between uses (Keep) comes back (Recall) with the
// same bits and no flag raised, on each engine: values whose significand the
// x87 keeps as a pair of doubles, at both ends of the exponents where it
// does, and those that it keeps whole.
#include <gtest/gtest.h>

#include <cstdint>

#include "numeric/soft/engine_soft.h"
#include "tests/numeric/extended_bits.h"
#if MIRQUAND_HAVE_X87
#include "numeric/x87/engine_x87.h"
#endif

namespace mirquand {
namespace {

using test::Hex;

// The status-word bits of all six faults, masked ones too.
constexpr unsigned kEveryFault = 0x3F;

const Extended kValues[] = {
    {0x8000000000000000, 0x3FFF},         // 1
    {0x8000000000000000, 0xBFFF},         // -1
    {0xC90FDAA22168C235, 0x3FFE},         // pi/4, every bit of the significand in use
    {0xFFFFFFFFFFFFFFFF, 0x3FFF},         // all ones
    {0x80000000000007FF, 0x4005},         // only the low eleven bits below the leading one
    {0xFFFFFFFFFFFFF800, 0xC005},         // only the top 53 bits
    {0xAAAAAAAAAAAAAAAB, 0x3FFF - 959},   // the smallest exponent kept as a pair
    {0xAAAAAAAAAAAAAAAB, 0x3FFF - 960},   // one below: kept whole
    {0xAAAAAAAAAAAAAAAB, 0x3FFF + 1023},  // the largest kept as a pair
    {0xAAAAAAAAAAAAAAAB, 0x3FFF + 1024},  // one above: kept whole
    {0xFFFFFFFFFFFFFFFF, 0x7FFE},         // the largest finite
    {0x0000000000000001, 0x0000},         // the smallest subnormal
    {0, 0x0000},                          // +0
    {0, 0x8000},                          // -0
    {0x8000000000000000, 0x7FFF},         // +inf
    {0xC000000000000000, 0xFFFF},         // the default NaN
    {0xA000000000000000, 0x7FFF},         // a signalling NaN, kept as it is
};

template <class E>
void ExpectKeptExactly() {
  E::Reset();
  for (const Extended& x : kValues) {
    const typename E::Kept kept = E::Keep(E::Load(x));
    E::ClearFaults();
    typename E::Value recalled = E::Recall(kept);
    E::Settle(recalled);
    const unsigned faults = E::Faults() & kEveryFault;
    EXPECT_EQ(Hex(E::Store(recalled)), Hex(x));
    if ((x.signExponent & 0x7FFF) != 0) {  // a subnormal may be noted as one
      EXPECT_EQ(faults, 0u) << Hex(x);
    }
    EXPECT_EQ(faults & kUnmaskedFaults, 0u) << Hex(x);
  }
  E::Reset();
}

TEST(KeptValue, SoftwareEngine) { ExpectKeptExactly<SoftEngine>(); }

#if MIRQUAND_HAVE_X87
TEST(KeptValue, X87Engine) { ExpectKeptExactly<X87Engine>(); }

// The pair is used where it holds the value, and only there.
TEST(KeptValue, X87KeepsAPairWithinTheDoubleRange) {
  EXPECT_TRUE(X87Engine::Keep(X87Engine::Load(kValues[0])).split);
  EXPECT_TRUE(X87Engine::Keep(X87Engine::Load(kValues[6])).split);
  EXPECT_FALSE(X87Engine::Keep(X87Engine::Load(kValues[7])).split);
  EXPECT_TRUE(X87Engine::Keep(X87Engine::Load(kValues[8])).split);
  EXPECT_FALSE(X87Engine::Keep(X87Engine::Load(kValues[9])).split);
  EXPECT_FALSE(X87Engine::Keep(X87Engine::Load(kValues[14])).split);
}
#endif

}  // namespace
}  // namespace mirquand
