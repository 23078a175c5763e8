// The software engine's 128-bit integers: products, quotients and shifts
// against cases worked out by hand, against slow references that work a digit
// or a bit at a time, and, where the compiler has 128-bit integers, the
// portable forms against those.
#include <gtest/gtest.h>

#include <cstdint>

#include "numeric/soft/soft_wide.h"
#include "tests/numeric/operand_cases.h"

namespace mirquand {
namespace {

using soft::QuotientRemainder;
using soft::Wide;

constexpr uint64_t kAllOnes = ~uint64_t{0};

// Operands that reach the carries: all ones, single bits, runs of ones, small
// values, and random ones.
uint64_t Operand(test::Random& random) {
  // Draws 4 and 5 both fall to the default, so a third of the operands are plain random ones.
  // Below(1000) can give zero, so a caller that divides has to guard against it.
  switch (random.Below(6)) {
    case 0: return kAllOnes >> random.Below(64);
    case 1: return uint64_t{1} << random.Below(64);
    case 2: return kAllOnes << random.Below(64);
    case 3: return random.Below(1000);
    default: return random.Next();
  }
}

// The product in base 2^16, digit by digit.
Wide ReferenceProduct(uint64_t a, uint64_t b) {
  // Eight base 2^16 digits, lowest first: 0 to 3 make up the low word, 4 to 7 the high word.
  uint64_t digits[8] = {};
  for (int i = 0; i < 4; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      // This cannot overflow: a digit, a product of two digits and a carry come to at most 0xFFFF
      // + 0xFFFF x 0xFFFF + 0xFFFF = 0xFFFFFFFF, which also keeps the carry within 16 bits.
      uint64_t t = digits[i + j] + ((a >> (16 * i)) & 0xFFFF) * ((b >> (16 * j)) & 0xFFFF) + carry;
      digits[i + j] = t & 0xFFFF;
      carry = t >> 16;
    }
    // Earlier rows reached digit i + 3 at most, so this one is still zero and the row's last carry
    // fits it. Every digit thus stays below 2^16, and the ORs below cannot overlap.
    digits[i + 4] += carry;
  }
  Wide result{0, 0};
  for (int i = 0; i < 4; ++i) {
    result.low |= digits[i] << (16 * i);
    result.high |= digits[i + 4] << (16 * i);
  }
  return result;
}

// A right shift one bit at a time, each lost bit kept in bit 0.
Wide ReferenceShiftRightJamming(Wide value, uint32_t shift) {
  // A bit once lost stays in view: it goes back into bit 0, is lost again at the next step and
  // goes back again. 4 shifted by 3 goes 2, 1, then 0 with the lost 1 put back, which is 1. From
  // 128 places on, any nonzero value gives 1 and zero gives 0.
  for (uint32_t i = 0; i < shift; ++i) {
    uint64_t lost = value.low & 1;
    // Takes the high word's lowest bit, so it must come before the high word is shifted.
    value.low = (value.low >> 1) | (value.high << 63);
    value.high >>= 1;
    value.low |= lost;
  }
  return value;
}

// The value starts in the low word, so the result is what has crossed into the high one: nothing
// for a shift of 0, the top bit alone for 1, the whole value for 64; beyond that its top bits drop
// off.
uint64_t ReferenceHighWordShiftedLeft(uint64_t value, uint32_t shift) {
  Wide wide{0, value};
  for (uint32_t i = 0; i < shift; ++i) wide = {(wide.high << 1) | (wide.low >> 63), wide.low << 1};
  return wide.high;
}

TEST(SoftWide, ProductsWorkedOutByHand) {
  struct Case {
    uint64_t a, b;
    Wide product;
  };
  const Case cases[] = {
      {0, kAllOnes, {0, 0}},
      {1, kAllOnes, {0, kAllOnes}},
      {kAllOnes, kAllOnes, {0xFFFFFFFFFFFFFFFE, 1}},  // (2^64 - 1)^2 = 2^128 - 2^65 + 1
      {uint64_t{1} << 32, uint64_t{1} << 32, {1, 0}},
      {0xFFFFFFFF, 0xFFFFFFFF, {0, 0xFFFFFFFE00000001}},
      {uint64_t{1} << 63, 2, {1, 0}},
      {0x8000000000000001, 0x8000000000000001, {0x4000000000000001, 1}},  // 2^126 + 2^64 + 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soft::MultiplyWide(c.a, c.b), c.product) << std::hex << c.a << " x " << c.b;
    EXPECT_EQ(soft::MultiplyWidePortable(c.a, c.b), c.product) << std::hex << c.a << " x " << c.b;
  }
}

TEST(SoftWide, ProductsAgreeWithTheDigitByDigitOne) {
  test::Random random(11);
  for (int i = 0; i < 200000; ++i) {
    uint64_t a = Operand(random), b = Operand(random);
    Wide expected = ReferenceProduct(a, b);
    ASSERT_EQ(soft::MultiplyWidePortable(a, b), expected) << std::hex << a << " x " << b;
    ASSERT_EQ(soft::MultiplyWide(a, b), expected) << std::hex << a << " x " << b;
  }
}

TEST(SoftWide, QuotientsWorkedOutByHand) {
  struct Case {
    uint64_t high, low, divisor;
    QuotientRemainder expected;
  };
  // In each case the high word is below the divisor, which is what makes the quotient fit in 64
  // bits.
  const Case cases[] = {
      {0, 10, 3, {3, 1}},
      {1, 0, 2, {uint64_t{1} << 63, 0}},
      // (d - 1) x 2^64 + 2^64 - 1 = d x (2^64 - 1) + d - 1
      {0xFFFFFFFFFFFFFFFE, kAllOnes, kAllOnes, {kAllOnes, 0xFFFFFFFFFFFFFFFE}},
      {0x7FFFFFFFFFFFFFFF, kAllOnes, 0x8000000000000000, {kAllOnes, 0x7FFFFFFFFFFFFFFF}},
      {0, kAllOnes, 0x100000000, {0xFFFFFFFF, 0xFFFFFFFF}},
      // 2^127 = (2^63 + 1)(2^64 - 2) + 2
      {0x8000000000000000, 0, 0x8000000000000001, {0xFFFFFFFFFFFFFFFE, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soft::DivideWide(c.high, c.low, c.divisor), c.expected)
        << std::hex << c.high << ":" << c.low << " / " << c.divisor;
    EXPECT_EQ(soft::DivideWidePortable(c.high, c.low, c.divisor), c.expected)
        << std::hex << c.high << ":" << c.low << " / " << c.divisor;
  }
}

// Each quotient and remainder give the dividend back: quotient x divisor +
// remainder, with the remainder below the divisor; the machine's form and the
// portable one agree.
TEST(SoftWide, QuotientsGiveTheDividendBack) {
  test::Random random(7);
  for (int i = 0; i < 200000; ++i) {
    uint64_t divisor = Operand(random);
    if (i % 2) divisor |= 0x8000000000000000;  // as the engine divides, normalised
    if (divisor == 0) divisor = 1;
    // Reducing the high word modulo the divisor keeps the quotient within 64 bits; the divisor
    // must be made nonzero first.
    uint64_t high = Operand(random) % divisor, low = Operand(random);
    QuotientRemainder portable = soft::DivideWidePortable(high, low, divisor);
    Wide back = ReferenceProduct(portable.quotient, divisor);
    back.low += portable.remainder;
    // A sum that wrapped is smaller than what was added to it, so the comparison is the carry into
    // the high word.
    back.high += back.low < portable.remainder;
    ASSERT_EQ(back, (Wide{high, low})) << std::hex << high << ":" << low << " / " << divisor;
    // The equality above is not enough: 10 / 3 given as 2 remainder 4 would also give the dividend
    // back.
    ASSERT_LT(portable.remainder, divisor);
    ASSERT_EQ(soft::DivideWide(high, low, divisor), portable) << std::hex << high << ":" << low << " / " << divisor;
  }
}

TEST(SoftWide, ShiftsAgreeWithTheBitByBitOnes) {
  test::Random random(5);
  for (int i = 0; i < 20000; ++i) {
    Wide value{Operand(random), Operand(random)};
    // With an empty low word, shifts of up to 64 lose no set bit, so bit 0 must not be set by
    // mistake.
    if (i % 4 == 0) value.low = 0;
    // Counts up to 139 go past the full width, where only the kept bit can remain.
    uint32_t shift = random.Below(140);
    ASSERT_EQ(soft::ShiftRightJamming(value, shift), ReferenceShiftRightJamming(value, shift))
        << std::hex << value.high << ":" << value.low << " >> " << std::dec << shift;
    uint32_t left = random.Below(128);
    ASSERT_EQ(soft::HighWordShiftedLeft(value.low, left), ReferenceHighWordShiftedLeft(value.low, left))
        << std::hex << value.low << " << " << std::dec << left;
  }
}

TEST(SoftWide, MagnitudesOrderByExponentThenSignificand) {
  test::Random random(3);
  for (int i = 0; i < 100000; ++i) {
    // Exponents come from 0 to 3 or from 0x7FFC to 0x7FFF, few enough that equal ones are common
    // and the significands then decide.
    uint32_t exponentA = random.Below(4) + 0x7FFC * random.Below(2),
             exponentB = random.Below(4) + 0x7FFC * random.Below(2);
    // Every third round repeats the significand, so that full ties occur, for which the answer
    // must be false.
    uint64_t a = Operand(random), b = i % 3 ? Operand(random) : a;
    bool below = exponentA != exponentB ? exponentA < exponentB : a < b;
    ASSERT_EQ(soft::MagnitudeBelow(exponentA, a, exponentB, b), below)
        << std::hex << exponentA << ":" << a << " against " << exponentB << ":" << b;
    ASSERT_EQ(soft::MagnitudeBelowPortable(exponentA, a, exponentB, b), below)
        << std::hex << exponentA << ":" << a << " against " << exponentB << ":" << b;
  }
}

#if defined(__SIZEOF_INT128__)
// Where the compiler has 128-bit integers, the portable forms against them.
TEST(SoftWide, PortableFormsAgreeWithTheCompilersWideIntegers) {
  using Native = unsigned __int128;
  test::Random random(13);
  for (int i = 0; i < 200000; ++i) {
    uint64_t a = Operand(random), b = Operand(random);
    Native product = static_cast<Native>(a) * b;
    ASSERT_EQ(soft::MultiplyWidePortable(a, b),
              (Wide{static_cast<uint64_t>(product >> 64), static_cast<uint64_t>(product)}));
    // Even rounds set bit 0 and odd rounds the top bit, so the divisor is never zero.
    uint64_t divisor = b | (i % 2 ? 0x8000000000000000 : 1), high = a % divisor, low = Operand(random);
    Native dividend = (static_cast<Native>(high) << 64) | low;
    ASSERT_EQ(
        soft::DivideWidePortable(high, low, divisor),
        (QuotientRemainder{static_cast<uint64_t>(dividend / divisor), static_cast<uint64_t>(dividend % divisor)}));
    // From 1 to 127, since a shift of 0 would make the left shift below one by 128, which is
    // undefined.
    uint32_t shift = random.Below(127) + 1;
    Native wide = (static_cast<Native>(a) << 64) | low;
    // The left shift keeps just the bits that the right shift loses, and any of them sets bit 0:
    // 20 shifted by 3 is 2 with a 4 lost, so 3.
    Native shifted = (wide >> shift) | ((wide << (128 - shift)) != 0);
    ASSERT_EQ(soft::ShiftRightJamming({a, low}, shift),
              (Wide{static_cast<uint64_t>(shifted >> 64), static_cast<uint64_t>(shifted)}));
  }
}
#endif

}  // namespace
}  // namespace mirquand
