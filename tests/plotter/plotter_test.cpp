// The plotter: its set-up, the walk over the grid (each value against MPFR),
// the picture it leaves on each engine, and the pause.
#include "plotter/plotter.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "numeric/soft/combined/soft_scaled_difference.h"
#include "numeric/soft/engine_soft.h"
#if MIRQUAND_HAVE_X87
#include "numeric/x87/engine_x87.h"
#endif
#include "memory/memory_display.h"
#include "screen/screen.h"
#include "tests/numeric/single_bits.h"

namespace mirquand {
namespace {

using test::FloatOf;
using test::SingleOf;

// s(0) = -3.16, s(k+1) = s(k) + 0.01851 in IEEE single arithmetic (the
// host's float addition rounds to nearest, ties to even).
const std::vector<float>& GridSequence() {
  static const std::vector<float> s = [] {
    std::vector<float> v{FloatOf(GridStart)};
    while (v.size() < 344) v.push_back(v.back() + FloatOf(GridStep));
    return v;
  }();
  return s;
}

// re and im for grid point (column i, row j) as the Singles nearest to the
// exact sin x (e^y + e^-y) / 2 and cos x (e^y - e^-y) / 2, e = 2.71828174591064453125.
struct Reference {
  std::vector<float> re, im;  // index 342 i + (j - 1), j = 1 ... 342
};

const Reference& MpfrReference() {
  static const Reference reference = [] {
    constexpr mpfr_prec_t kBits = 256;
    const std::vector<float>& s = GridSequence();
    mpfr_t e, value, sine, cosine, sum, difference;
    mpfr_inits2(kBits, e, value, sine, cosine, sum, difference, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_str(e, "2.71828174591064453125", 10, MPFR_RNDN);  // exact in 256 bits
    std::vector<__mpfr_struct> sums(343), differences(343);
    for (int j = 1; j <= 342; ++j) {
      mpfr_t up, down;
      mpfr_inits2(kBits, up, down, static_cast<mpfr_ptr>(nullptr));
      mpfr_set_flt(value, s[j], MPFR_RNDN);
      mpfr_pow(up, e, value, MPFR_RNDN);
      mpfr_neg(value, value, MPFR_RNDN);
      mpfr_pow(down, e, value, MPFR_RNDN);
      mpfr_init2(&sums[j], kBits);
      mpfr_init2(&differences[j], kBits);
      mpfr_add(&sums[j], up, down, MPFR_RNDN);
      mpfr_sub(&differences[j], up, down, MPFR_RNDN);
      mpfr_clears(up, down, static_cast<mpfr_ptr>(nullptr));
    }
    Reference r;
    for (int i = 0; i < 342; ++i) {
      mpfr_set_flt(value, s[i], MPFR_RNDN);
      mpfr_sin_cos(sine, cosine, value, MPFR_RNDN);
      for (int j = 1; j <= 342; ++j) {
        mpfr_mul(sum, sine, &sums[j], MPFR_RNDN);
        mpfr_div_2ui(sum, sum, 1, MPFR_RNDN);
        mpfr_mul(difference, cosine, &differences[j], MPFR_RNDN);
        mpfr_div_2ui(difference, difference, 1, MPFR_RNDN);
        r.re.push_back(mpfr_get_flt(sum, MPFR_RNDN));
        r.im.push_back(mpfr_get_flt(difference, MPFR_RNDN));
      }
    }
    for (int j = 1; j <= 342; ++j) mpfr_clears(&sums[j], &differences[j], static_cast<mpfr_ptr>(nullptr));
    mpfr_clears(e, value, sine, cosine, sum, difference, static_cast<mpfr_ptr>(nullptr));
    return r;
  }();
  return reference;
}

// The pixel of a world point in the plotter's window, on the x87 directly:
// the offset is exact, the product has a 64-bit significand, one rounding to
// the nearest integer (ties to even).
struct Pixel {
  long column, row;
};
Pixel MapOnX87(float re, float im) {
  const long double half = 1.50800001621246337890625L;
  const double sx = 319.0 / 3.0160000324249267578125, sy = 199.0 / 3.0160000324249267578125;
  return {std::lrintl((static_cast<long double>(re) + half) * static_cast<long double>(sx)),
          -std::lrintl((static_cast<long double>(im) - half) * static_cast<long double>(sy))};
}

struct PointRecord {
  Single x, y, re, im;
  int16_t px = 0, py = 0;  // where PlotPoint put the cursor
};

struct Walk {
  std::vector<PointRecord> points;
};

void Observe(void* context, Single x, Single y, Single re, Single im) {
  auto* walk = static_cast<Walk*>(context);
  // The previous call's PlotPoint has run by now: note its pixel.
  if (!walk->points.empty()) {
    walk->points.back().px = Screen().graphicsCursor.px;
    walk->points.back().py = Screen().graphicsCursor.py;
  }
  walk->points.push_back({x, y, re, im});
}

class PlotterTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { Start(GetParam()); }

  void Start(bool useCoprocessor) {
    SelectNumericEngine(useCoprocessor);
    InitNumerics();
    ResetScreen();
    device = MemoryDisplay();
    ASSERT_TRUE(AttachDisplay(device, 80, 25));
  }

  Walk RunWalk() {
    Walk walk;
    WalkGrid(Observe, &walk);
    if (!walk.points.empty()) {
      walk.points.back().px = Screen().graphicsCursor.px;
      walk.points.back().py = Screen().graphicsCursor.py;
    }
    return walk;
  }

  static bool OnScreen(const PointRecord& p) { return p.px >= 0 && p.px <= 319 && p.py >= 0 && p.py <= 199; }

  MemoryDisplay device;
};

TEST_P(PlotterTest, SetUpLeavesTheTitleOnAnEmptyScreen) {
  SetUpScreen();
  const GraphicsScreen& s = Screen();
  EXPECT_EQ(device.modesSet, std::vector<int>{1});
  EXPECT_EQ(s.mode.mode, 1);
  EXPECT_TRUE(s.window.active);
  EXPECT_FALSE(s.window.screenOriented);
  EXPECT_EQ(s.window.xmin, -1.50800001621246337890625);
  EXPECT_EQ(s.window.ymax, 1.50800001621246337890625);
  EXPECT_EQ(s.textCursor.row, 2);
  EXPECT_EQ(s.textCursor.column, 1);
  ASSERT_EQ(Title.length, 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Title.bytes), 12), "Mirquand Vel");
  // Cells (1, 1) to (1, 12) hold the glyphs in colour 3 on 0; all else is 0.
  for (int row = 0; row < 200; ++row) {
    for (int column = 0; column < 320; ++column) {
      uint8_t expected = 0;
      if (row < 8 && column < 96) {
        uint8_t glyphRow = Font8x8[Title.bytes[column / 8]][row];
        expected = (glyphRow >> (7 - column % 8)) & 1 ? 3 : 0;
      }
      ASSERT_EQ(s.pixels.at(column, row), expected) << column << "," << row;
    }
  }
  // 'M' (code 4D) row 1 is EE in the font file: pixels 0-2 and 4-6.
  const uint8_t mRowOne[8] = {3, 3, 3, 0, 3, 3, 3, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.pixels.at(i, 1), mRowOne[i]) << i;
}

