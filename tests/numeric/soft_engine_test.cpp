// The software engine on its own, for machines without an x87 to compare
// against: rounding, gradual underflow, overflow, the NaN rules and the
// non-canonical encodings, with expected values worked out by hand or
// observed on x87 hardware.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <string>

#include "numeric/soft/engine_soft.h"
#include "tests/numeric/extended_bits.h"
#include "tests/numeric/operand_cases.h"

namespace mirquand {
namespace {

using E = SoftEngine;
using test::Bits;
using test::Hex;

// Bits takes the sign and biased exponent first, then the significand with its integer bit written
// out. With a bias of 0x3FFF and the binary point after the top bit, this is 1.0 x 2^0.
const Extended kOne = Bits(0x3FFF, 0x8000000000000000);
const Extended kTwo = Bits(0x4000, 0x8000000000000000);
const Extended kHalf = Bits(0x3FFE, 0x8000000000000000);
const Extended kThreeQuarters = Bits(0x3FFE, 0xC000000000000000);
// Exponent 0 is scaled like exponent 1, so the lowest significand bit weighs 2^(1 - 16383 - 63).
const Extended kSmallest = Bits(0x0000, 1);  // 2^-16445
const Extended kLargest = Bits(0x7FFE, 0xFFFFFFFFFFFFFFFF);
const Extended kInfinity = Bits(0x7FFF, 0x8000000000000000);
// The negative quiet NaN with an empty payload, expected where an invalid operation has no NaN to
// pass on or where an operand is an unsupported encoding.
const Extended kIndefinite = Bits(0xFFFF, 0xC000000000000000);

struct Expect {
  Extended value;
  // Compared for equality after masking, so 0 asserts that no unmasked fault was raised, and a
  // listed fault must be the only one.
  unsigned faults;
};

// The operation runs while the arguments are evaluated, so its faults are already pending on
// entry. Comparing the Hex forms rather than numbers lets a NaN match itself and distinguishes -0
// from +0.
void Check(const char* name, Extended actual, Expect expected) {
  EXPECT_EQ(Hex(actual), Hex(expected.value)) << name;
  EXPECT_EQ(E::Faults() & kUnmaskedFaults, expected.faults) << name;
  // Keeps this operation's faults out of the next check.
  E::ClearFaults();
}

TEST(SoftEngine, RoundsToNearestEven) {
  E::Reset();
  // 2^-64: units in [1, 2) are 2^-63 apart, so adding this lands exactly on a tie.
  const Extended halfUnit = Bits(0x3FFF - 64, 0x8000000000000000);
  Check("1 + half a unit", E::Add(kOne, halfUnit), {kOne, 0});
  Check("odd + half a unit", E::Add(Bits(0x3FFF, 0x8000000000000001), halfUnit), {Bits(0x3FFF, 0x8000000000000002), 0});
  // All ones is odd, so the tie rounds up and carries out of the significand, which must raise the
  // exponent.
  Check("just below 2 + half a unit", E::Add(Bits(0x3FFF, 0xFFFFFFFFFFFFFFFF), halfUnit), {kTwo, 0});
  // Below 1 the unit shrinks to 2^-64, so the tie needs 2^-65. It lies between all ones (odd) and
  // 1 (even).
  Check("1 - half the unit below 1", E::Subtract(kOne, Bits(0x3FFF - 65, 0x8000000000000000)), {kOne, 0});
  // The bits past the 64th continue 1010..., more than half a unit, so the final A rounds up to B.
  Check("1 / 3", E::Divide(kOne, E::FromInteger(3)), {Bits(0x3FFD, 0xAAAAAAAAAAAAAAAB), 0});
  Check("2 / 3", E::Divide(kTwo, E::FromInteger(3)), {Bits(0x3FFE, 0xAAAAAAAAAAAAAAAB), 0});
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1: the kept half is 2^64 - 2, the rest only 1.
  Check("all ones squared", E::Multiply(Bits(0x3FFF, ~uint64_t{0}), Bits(0x3FFF, ~uint64_t{0})),
        {Bits(0x4000, 0xFFFFFFFFFFFFFFFE), 0});
}

TEST(SoftEngine, UnderflowsGradually) {
  E::Reset();
  // Subnormal results count in units of 2^-16445: half a unit ties to 0, three quarters rounds to
  // 1, and one and a half ties to 2.
  Check("smallest x 1/2 (tie to 0)", E::Multiply(kSmallest, kHalf), {Bits(0x0000, 0), 0});
  Check("smallest x 3/4", E::Multiply(kSmallest, kThreeQuarters), {kSmallest, 0});
  Check("3 smallest x 1/2 (tie to 2)", E::Multiply(Bits(0x0000, 3), kHalf), {Bits(0x0000, 2), 0});
  Check("-smallest / 2^70", E::Divide(Bits(0x8000, 1), Bits(0x3FFF + 70, 0x8000000000000000)), {Bits(0x8000, 0), 0});
  // Exponents 0 and 1 share the same unit, so this is 2^63 - 1 units, with the integer bit clear
  // and therefore exponent 0.
  Check("smallest normal - smallest", E::Subtract(Bits(0x0001, 0x8000000000000000), kSmallest),
        {Bits(0x0000, 0x7FFFFFFFFFFFFFFF), 0});
  // 2^62 + 2^62 units sets the integer bit, and the canonical encoding then needs exponent 1
  // although the scale is unchanged.
  Check("subnormals up to the smallest normal",
        E::Add(Bits(0x0000, 0x4000000000000000), Bits(0x0000, 0x4000000000000000)),
        {Bits(0x0001, 0x8000000000000000), 0});
  // 0xC000000000000000 is 3 x 2^62 units. Divided by 2^63 that is 1.5, which ties to the even 2.
  Check("scale into the subnormals", E::Scale(Bits(0x0001, 0xC000000000000000), -63), {Bits(0x0000, 2), 0});
  Check("Single subnormal widened", E::FromSingle(Single{1}), {Bits(0x3FFF - 149, 0x8000000000000000), 0});
  EXPECT_EQ(E::ToSingle(Bits(0x3FFF - 150, 0x8000000000000000)).bits, 0u) << "half the smallest Single";
  EXPECT_EQ(E::ToSingle(Bits(0x3FFF - 150, 0x8000000000000001)).bits, 1u) << "just above half";
  // Covers the two narrowings above, since Check clears the faults after each of its own
  // operations. Both lose bits, yet neither leaves a fault.
  EXPECT_EQ(E::Faults(), 0u);
}

TEST(SoftEngine, OverflowsToInfinity) {
  E::Reset();
  Check("largest x 2", E::Multiply(kLargest, kTwo), {kInfinity, kOverflowFault});
  // The largest significand is odd, so the tie rounds up and the carry moves the exponent from
  // 0x7FFE to 0x7FFF.
  Check("largest + half a unit rounds up", E::Add(kLargest, Bits(0x7FFE - 64, 0x8000000000000000)),
        {kInfinity, kOverflowFault});
  // The extreme counts test exponent arithmetic: 0x3FFF + INT_MAX does not fit in an int.
  Check("scale by INT_MAX", E::Scale(kOne, INT_MAX), {kInfinity, kOverflowFault});
  Check("scale by INT_MIN", E::Scale(kOne, INT_MIN), {Bits(0x0000, 0), 0});
  // Halfway between the largest Single and 2^128: ties to the even 2^128.
  EXPECT_EQ(E::ToSingle(Bits(0x407E, 0xFFFFFF8000000000)).bits, 0x7F800000u);
  EXPECT_EQ(E::Faults(), kOverflowFault);
  E::ClearFaults();
  // One extended unit below the halfway point, so it rounds down to the largest Single and raises
  // no overflow.
  EXPECT_EQ(E::ToSingle(Bits(0x407E, 0xFFFFFF7FFFFFFFFF)).bits, 0x7F7FFFFFu);
  EXPECT_EQ(E::Faults(), 0u);
}

// The x87's NaN rules, as the hardware shows them.
TEST(SoftEngine, FollowsTheX87NaNRules) {
  E::Reset();
  // Bit 62 of the significand marks a NaN as quiet. The pairs differ in both sign and payload, so
  // the expected value shows which operand was chosen.
  const Extended quietA = Bits(0x7FFF, 0xC000000000000001), quietB = Bits(0xFFFF, 0xC000000000000002);
  const Extended signallingA = Bits(0x7FFF, 0x8000000000000001), signallingB = Bits(0xFFFF, 0x8000000000000002);
  Check("larger significand wins", E::Add(quietA, quietB), {quietB, 0});
  Check("either order", E::Multiply(quietB, quietA), {quietB, 0});
  Check("tie: the positive one", E::Divide(Bits(0xFFFF, 0xC000000000000001), quietA), {quietA, 0});
  // The chosen NaN gains the quiet bit, 0x8000000000000002 becoming 0xC000000000000002, and keeps
  // its own sign although it is the subtrahend.
  Check("two signalling: larger, quietened", E::Subtract(signallingA, signallingB),
        {Bits(0xFFFF, 0xC000000000000002), kInvalidFault});
  // The signalling operand raises the invalid fault even though the quiet one supplies the result.
  Check("quiet beats signalling", E::Add(signallingB, quietA), {quietA, kInvalidFault});
  Check("signalling with a number", E::Multiply(kOne, signallingA), {Bits(0x7FFF, 0xC000000000000001), kInvalidFault});
  Check("subtracting a NaN keeps its sign", E::Subtract(kOne, quietB), {quietB, 0});
  Check("inf - inf", E::Subtract(kInfinity, kInfinity), {kIndefinite, kInvalidFault});
  Check("0 x inf", E::Multiply(Bits(0x8000, 0), kInfinity), {kIndefinite, kInvalidFault});
  Check("0 / 0", E::Divide(Bits(0, 0), Bits(0x8000, 0)), {kIndefinite, kInvalidFault});
  // A finite non-zero dividend gives a signed infinity and the zero-divide fault, unlike 0 / 0
  // above, which is invalid.
  Check("-1 / 0", E::Divide(Bits(0xBFFF, 0x8000000000000000), Bits(0, 0)),
        {Bits(0xFFFF, 0x8000000000000000), kZeroDivideFault});
  // The Single's 24-bit significand 0x800001 moves up 40 bits to 0x8000010000000000, then the
  // quiet bit is added.
  Check("Single signalling NaN widened", E::FromSingle(Single{0xFF800001}),
        {Bits(0xFFFF, 0xC000010000000000), kInvalidFault});
  // Narrowing drops the low 40 significand bits and with them the whole payload. The quiet bit
  // keeps the result from reading as the infinity 0x7F800000.
  EXPECT_EQ(E::ToSingle(Bits(0x7FFF, 0x8000000000000FFF)).bits, 0x7FC00000u) << "payload below the Single's";
  EXPECT_EQ(E::Faults(), kInvalidFault);
  E::ClearFaults();
  EXPECT_EQ(E::ToInteger(quietA), INT_MIN);
  EXPECT_EQ(E::Faults(), kInvalidFault);
  E::ClearFaults();
  // Compare raises the invalid fault for a quiet NaN too, where the arithmetic above passes one
  // through silently.
  EXPECT_EQ(E::Compare(quietA, quietA), Ordering::Unordered);
  EXPECT_EQ(E::Faults(), kInvalidFault);
  E::ClearFaults();
}

// The encodings that are not canonical, as the x87 hardware reads them: an
// unsupported one (integer bit clear under a non-zero exponent) is an invalid
// operand whatever the other one, a pseudo-denormal is the value with exponent 1.
TEST(SoftEngine, ReadsNonCanonicalEncodingsAsTheX87Does) {
  E::Reset();
  const Extended unnormal = Bits(0x3FFF, 0x4000000000000000);
  const Extended pseudoZero = Bits(0x3FFF, 0);
  const Extended pseudoInfinity = Bits(0x7FFF, 0);
  const Extended pseudoNaN = Bits(0x7FFF, 0x4000000000000000);
  const Extended pseudoDenormal = Bits(0x0000, 0x8000000000000005);
  const Extended quietNaN = Bits(0x7FFF, 0xC000000000000001);
  Check("1 / unnormal", E::Divide(kOne, unnormal), {kIndefinite, kInvalidFault});
  Check("unnormal / unnormal", E::Divide(unnormal, unnormal), {kIndefinite, kInvalidFault});
  // An unsupported operand takes precedence over NaN propagation: the result is the indefinite,
  // not quietNaN.
  Check("unnormal + quiet NaN", E::Add(unnormal, quietNaN), {kIndefinite, kInvalidFault});
  Check("pseudo-zero x 0", E::Multiply(pseudoZero, Bits(0, 0)), {kIndefinite, kInvalidFault});
  Check("pseudo-infinity - 1", E::Subtract(pseudoInfinity, kOne), {kIndefinite, kInvalidFault});
  Check("pseudo-NaN x 1", E::Multiply(pseudoNaN, kOne), {kIndefinite, kInvalidFault});
  Check("scale an unnormal", E::Scale(unnormal, 3), {kIndefinite, kInvalidFault});
  Check("round a pseudo-NaN", E::RoundToIntegral(pseudoNaN), {kIndefinite, kInvalidFault});
  // Negate only flips the sign bit, so even an unsupported encoding passes through without a
  // fault.
  Check("negate an unnormal", E::Negate(unnormal), {Bits(0xBFFF, 0x4000000000000000), 0});
  // The value is unchanged, but the result comes back in canonical form with exponent 1.
  Check("pseudo-denormal + 0", E::Add(pseudoDenormal, Bits(0, 0)), {Bits(0x0001, 0x8000000000000005), 0});
  Check("0 - pseudo-denormal", E::Subtract(Bits(0, 0), pseudoDenormal), {Bits(0x8001, 0x8000000000000005), 0});
  Check("pseudo-denormal + its value", E::Add(pseudoDenormal, Bits(0x0001, 0x8000000000000005)),
        {Bits(0x0002, 0x8000000000000005), 0});
  Check("pseudo-denormal x 1", E::Multiply(pseudoDenormal, kOne), {Bits(0x0001, 0x8000000000000005), 0});
  // The dividend is 2^63 + 5 units of the divisor, so the quotient is that integer, with exponent
  // 0x3FFF + 63 = 0x403E.
  Check("pseudo-denormal / smallest", E::Divide(pseudoDenormal, kSmallest), {Bits(0x403E, 0x8000000000000005), 0});
  Check("pseudo-denormal / 0", E::Divide(pseudoDenormal, Bits(0, 0)), {kInfinity, kZeroDivideFault});
  Check("pseudo-denormal + quiet NaN", E::Add(pseudoDenormal, quietNaN), {quietNaN, 0});
  // Scaling counts from the effective exponent 1, giving 4 rather than 3.
  Check("scale a pseudo-denormal", E::Scale(pseudoDenormal, 3), {Bits(0x0004, 0x8000000000000005), 0});
  Check("round a pseudo-denormal", E::RoundToIntegral(pseudoDenormal), {Bits(0, 0), 0});
  EXPECT_EQ(E::Compare(pseudoDenormal, Bits(0x0001, 0x8000000000000005)), Ordering::Equal);
  // Both operands have the same scale despite exponents 0 and 1, so the significands decide the
  // order.
  EXPECT_EQ(E::Compare(Bits(0x0000, 0x8000000000000000), Bits(0x0001, 0x8000000000000005)), Ordering::Less);
  EXPECT_EQ(E::Faults(), 0u);
  EXPECT_EQ(E::Compare(unnormal, unnormal), Ordering::Unordered);
  EXPECT_EQ(E::Faults(), kInvalidFault);
  E::ClearFaults();
  // The indefinite in Single form; the double below has the same sign and quiet bit.
  EXPECT_EQ(E::ToSingle(unnormal).bits, 0xFFC00000u);
  EXPECT_EQ(E::Faults(), kInvalidFault);
  E::ClearFaults();
  EXPECT_EQ(std::bit_cast<uint64_t>(E::ToDouble(pseudoZero)), 0xFFF8000000000000u);
  EXPECT_EQ(E::Faults(), kInvalidFault);
  E::ClearFaults();
  EXPECT_EQ(E::ToInteger(pseudoNaN), INT_MIN);
  EXPECT_EQ(E::Faults(), kInvalidFault);
  E::ClearFaults();
  EXPECT_EQ(E::ToSingle(pseudoDenormal).bits, 0u);
  EXPECT_EQ(E::ToInteger(pseudoDenormal), 0);
  EXPECT_EQ(E::Faults(), 0u);
}

TEST(SoftEngine, SignsOfZeroResults) {
  E::Reset();
  const Extended minusZero = Bits(0x8000, 0);
  // An exact cancellation gives +0 when rounding to nearest.
  Check("x - x", E::Subtract(kOne, kOne), {Bits(0, 0), 0});
  Check("-0 + -0", E::Add(minusZero, minusZero), {minusZero, 0});
  // Subtracting +0 acts as adding -0, so the zero signs agree and the result stays negative.
  Check("-0 - 0", E::Subtract(minusZero, Bits(0, 0)), {minusZero, 0});
  Check("-0 x 1", E::Multiply(minusZero, kOne), {minusZero, 0});
  Check("round -0.3", E::RoundToIntegral(Bits(0xBFFD, 0x9999999999999999)), {minusZero, 0});
  // -0.5 ties to the even 0 and keeps the operand's sign; 2.5 below ties to 2.
  Check("round -0.5", E::RoundToIntegral(Bits(0xBFFE, 0x8000000000000000)), {minusZero, 0});
  Check("round 2.5", E::RoundToIntegral(Bits(0x4000, 0xA000000000000000)), {kTwo, 0});
}

}  // namespace
}  // namespace mirquand
