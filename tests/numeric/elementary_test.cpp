// Sine, Cosine and Power by class of argument, their errors and edge cases,
// on each engine; the settings and fault flags around a call; and the checked
// API that raises the errors. Expected values are exact and worked out by
// hand (powers of two, the class tables).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "built_engines.h"
#include "numeric/elementary/elementary.h"
#include "numeric/numeric.h"
#include "tests/numeric/engine_fixture.h"
#include "tests/numeric/extended_bits.h"

namespace mirquand {
namespace {

using test::Bits;
using test::Hex;
using test::kBias;
using test::kLead;
using test::Negated;

constexpr Extended Power2(int n, bool negative = false) {
  return Bits(static_cast<uint16_t>((negative ? 0x8000 : 0) | (kBias + n)), kLead);
}

constexpr Extended kZero = Bits(0, 0);
constexpr Extended kMinusZero = Bits(0x8000, 0);
constexpr Extended kOne = Power2(0);
constexpr Extended kTwo = Power2(1);
constexpr Extended kThree = Bits(kBias + 1, 0xC000000000000000);
constexpr Extended kHalf = Power2(-1);
constexpr Extended kThreeQuarters = Bits(kBias - 1, 0xC000000000000000);
constexpr Extended kSubnormal = Bits(0, 1);
constexpr Extended kPseudoDenormal = Bits(0, kLead | 5);
constexpr Extended kInfinity = Bits(0x7FFF, kLead);
constexpr Extended kQuietNaN = Bits(0x7FFF, 0xC000000000000000);
constexpr Extended kSignallingNaN = Bits(0x7FFF, kLead | 1);
constexpr Extended kUnnormal = Bits(kBias, 0x4000000000000000);
constexpr Extended kTwoPow31 = Power2(31);
constexpr Extended kAboveTwoPow31 = Bits(kBias + 31, kLead | 1);
constexpr Extended kThreeE9 = Bits(kBias + 31, 0xB2D05E0000000000);  // 3.0E9
constexpr Extended kTwoE9 = Bits(kBias + 30, 0xEE6B280000000000);    // 2.0E9

bool IsNaN(Extended x) { return (x.signExponent & 0x7FFF) == 0x7FFF && x.significand != kLead; }

// The engine-level functions SineOn, CosineOn and PowerOn, on each engine.
class Elementary : public OnEachEngine {};

// An expected result: exact bits, any NaN, or any finite value (where only
// the absence of an error is the point).
struct Expect {
  enum { Exact, AnyNaN, AnyFinite } kind;
  Extended value;
  uint8_t error;
};
constexpr Expect Is(Extended value, uint8_t error = 0) { return {Expect::Exact, value, error}; }
constexpr Expect NaNWith(uint8_t error) { return {Expect::AnyNaN, {}, error}; }
constexpr Expect Finite() { return {Expect::AnyFinite, {}, 0}; }

void Check(const Expect& expect, const ElementaryResult& got, const std::string& what) {
  EXPECT_EQ(got.error, expect.error) << what;
  switch (expect.kind) {
    case Expect::Exact: EXPECT_EQ(Hex(got.value), Hex(expect.value)) << what; break;
    case Expect::AnyNaN: EXPECT_TRUE(IsNaN(got.value)) << what << " gave " << Hex(got.value); break;
    case Expect::AnyFinite:
      EXPECT_NE(got.value.signExponent & 0x7FFF, 0x7FFF) << what << " gave " << Hex(got.value);
      break;
  }
}

struct CircularCase {
  const char* name;
  Extended x;
  Expect sine, cosine;
};

TEST_P(Elementary, SineAndCosineByClassOfArgument) {
  OnActiveEngine([]<class E>(E) {
    constexpr uint8_t k5 = kIllegalFunctionCall;
    const CircularCase cases[] = {
        {"+0", kZero, Is(kZero), Is(kOne)},
        {"-0", kMinusZero, Is(kMinusZero), Is(kOne)},
        {"subnormal", kSubnormal, Is(kSubnormal), Is(kOne)},
        {"negative subnormal", Negated(kSubnormal), Is(Negated(kSubnormal)), Is(kOne)},
        {"pseudo-denormal", kPseudoDenormal, Is(kPseudoDenormal), Is(kOne)},
        {"smallest normal", Power2(-16382), Is(Power2(-16382)), Is(kOne)},  // x - x^3/6 rounds to x
        {"2^31", kTwoPow31, Finite(), Finite()},
        {"-2^31", Negated(kTwoPow31), Finite(), Finite()},
        {"2.0E9", kTwoE9, Finite(), Finite()},
        {"2^31 + 1 unit", kAboveTwoPow31, {Expect::AnyFinite, {}, k5}, {Expect::AnyFinite, {}, k5}},
        {"-(2^31 + 1 unit)", Negated(kAboveTwoPow31), {Expect::AnyFinite, {}, k5}, {Expect::AnyFinite, {}, k5}},
        {"3.0E9", kThreeE9, {Expect::AnyFinite, {}, k5}, {Expect::AnyFinite, {}, k5}},
        {"2^100", Power2(100), {Expect::AnyFinite, {}, k5}, {Expect::AnyFinite, {}, k5}},
        {"+inf", kInfinity, NaNWith(k5), NaNWith(k5)},
        {"-inf", Negated(kInfinity), NaNWith(k5), NaNWith(k5)},
        {"quiet NaN", kQuietNaN, NaNWith(k5), NaNWith(k5)},
        {"signalling NaN", kSignallingNaN, NaNWith(k5), NaNWith(k5)},
        {"unnormal", kUnnormal, NaNWith(k5), NaNWith(k5)},
    };
    for (const CircularCase& c : cases) {
      Check(c.sine, SineOn<E>(c.x), std::string("Sine(") + c.name + ")");
      Check(c.cosine, CosineOn<E>(c.x), std::string("Cosine(") + c.name + ")");
    }
  });
}

// Octants and symmetries: sin(-x) = -sin x and cos(-x) = cos x exactly; the
// sign of the result in each octant; and the ends of the octants, where the
// reduced argument is exactly 0 or C.
TEST_P(Elementary, SineAndCosineSignsInEveryOctant) {
  OnActiveEngine([]<class E>(E) {
    const Extended quarterPi = elementary::kQuarterPi;
    for (int octant = 0; octant < 8; ++octant) {
      // The middle of the octant: (octant + 1/2) * pi/4, to a few digits.
      const double middles[] = {0.3927, 1.1781, 1.9635, 2.7489, 3.5343, 4.3197, 5.1051, 5.8905};
      const double m = middles[octant];
      // sign(sin), sign(cos) in the octant of m.
      const bool sineNegative = octant >= 4;
      const bool cosineNegative = octant >= 2 && octant <= 5;
      Extended x = Bits(0, 0);
      {  // m as an Extended, from its double bits
        uint64_t bits;
        std::memcpy(&bits, &m, 8);
        x = Bits(static_cast<uint16_t>(((bits >> 52) & 0x7FF) - 1023 + kBias),
                 kLead | ((bits & ((1ull << 52) - 1)) << 11));
      }
      ElementaryResult s = SineOn<E>(x), c = CosineOn<E>(x);
      EXPECT_EQ((s.value.signExponent & 0x8000) != 0, sineNegative) << "octant " << octant;
      EXPECT_EQ((c.value.signExponent & 0x8000) != 0, cosineNegative) << "octant " << octant;
      EXPECT_EQ(Hex(SineOn<E>(Negated(x)).value), Hex(Negated(s.value))) << "octant " << octant;
      EXPECT_EQ(Hex(CosineOn<E>(Negated(x)).value), Hex(c.value)) << "octant " << octant;
    }
    // Whole multiples of C reduce to r = 0 exactly: sin(pi/2 + 2.5e-20) and
    // cos(pi + 5e-20) round to 1 and -1.
    EXPECT_EQ(Hex(SineOn<E>(Bits(kBias, quarterPi.significand)).value), Hex(kOne));
    EXPECT_EQ(Hex(CosineOn<E>(Bits(kBias + 1, quarterPi.significand)).value), Hex(Negated(kOne)));
  });
}

struct PowerCase {
  const char* name;
  Extended base, exponent;
  Expect result;
};

TEST_P(Elementary, PowerByClassOfArguments) {
  OnActiveEngine([]<class E>(E) {
    constexpr uint8_t k5 = kIllegalFunctionCall, k6 = kOverflow;
    const PowerCase cases[] = {
        // Exponent zero: 1 for every finite base, 0^0 included.
        {"3^0", kThree, kZero, Is(kOne)},
        {"0^0", kZero, kZero, Is(kOne)},
        {"-0^0", kMinusZero, kZero, Is(kOne)},
        {"(-3)^0", Negated(kThree), kZero, Is(kOne)},
        {"3^-0", kThree, kMinusZero, Is(kOne)},
        {"3^subnormal", kThree, kSubnormal, Is(kOne)},
        {"subnormal^0", kSubnormal, kZero, Is(kOne)},
        {"inf^0", kInfinity, kZero, NaNWith(k5)},
        {"(-inf)^0", Negated(kInfinity), kZero, NaNWith(k5)},
        // Zero base (a subnormal counts as zero).
        {"0^2", kZero, kTwo, Is(kZero)},
        {"-0^3", kMinusZero, kThree, Is(kZero)},
        {"subnormal^2", kSubnormal, kTwo, Is(kZero)},
        {"0^inf", kZero, kInfinity, Is(kZero)},
        {"0^-1", kZero, Negated(kOne), Is(kInfinity, k5)},
        {"subnormal^-1", kSubnormal, Negated(kOne), Is(kInfinity, k5)},
        {"0^-inf", kZero, Negated(kInfinity), Is(kInfinity, k5)},
        // Infinite exponent or base.
        {"2^inf", kTwo, kInfinity, Is(kInfinity, k6)},
        {"2^-inf", kTwo, Negated(kInfinity), Is(kZero)},
        {"inf^3", kInfinity, kThree, Is(kInfinity, k6)},
        {"inf^subnormal", kInfinity, kSubnormal, NaNWith(k5)},  // counts as inf^0
        {"inf^inf", kInfinity, kInfinity, Is(kInfinity, k6)},
        {"inf^-2", kInfinity, Negated(kTwo), Is(kZero)},
        {"inf^-inf", kInfinity, Negated(kInfinity), Is(kZero)},
        {"(-2)^inf", Negated(kTwo), kInfinity, NaNWith(k5)},
        {"(-2)^-inf", Negated(kTwo), Negated(kInfinity), NaNWith(k5)},
        {"(-inf)^3", Negated(kInfinity), kThree, NaNWith(k5)},
        {"(-inf)^2", Negated(kInfinity), kTwo, NaNWith(k5)},
        {"(-inf)^0.5", Negated(kInfinity), kHalf, NaNWith(k5)},
        {"(-inf)^inf", Negated(kInfinity), kInfinity, NaNWith(k5)},
        // A base below 1 shrinks to an infinite power and grows to a negative
        // infinite one; 1 stays 1.
        {"0.5^inf", kHalf, kInfinity, Is(kZero)},
        {"0.5^-inf", kHalf, Negated(kInfinity), Is(kInfinity, k6)},
        {"1^inf", kOne, kInfinity, Is(kOne)},
        {"1^-inf", kOne, Negated(kInfinity), Is(kOne)},
        // NaN anywhere, and the encodings the x87 refuses.
        {"NaN^2", kQuietNaN, kTwo, NaNWith(k5)},
        {"NaN^0", kQuietNaN, kZero, NaNWith(k5)},
        {"2^NaN", kTwo, kQuietNaN, NaNWith(k5)},
        {"0^NaN", kZero, kSignallingNaN, NaNWith(k5)},
        {"unnormal^2", kUnnormal, kTwo, NaNWith(k5)},
        // Negative base: an integer exponent with 1 <= |p| < 2^64, odd negates.
        {"(-2)^3", Negated(kTwo), kThree, Is(Negated(Bits(kBias + 3, kLead)))},
        {"(-2)^2", Negated(kTwo), kTwo, Is(Bits(kBias + 2, kLead))},
        {"(-2)^-1", Negated(kTwo), Negated(kOne), Is(Negated(kHalf))},
        {"(-2)^-2", Negated(kTwo), Negated(kTwo), Is(Power2(-2))},
        {"(-1)^3", Negated(kOne), kThree, Is(Negated(kOne))},
        {"(-1)^2", Negated(kOne), kTwo, Is(kOne)},
        {"(-1)^(2^63 + 1)", Negated(kOne), Bits(kBias + 63, kLead | 1), Is(Negated(kOne))},
        {"(-1)^(2^64 - 2)", Negated(kOne), Bits(kBias + 63, ~uint64_t{1}), Is(kOne)},
        {"(-2)^0.5", Negated(kTwo), kHalf, NaNWith(k5)},
        {"(-2)^0.75", Negated(kTwo), kThreeQuarters, NaNWith(k5)},
        {"(-2)^1.5", Negated(kTwo), Bits(kBias, 0xC000000000000000), NaNWith(k5)},
        {"(-2)^(1 + 2^-63)", Negated(kTwo), Bits(kBias, kLead | 1), NaNWith(k5)},
        {"(-2)^2^64", Negated(kTwo), Power2(64), NaNWith(k5)},
        {"(-2)^(2^63)", Negated(kTwo), Power2(63), Is(kInfinity, k6)},
        {"(-0.5)^(2^63)", Negated(kHalf), Power2(63), Is(kZero)},
        {"(-subnormal)^3", Negated(kSubnormal), kThree, Is(kZero)},
        // Saturation at |t| >= 32767.5, and the ends of the Extended range.
        {"2^2^15", kTwo, Power2(15), Is(kInfinity, k6)},
        {"2^-2^15", kTwo, Power2(15, true), Is(kZero)},
        {"2^32767.5", kTwo, Bits(kBias + 14, 0xFFFF000000000000), Is(kInfinity, k6)},
        {"2^-32767.5", kTwo, Bits(0x8000 | (kBias + 14), 0xFFFF000000000000), Is(kZero)},
        {"2^16383", kTwo, Bits(kBias + 13, 0xFFFC000000000000), Is(Power2(16383))},
        {"2^16384", kTwo, Power2(14), Is(kInfinity, k6)},
        {"2^-16382", kTwo, Bits(0x8000 | (kBias + 13), 0xFFF8000000000000), Is(Power2(-16382))},
        {"2^-16445", kTwo, Bits(0x8000 | (kBias + 14), 0x807A000000000000), Is(kSubnormal)},
        {"2^-20000", kTwo, Bits(0x8000 | (kBias + 14), 0x9C40000000000000), Is(kZero)},
        {"3^-2^16383", kThree, Power2(16383, true), Is(kZero)},  // p log2 b overflows inside
        // Exact powers of two.
        {"2^10", kTwo, Bits(kBias + 3, 0xA000000000000000), Is(Bits(kBias + 10, kLead))},
        {"4^0.5", Power2(2), kHalf, Is(kTwo)},
        {"0.25^-1.5", Power2(-2), Negated(Bits(kBias, 0xC000000000000000)), Is(Power2(3))},
        {"1^1e4000", kOne, Power2(13000), Is(kOne)},
    };
    for (const PowerCase& c : cases) {
      E::Reset();
      Check(c.result, PowerOn<E>(c.base, c.exponent), std::string("Power ") + c.name);
    }
  });
}

// Inside a call the settings are the functions' own; after it the caller's
// are back and no fault flag is left, even where an overflow happened inside.
TEST_P(Elementary, RestoresTheCallersSettingsAndLeavesNoFault) {
  OnActiveEngine([]<class E>(E) {
    // The premise: 3^(-2^16383) overflows inside, in p * log2 3.
    E::ClearFaults();
    typename E::Value product = E::Multiply(E::Load(Power2(16383, true)), E::Load(kThree));
    E::Settle(product);
    ASSERT_NE(E::Faults() & kOverflowFault, 0u);

    struct Call {
      const char* name;
      std::function<ElementaryResult()> run;
    };
    const Call calls[] = {
        {"Power(3, -2^16383)", [] { return PowerOn<E>(kThree, Power2(16383, true)); }},
        {"Power(2, -16445)", [] { return PowerOn<E>(kTwo, Bits(0x8000 | (kBias + 14), 0x807A000000000000)); }},
        {"Power(2, 16384)", [] { return PowerOn<E>(kTwo, Power2(14)); }},
        {"Power(3, 0.3)", [] { return PowerOn<E>(kThree, Bits(kBias - 2, 0x9999999999999999)); }},
        {"Sine(2.0E9)", [] { return SineOn<E>(kTwoE9); }},
        {"Cosine(3)", [] { return CosineOn<E>(kThree); }},
    };
    // 24-bit precision, rounding up, everything masked: none of it may reach
    // the functions' arithmetic.
    const uint16_t caller = 0x187F;
    for (const Call& call : calls) {
      E::Reset();
      const ElementaryResult usual = call.run();
      E::Reset();
      E::SetControlWord(caller);
      const ElementaryResult got = call.run();
      EXPECT_EQ(E::ControlWord(), caller) << call.name;
      EXPECT_EQ(E::Faults(), 0u) << call.name;
      EXPECT_EQ(Hex(got.value), Hex(usual.value)) << call.name;
      E::Reset();
      (void)call.run();
      EXPECT_EQ(E::ControlWord(), NumericControl) << call.name;
      EXPECT_EQ(E::Faults(), 0u) << call.name;
    }
  });
}

// The checked API raises the errors, on the engine chosen for the run.
class ElementaryApi : public OnEachEngine {};

TEST_P(ElementaryApi, RaisesTheFunctionErrors) {
  struct Case {
    const char* name;
    std::function<void()> call;
    uint8_t error;
  } const cases[] = {
      {"Sine(3.0E9)", [] { Sine(kThreeE9); }, kIllegalFunctionCall},
      {"Cosine(-inf)", [] { Cosine(Negated(kInfinity)); }, kIllegalFunctionCall},
      {"Sine(2.0E9)", [] { Sine(kTwoE9); }, 0},
      {"Power(0, -1)", [] { Power(kZero, Negated(kOne)); }, kIllegalFunctionCall},
      {"Power(-2, 0.5)", [] { Power(Negated(kTwo), kHalf); }, kIllegalFunctionCall},
      {"Power(2, 2^15)", [] { Power(kTwo, Power2(15)); }, kOverflow},
      {"Power(2, -2^15)", [] { Power(kTwo, Power2(15, true)); }, 0},
      {"Power(NaN, 1)", [] { Power(kQuietNaN, kOne); }, kIllegalFunctionCall},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.error) << c.name;
}

TEST_P(ElementaryApi, ReturnsTheValues) {
  EXPECT_EQ(Hex(Sine(kZero)), Hex(kZero));
  EXPECT_EQ(Hex(Sine(kMinusZero)), Hex(kMinusZero));
  EXPECT_EQ(Hex(Cosine(kZero)), Hex(kOne));
  EXPECT_EQ(Hex(Power(Negated(kTwo), kThree)), Hex(Negated(Bits(kBias + 3, kLead))));
  EXPECT_EQ(Hex(Power(Negated(kTwo), kTwo)), Hex(Bits(kBias + 2, kLead)));
  EXPECT_EQ(Hex(Power(kZero, kTwo)), Hex(kZero));
  EXPECT_EQ(Hex(Power(kZero, kZero)), Hex(kOne));
}

// A masked overflow inside a function does not surface in the next checked
// operation, nor does the function's error leave a fault behind.
TEST_P(ElementaryApi, NoFaultSurfacesAfterACall) {
  EXPECT_EQ(Hex(Power(kThree, Power2(16383, true))), Hex(kZero));
  EXPECT_EQ(ErrorOf([] { Add(kOne, kOne); }), 0);
  EXPECT_EQ(ErrorOf([] { Power(kTwo, Power2(14)); }), kOverflow);
  EXPECT_EQ(ErrorOf([] { Multiply(kThree, kThree); }), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, Elementary, EachEngine(), EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, ElementaryApi, EachEngine(), EngineName);

}  // namespace
}  // namespace mirquand