TEST_P(PlotterTest, WalkVisitsTheGridAndMatchesMpfr) {
  SetUpScreen();
  Walk walk = RunWalk();
  const std::vector<float>& s = GridSequence();
  ASSERT_EQ(walk.points.size(), 342u * 342u);

  // Columns x = s(0) ... s(341), rows y = s(1) ... s(342) in every column.
  for (int i = 0; i < 342; ++i) {
    for (int j = 1; j <= 342; ++j) {
      const PointRecord& p = walk.points[342 * i + (j - 1)];
      ASSERT_EQ(FloatOf(p.x), s[i]) << i << "," << j;
      ASSERT_EQ(FloatOf(p.y), s[j]) << i << "," << j;
    }
  }
  EXPECT_EQ(walk.points.front().x, GridStart);
  EXPECT_LT(s[341], FloatOf(GridLimit));
  EXPECT_GT(s[342], FloatOf(GridLimit));
  // The last pass: the column test started column s(342), the row step gave
  // s(1), and the end test stopped the walk.
  EXPECT_EQ(FloatOf(Variables().x), s[342]);
  EXPECT_EQ(FloatOf(Variables().y), s[1]);
  EXPECT_EQ(Variables().e, EulerConstant);

  // Every re and im is the Single nearest to the exact expression.
  const Reference& reference = MpfrReference();
  int mismatches = 0;
  for (size_t k = 0; k < walk.points.size(); ++k) {
    const PointRecord& p = walk.points[k];
    if (p.re != SingleOf(reference.re[k]) || p.im != SingleOf(reference.im[k])) {
      if (++mismatches <= 5)
        ADD_FAILURE() << "point " << k << ": re " << std::hexfloat << FloatOf(p.re) << " vs " << reference.re[k]
                      << ", im " << FloatOf(p.im) << " vs " << reference.im[k];
    }
  }
  EXPECT_EQ(mismatches, 0);

  // The first and the last dot drawn.
  std::vector<const PointRecord*> drawn;
  for (const PointRecord& p : walk.points)
    if (OnScreen(p)) drawn.push_back(&p);
  ASSERT_FALSE(drawn.empty());
  EXPECT_FALSE(OnScreen(walk.points.front()));
  EXPECT_FALSE(OnScreen(walk.points.back()));
  EXPECT_EQ(FloatOf(drawn.front()->x), s[0]);
  EXPECT_EQ(FloatOf(drawn.front()->y), s[106]);
  EXPECT_EQ(drawn.front()->px, 163);
  EXPECT_EQ(drawn.front()->py, 0);
  EXPECT_EQ(FloatOf(drawn.back()->x), s[341]);
  EXPECT_EQ(FloatOf(drawn.back()->y), s[235]);
  EXPECT_EQ(drawn.back()->px, 158);
  EXPECT_EQ(drawn.back()->py, 198);
  // Somewhat more than a third of the dots land on the screen.
  EXPECT_GT(drawn.size() * 3, walk.points.size());
  EXPECT_LT(drawn.size() * 2, walk.points.size());
}

