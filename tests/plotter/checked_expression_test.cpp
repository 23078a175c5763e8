// Expressions evaluated with one fault test at their end, or tested by what
// they store: the error raised is that of the first operation that faults,
// as op-by-op evaluation gives it; the halving, the comparisons of a widened
// Single, and PlotPoint's faults, on each engine.
#include "numeric/checked_expression.h"

#include <gtest/gtest.h>

#include <cstring>

#include "memory/memory_display.h"
#include "screen/screen.h"
#include "tests/numeric/engine_fixture.h"
#include "tests/numeric/single_bits.h"

namespace mirquand {
namespace {

using test::SingleOf;

constexpr Extended kOne{0x8000000000000000, 0x3FFF};
constexpr Extended kZero{0, 0};
constexpr Extended kHuge{0x8000000000000000, 0x7FFE};  // 2^16383, the top binade

template <class E>
class CheckedExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override { E::Reset(); }
  void TearDown() override { E::Reset(); }
};

#if MIRQUAND_HAVE_X87
using Engines = ::testing::Types<SoftEngine, X87Engine>;
#else
using Engines = ::testing::Types<SoftEngine>;
#endif
TYPED_TEST_SUITE(CheckedExpressionTest, Engines);

// Two faults in one expression whose errors differ from what the two flags
// together would give (overflow and division by zero together give 11,
// invalid and division by zero together 6): the first one decides.
TYPED_TEST(CheckedExpressionTest, FirstFaultingOperationDecidesTheError) {
  using E = TypeParam;
  // huge * huge overflows (6), then 1 / 0 divides by zero (11).
  auto overflowFirst = [](auto c) {
    auto p = c.Tested(E::Multiply(E::Load(kHuge), E::Load(kHuge)));
    auto q = c.Tested(E::Divide(E::Load(kOne), E::Load(kZero)));
    return c.Tested(E::ToSingle(c.Tested(E::Add(p, q))));
  };
  // 1 / 0 divides by zero (11), then inf - inf is invalid (6).
  auto divisionFirst = [](auto c) {
    auto q = c.Tested(E::Divide(E::Load(kOne), E::Load(kZero)));
    return c.Tested(E::ToSingle(c.Tested(E::Subtract(q, q))));
  };
  EXPECT_EQ(ErrorOf([&] { EvaluateChecked<E>(overflowFirst); }), kOverflow);
  EXPECT_EQ(E::Faults() & kUnmaskedFaults, 0u);
  EXPECT_EQ(ErrorOf([&] { EvaluateChecked<E>(divisionFirst); }), kDivisionByZero);
  EXPECT_EQ(E::Faults() & kUnmaskedFaults, 0u);
  // Tested by the result: both leave a NaN or an infinity in it.
  EXPECT_EQ(ErrorOf([&] { EvaluateCheckedByResult<E>(overflowFirst); }), kOverflow);
  EXPECT_EQ(E::Faults() & kUnmaskedFaults, 0u);
  EXPECT_EQ(ErrorOf([&] { EvaluateCheckedByResult<E>(divisionFirst); }), kDivisionByZero);
  EXPECT_EQ(E::Faults() & kUnmaskedFaults, 0u);
}

// Tested by the result, each kind of fault leaves its trace in what is
// stored and raises; a stored infinity or NaN that no fault made raises
// nothing; and under rounding toward zero, where an overflow gives the
// largest finite value, the flags are looked at all the same.
TYPED_TEST(CheckedExpressionTest, ByResultRaisesEveryFault) {
  using E = TypeParam;
  const Extended nan{0xC000000000000000, 0xFFFF}, signalling{0xA000000000000000, 0x7FFF};
  const Extended infinity{0x8000000000000000, 0x7FFF};
  struct Case {
    const char* name;
    Extended a, b;
    bool toInteger;
    uint8_t error;
  };
  const Case cases[] = {
      {"huge x huge", kHuge, kHuge, false, kOverflow},
      {"huge to a Single", kHuge, kOne, false, kOverflow},
      {"a signalling NaN", signalling, kOne, false, kOverflow},
      {"inf x 0", infinity, kZero, false, kOverflow},
      {"huge to an integer", kHuge, kOne, true, kOverflow},
      {"a NaN to an integer", nan, kOne, true, kOverflow},
      {"a quiet NaN stored", nan, kOne, false, 0},
      {"an infinity stored", infinity, kOne, false, 0},
  };
  for (const Case& c : cases) {
    auto product = [&](auto checker) { return checker.Tested(E::Multiply(E::Load(c.a), E::Load(c.b))); };
    uint8_t error =
        c.toInteger
            ? ErrorOf([&] { EvaluateCheckedByResult<E>([&](auto k) { return k.Tested(E::ToInteger(product(k))); }); })
            : ErrorOf([&] { EvaluateCheckedByResult<E>([&](auto k) { return k.Tested(E::ToSingle(product(k))); }); });
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(E::Faults() & kUnmaskedFaults, 0u) << c.name;
    E::ClearFaults();
  }
  E::SetControlWord(NumericControl | 0x0C00);  // rounding toward zero
  auto tooLarge = [](auto c) { return c.Tested(E::ToSingle(c.Tested(E::Multiply(E::Load(kHuge), E::Load(kHuge))))); };
  EXPECT_EQ(ErrorOf([&] { EvaluateCheckedByResult<E>(tooLarge); }), kOverflow);
  E::SetControlWord(NumericControl);
}

TYPED_TEST(CheckedExpressionTest, FaultOnlyAtTheStoreAndNoFault) {
  using E = TypeParam;
  // 2^16383 is finite in Extended and far too large for a Single.
  auto tooLarge = [](auto c) { return c.Tested(E::ToSingle(E::Load(kHuge))); };
  EXPECT_EQ(ErrorOf([&] { EvaluateChecked<E>(tooLarge); }), kOverflow);
  EXPECT_EQ(E::Faults() & kUnmaskedFaults, 0u);

  // (3 + 5) * 0.5 / 2 = 2 exactly.
  auto exact = [](auto c) {
    auto sum = c.Tested(E::Add(E::FromInteger(3), E::FromInteger(5)));
    auto product = c.Tested(E::Multiply(sum, E::FromSingle(SingleOf(0.5f))));
    return c.Tested(E::ToSingle(c.Tested(E::Divide(product, E::FromInteger(2)))));
  };
  EXPECT_EQ(EvaluateChecked<E>(exact).bits, 0x40000000u);
  EXPECT_EQ(E::Faults() & kUnmaskedFaults, 0u);
}

TYPED_TEST(CheckedExpressionTest, CompareWidenedRaisesOnlyForNaN) {
  using E = TypeParam;
  const typename E::Value one = E::FromInteger(1);
  struct Case {
    uint32_t bits;
    Ordering order;
  };
  const Case cases[] = {
      {0x40000000, Ordering::Greater},  // 2
      {0x3F800000, Ordering::Equal},    // 1
      {0x3F7FFFFF, Ordering::Less},     // just below 1
      {0x80000000, Ordering::Less},     // -0
      {0x7F800000, Ordering::Greater},  // +inf
      {0xFF800000, Ordering::Less},     // -inf
  };
  for (const Case& c : cases) EXPECT_EQ(CompareWidened<E>(Single{c.bits}, one), c.order) << std::hex << c.bits;
  for (uint32_t nan : {0x7FC00000u, 0x7F800001u, 0xFFC00001u}) {  // quiet, signalling, negative quiet
    EXPECT_EQ(ErrorOf([&] { CompareWidened<E>(Single{nan}, one); }), kOverflow) << std::hex << nan;
    EXPECT_EQ(E::Faults() & kUnmaskedFaults, 0u);
  }
}

// value / 2 by hand: the top binades lose one from the exponent field, the
// smallest normals turn subnormal (the halfway case to even).
TYPED_TEST(CheckedExpressionTest, HalvedIsDivisionByTwo) {
  using E = TypeParam;
  struct Case {
    Extended value, half;
  };
  const Case cases[] = {
      {{0xC000000000000000, 0x4000}, {0xC000000000000000, 0x3FFF}},  // 3 -> 1.5
      {{0xC000000000000000, 0xC000}, {0xC000000000000000, 0xBFFF}},  // -3 -> -1.5
      {{0xFFFFFFFFFFFFFFFF, 0x7FFE}, {0xFFFFFFFFFFFFFFFF, 0x7FFD}},  // largest finite
      {{0x8000000000000000, 0x0002}, {0x8000000000000000, 0x0001}},  // stays normal
      {{0x8000000000000000, 0x0001}, {0x4000000000000000, 0x0000}},  // smallest normal -> subnormal
      {{0x8000000000000001, 0x0001}, {0x4000000000000000, 0x0000}},  // halfway, to even
      {{0x8000000000000003, 0x8001}, {0x4000000000000002, 0x8000}},  // halfway, to even (up), negative
      {{0x0000000000000002, 0x0000}, {0x0000000000000001, 0x0000}},  // subnormal
      {{0, 0x0000}, {0, 0x0000}},                                    // +0
      {{0, 0x8000}, {0, 0x8000}},                                    // -0
      {{0x8000000000000000, 0x7FFF}, {0x8000000000000000, 0x7FFF}},  // +inf
      {{0xC000000000000000, 0xFFFF}, {0xC000000000000000, 0xFFFF}},  // a quiet NaN
  };
  const typename E::Value two = E::FromInteger(2);
  for (const Case& c : cases) {
    Extended half = E::Store(Halved<E>(EachOperationTested<E>{}, E::Load(c.value), two));
    EXPECT_EQ(half, c.half) << std::hex << c.value.signExponent << " " << c.value.significand;
  }
  // A signalling NaN is an invalid operation.
  const Extended signalling{0x8000000000000001, 0x7FFF};
  EXPECT_EQ(ErrorOf([&] { Halved<E>(EachOperationTested<E>{}, E::Load(signalling), two); }), kOverflow);
}

// A product whose factor was halved beforehand stores the Single and raises
// the error of the product halved afterwards: normal products, overflow of
// the product or only of the store, products below every Single, zeros, and
// NaNs and infinities among the values. The halving is exact only for a
// normal factor of exponent field 2 or more.
TYPED_TEST(CheckedExpressionTest, ProductOfAHalfAsTheHalvedProduct) {
  using E = TypeParam;
  struct Case {
    Extended factor, value;
    uint8_t error;
  };
  const Case cases[] = {
      {{0xC000000000000000, 0x4000}, {0xA000000000000000, 0x4001}, 0},          // 3 x 5
      {{0xD76AA47848677021, 0x3FFE}, {0xC5C2A0B4E3A9F6D1, 0x4000}, 0},          // two full significands
      {{0xFFFFFFFFFFFFFFFF, 0xBFFE}, {0xFFFFFFFFFFFFFFFF, 0x3FFF}, 0},          // rounds up to the next binade
      {{0x8000000000000000, 0x7E7F}, {0x8000000000000000, 0x43E7}, kOverflow},  // 2^16000 x 2^1000: both overflow
      {{0x8000000000000000, 0x7FFE}, {0x8000000000000000, 0x4000}, kOverflow},  // 2^16383 x 2: only the first overflows
      {{0x8000000000000000, 0x0180}, {0x8000000000000000, 0x3C17}, 0},          // 2^-15999 x 2^-1000: below the Singles
      {{0x8000000000000000, 0x8180}, {0x8000000000000000, 0x3C17}, 0},          // the same, negative
      {{0x8000000000000000, 0x3FFF}, {0, 0}, 0},                                // 1 x 0
      {{0xC000000000000000, 0x4000}, {0, 0x8000}, 0},                           // 3 x -0
      {{0x8000000000000000, 0x3FFF}, {0xC000000000000000, 0xFFFF}, 0},          // a quiet NaN
      {{0x8000000000000000, 0x3FFF}, {0xA000000000000000, 0x7FFF}, kOverflow},  // a signalling NaN
      {{0x8000000000000000, 0xBFFF}, {0x8000000000000000, 0x7FFF}, 0},          // -1 x inf
  };
  const typename E::Value two = E::FromInteger(2);
  for (const Case& c : cases) {
    Single halvedAfter{}, halvedBefore{};
    const uint8_t errorAfter = ErrorOf([&] {
      halvedAfter = EvaluateCheckedByResult<E>([&](auto k) {
        auto product = k.Tested(E::Multiply(E::Load(c.factor), E::Load(c.value)));
        return k.Tested(E::ToSingle(Halved<E>(k, product, two)));
      });
    });
    typename E::Value half{};
    ASSERT_TRUE(HalfIfExact<E>(E::Load(c.factor), half)) << std::hex << c.factor.signExponent;
    const uint8_t errorBefore = ErrorOf([&] {
      halvedBefore = EvaluateCheckedByResult<E>(
          [&](auto k) { return k.Tested(E::ToSingle(k.Tested(E::Multiply(half, E::Load(c.value))))); });
    });
    EXPECT_EQ(errorAfter, c.error) << std::hex << c.factor.signExponent << " " << c.value.signExponent;
    EXPECT_EQ(errorBefore, c.error) << std::hex << c.factor.signExponent << " " << c.value.signExponent;
    if (errorAfter == 0) {
      EXPECT_EQ(halvedBefore.bits, halvedAfter.bits) << std::hex << c.factor.signExponent;
    }
    EXPECT_EQ(E::Faults() & kUnmaskedFaults, 0u);
  }
  const Extended notExactly[] = {{0, 0},
                                 {0, 0x8000},
                                 {1, 0},
                                 {0x8000000000000000, 0x0001},
                                 {0x8000000000000000, 0x7FFF},
                                 {0xC000000000000000, 0xFFFF}};
  for (const Extended& x : notExactly) {
    typename E::Value half{};
    EXPECT_FALSE(HalfIfExact<E>(E::Load(x), half)) << std::hex << x.signExponent << " " << x.significand;
  }
  E::ClearFaults();
}

#if MIRQUAND_HAVE_X87
// The x87 halves by multiplying by 0.5: the same bits and the same six flags
// as its own division by 2, for every class of operand.
TEST(X87Halving, AsItsDivisionByTwo) {
  using E = X87Engine;
  const Extended operands[] = {
      {0xC000000000000000, 0x4000},  // 3
      {0xFFFFFFFFFFFFFFFF, 0xBFFF},  // -(2 - 2^-63)
      {0xFFFFFFFFFFFFFFFF, 0x7FFE},  // the largest finite
      {0x8000000000000000, 0x0001},  // the smallest normal: a subnormal half
      {0x8000000000000001, 0x0001},  // halfway, to even
      {0x8000000000000003, 0x8001},
      {0x0000000000000003, 0x0000},  // a subnormal
      {0x8000000000000000, 0x0000},  // a pseudo-denormal
      {0x4000000000000000, 0x4000},  // an unnormal
      {0, 0x0000},
      {0, 0x8000},
      {0x8000000000000000, 0x7FFF},  // +inf
      {0xC000000000000000, 0xFFFF},  // a quiet NaN
      {0x8000000000000001, 0x7FFF},  // a signalling NaN
  };
  const E::Value two = E::FromInteger(2);
  for (const Extended& x : operands) {
    E::Reset();
    E::Value quotient = E::Divide(E::Load(x), two);
    E::Settle(quotient);
    const unsigned divisionFlags = E::Faults();
    const Extended expected = E::Store(quotient);
    E::Reset();
    E::Value half = Halved<E>(TestedAtEnd<E>{}, E::Load(x), two);
    E::Settle(half);
    const unsigned halvingFlags = E::Faults();
    EXPECT_EQ(E::Store(half), expected) << std::hex << x.signExponent << " " << x.significand;
    EXPECT_EQ(halvingFlags, divisionFlags) << std::hex << x.signExponent << " " << x.significand;
  }
  E::Reset();
}
#endif

// Two Singles compared as the engine compares them widened, over every pair
// of a table of classes; a NaN raises error 6 and leaves no flag.
TYPED_TEST(CheckedExpressionTest, CompareSinglesAsWidened) {
  using E = TypeParam;
  const uint32_t singles[] = {0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007FFFFF,
                              0x00800000, 0x3F800000, 0xBF800000, 0x3F800001, 0x404A3D71,
                              0xC04A3D71, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000};
  for (uint32_t a : singles) {
    for (uint32_t b : singles) {
      const Ordering widened = E::Compare(E::FromSingle(Single{a}), E::FromSingle(Single{b}));
      E::ClearFaults();
      EXPECT_EQ(CompareSingles<E>(Single{a}, Single{b}), widened) << std::hex << a << " " << b;
    }
  }
  for (uint32_t nan : {0x7FC00000u, 0x7F800001u, 0xFFC00001u}) {
    EXPECT_EQ(ErrorOf([&] { CompareSingles<E>(Single{nan}, Single{0x3F800000}); }), kOverflow) << std::hex << nan;
    EXPECT_EQ(ErrorOf([&] { CompareSingles<E>(Single{0x3F800000}, Single{nan}); }), kOverflow) << std::hex << nan;
    EXPECT_EQ(E::Faults() & kUnmaskedFaults, 0u);
  }
}

// PlotPoint's mapping faults as RoundToInteger does: a NaN or a product
// beyond the 32-bit range is an invalid operation, error 6; nothing is drawn
// and the pixel position of the cursor stays.
class PlotPointFaultTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SelectNumericEngine(GetParam());
    InitNumerics();
    ResetScreen();
    ASSERT_TRUE(AttachDisplay(device, 80, 25));
    ClearScreen();
    SetScreenMode(1);
  }
  MemoryDisplay device;
};

