// Expressions evaluated with one fault test at their end: the error raised is
// that of the first operation that faults, as op-by-op evaluation gives it;
// the halving, the comparison of a widened Single, and PlotPoint's faults, on
// each engine.
#include "numeric/checked_expression.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory_display.h"
#include "screen/screen.h"
#include "tests/numeric/engine_fixture.h"

namespace mirquand {
namespace {

Single SingleOf(float value) {
  Single s;
  std::memcpy(&s.bits, &value, 4);
  return s;
}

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