TEST_P(PlotterTest, PictureIsTheTitleAndTheMpfrDots) {
  SetUpScreen();
  PixelBuffer expected = Screen().pixels;  // the title, checked above
  WalkGrid();
  const Reference& reference = MpfrReference();
  for (size_t k = 0; k < reference.re.size(); ++k) {
    Pixel p = MapOnX87(reference.re[k], reference.im[k]);
    if (p.column >= 0 && p.column <= 319 && p.row >= 0 && p.row <= 199) expected.at(p.column, p.row) = 3;
  }
  int differences = 0;
  for (int row = 0; row < 200; ++row)
    for (int column = 0; column < 320; ++column)
      if (Screen().pixels.at(column, row) != expected.at(column, row) && ++differences <= 5)
        ADD_FAILURE() << "pixel " << column << "," << row;
  EXPECT_EQ(differences, 0);
}

// Every grid point's dot through the program's window: the cursor that
// PlotPoint leaves is the pixel of the x87's operations (held at the edge of
// the 16-bit range), and the software engine's one-pass mapping takes every
// point and agrees with the operations one after another on both engines.
TEST_P(PlotterTest, EveryPointMapsAsTheOperationsDo) {
  SetUpScreen();
  Walk walk = RunWalk();
  const WorldWindow& w = Screen().window;
  auto clamp = [](long v) { return std::clamp<long>(v, INT16_MIN, INT16_MAX); };
  int mismatches = 0;
  for (const PointRecord& p : walk.points) {
    const Pixel pixel = MapOnX87(FloatOf(p.re), FloatOf(p.im));
    if ((p.px != clamp(pixel.column) || p.py != clamp(pixel.row)) && ++mismatches <= 5)
      ADD_FAILURE() << std::hex << p.re.bits << " " << p.im.bits << std::dec << ": " << p.px << "," << p.py;
    int32_t column = 0, row = 0;
    ASSERT_TRUE(soft::ScaledDifferenceToInteger(p.re, w.xmin, w.sx, column)) << std::hex << p.re.bits;
    ASSERT_TRUE(soft::ScaledDifferenceToInteger(p.im, w.ymax, w.sy, row)) << std::hex << p.im.bits;
    auto byOperations = [&]<class E>(E, Single value, double origin, double scale) {
      return E::ToInteger(E::Multiply(E::Subtract(E::FromSingle(value), E::FromDouble(origin)), E::FromDouble(scale)));
    };
    ASSERT_EQ(column, byOperations(SoftEngine{}, p.re, w.xmin, w.sx)) << std::hex << p.re.bits;
    ASSERT_EQ(row, byOperations(SoftEngine{}, p.im, w.ymax, w.sy)) << std::hex << p.im.bits;
#if MIRQUAND_HAVE_X87
    ASSERT_EQ(column, byOperations(X87Engine{}, p.re, w.xmin, w.sx)) << std::hex << p.re.bits;
    ASSERT_EQ(row, byOperations(X87Engine{}, p.im, w.ymax, w.sy)) << std::hex << p.im.bits;
#endif
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(SoftEngine::Faults() & kUnmaskedFaults, 0u);
}

TEST_P(PlotterTest, PauseCountsTenMillionTimes) {
  Pause();
  EXPECT_EQ(Variables().count.bits, 0x4B189681u);  // 10,000,001
}

TEST_P(PlotterTest, MonochromeDisplayStopsAtTheModeSwitch) {
  device.SetOffersColourGraphics(false);
  try {
    SetUpScreen();
    FAIL() << "no error raised";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.code(), 5);
  }
  EXPECT_EQ(Screen().mode.mode, 0);
  EXPECT_EQ(device.clearedRows.size(), 2u);  // the first ClearScreen ran
  EXPECT_TRUE(device.modesSet.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, PlotterTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "X87" : "Software"; });

TEST(PlotterEnginesTest, FinalPictureIsTheSameOnBothEngines) {
  if (!HaveX87()) GTEST_SKIP() << "no x87 engine in this build: both runs would be the software engine";
  std::map<bool, PixelBuffer> pictures;
  for (bool useCoprocessor : {true, false}) {
    SelectNumericEngine(useCoprocessor);
    InitNumerics();
    ResetScreen();
    MemoryDisplay device;
    AttachDisplay(device, 80, 25);
    SetUpScreen();
    WalkGrid();
    pictures[useCoprocessor] = Screen().pixels;
    ResetScreen();
  }
  EXPECT_TRUE(pictures[true].attributes == pictures[false].attributes);
  int set = 0;
  for (uint8_t a : pictures[true].attributes) set += a != 0;
  EXPECT_GT(set, 1000);
}

}  // namespace
}  // namespace mirquand