TEST_P(PlotPointFaultTest, NaNAndFarPointsRaiseOverflow) {
  const Single window = SingleOf(1.508f), negative = SingleOf(-1.508f);
  const uint32_t faulting[][2] = {
      {0x7FC00000, 0x00000000},  // x a quiet NaN
      {0x00000000, 0x7F800001},  // y a signalling NaN
      {0x7F800000, 0x00000000},  // x +inf
      {0x00000000, 0x7149F2CA},  // y 1e30
  };
  for (bool withWindow : {false, true}) {
    if (withWindow) SetWorldWindow(negative, window, window, negative, 0);
    for (const auto& point : faulting) {
      const GraphicsCursor before = Screen().graphicsCursor;
      const auto pixels = Screen().pixels.attributes;
      EXPECT_EQ(ErrorOf([&] { PlotPoint(Single{point[0]}, Single{point[1]}, 15); }), kOverflow)
          << withWindow << std::hex << " " << point[0] << " " << point[1];
      EXPECT_EQ(Screen().graphicsCursor.px, before.px);
      EXPECT_EQ(Screen().graphicsCursor.py, before.py);
      EXPECT_TRUE(Screen().pixels.attributes == pixels);
    }
    // The model is fit for the next operation: the flags were cleared.
    PlotPoint(SingleOf(0.0f), SingleOf(0.0f), 15);
    EXPECT_EQ(Screen().graphicsCursor.px, withWindow ? 160 : 0);
    EXPECT_EQ(Screen().graphicsCursor.py, withWindow ? 100 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, PlotPointFaultTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "X87" : "Software"; });

}  // namespace
}  // namespace mirquand
