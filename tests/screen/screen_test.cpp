// Screen modes, clears, the world window, point plotting and the text-cursor
// rules of the graphics screen.
#include <stdint.h>  // before mpfr.h, for the intmax_t functions

#include <cmath>
#include <vector>

#include <mpfr.h>

#include "screen/screen.h"
#include "screen_fixture.h"
#include "tests/support/mode_one.h"

namespace mirquand {
namespace {

// Written out to its last digit because the Single is not 1.508 exactly. The window tests further
// down compare doubles for equality, and their constants repeat these digits or, for width and
// height, their exact double.
constexpr float kHalf = 1.50800001621246337890625f;  // the Single nearest to 1.508

// ---- The world-to-pixel mapping, on both engines --------------------------------

class MappingTest : public ScreenTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Replaces the base SetUp, so the parameter picks the engine before any number is worked out.
  // Mode 1 has to be on before a test body runs: in the text mode both PlotPoint and
  // SetWorldWindow are refused with error 5.
  void SetUp() override {
    StartOn(GetParam());
    EnterGraphics();
  }
  // The corners are given as upper left and lower right. The last argument 0 makes the window
  // upward, so the largest y lands on row 0.
  void SetPlotterWindow() { SetWorldWindow(SingleOf(-kHalf), SingleOf(kHalf), SingleOf(kHalf), SingleOf(-kHalf), 0); }
};

// One coordinate along one axis and the column or row it must land on; the other axis is held
// fixed by the loop that uses it.
struct AxisCase {
  float world;
  int pixel;
};

TEST_P(MappingTest, PlotterWindowMapsTheStatedPoints) {
  SetPlotterWindow();
  // The columns and rows that the mapping gives for the plotter's window.
  const AxisCase columns[] = {{-kHalf, 0}, {kHalf, 319}, {0.0f, 160}, {0.5f, 212}};
  const AxisCase rows[] = {{kHalf, 0}, {-kHalf, 199}, {0.0f, 100}, {1.0f, 34}, {-1.0f, 165}};
  for (const AxisCase& c : columns) {
    PlotPoint(SingleOf(c.world), SingleOf(0.0f), 15);
    EXPECT_EQ(Screen().graphicsCursor.px, c.pixel) << "x = " << c.world;
    // Row 100 is where y = 0 lands, and colour 15 is drawn as attribute 3.
    EXPECT_EQ(Screen().pixels.at(c.pixel, 100), 3) << "x = " << c.world;
  }
  for (const AxisCase& r : rows) {
    PlotPoint(SingleOf(0.0f), SingleOf(r.world), 15);
    EXPECT_EQ(Screen().graphicsCursor.py, r.pixel) << "y = " << r.world;
    EXPECT_EQ(Screen().pixels.at(160, r.pixel), 3) << "y = " << r.world;
  }
}

TEST_P(MappingTest, PointBeyondTheScreenDrawsNothingButMovesTheCursor) {
  SetPlotterWindow();
  // Empties the pixels for the counts below. The window outlasts the clear, so the plotter's
  // mapping still applies to the next point.
  ClearScreen();
  PlotPoint(SingleOf(12.0f), SingleOf(0.0f), 15);
  // (12 + 1.508) x 319 / 3.016 on the x87 directly: about 1428.7.
  long double sx = static_cast<double>(319.0L / (2.0L * kHalf));
  // The scale above is rounded to a double first, as the window stores it; only the product is
  // carried in long double. nearbyint rounds halves to even in the default rounding mode, which is
  // the mapping's own rule, and gives 1429 here.
  long double expected = std::nearbyint((12.0L + kHalf) * sx);
  EXPECT_EQ(Screen().graphicsCursor.px, static_cast<int>(expected));
  // The cursor is not clipped to the last column: it keeps the computed position although nothing
  // is drawn there.
  EXPECT_GT(Screen().graphicsCursor.px, 319);
  EXPECT_EQ(Screen().graphicsCursor.py, 100);
  EXPECT_EQ(FloatOf(Screen().graphicsCursor.wx), 12.0f);
  EXPECT_EQ(CountSetPixels(), 0);

  // Far beyond the 16-bit range the position is held at its edge.
  PlotPoint(SingleOf(-1.0e6f), SingleOf(1.0e6f), 15);
  // The products are near -106 million and -66 million, far outside 16 bits. A large y lies above
  // the top of an upward window, so the row is negative too. It must be -32768: a row held at
  // 32767 and negated afterwards would give -32767.
  EXPECT_EQ(Screen().graphicsCursor.px, -32768);
  EXPECT_EQ(Screen().graphicsCursor.py, -32768);
  EXPECT_EQ(CountSetPixels(), 0);
}

TEST_P(MappingTest, ExactHalvesGoToTheEvenNeighbour) {
  // Scale 1 in both directions: the product is the world offset itself.
  SetWorldWindow(SingleOf(0.0f), SingleOf(0.0f), SingleOf(319.0f), SingleOf(199.0f), 0);
  // The cases below are halves only at a scale of exactly 1, from 319 / 319 and 199 / 199. With
  // any other scale they would no longer test ties, so the test stops here if this fails.
  ASSERT_EQ(Screen().window.sx, 1.0);
  ASSERT_EQ(Screen().window.sy, 1.0);
  // Each value is exact in a Single. Rounding halves up would give 1 for 0.5 and 3 for 2.5;
  // rounding to even gives 0 and 2.
  const AxisCase columns[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {3.5f, 4}, {160.5f, 160}, {318.5f, 318}};
  for (const AxisCase& c : columns) {
    PlotPoint(SingleOf(c.world), SingleOf(100.0f), 1);
    EXPECT_EQ(Screen().graphicsCursor.px, c.pixel) << "x = " << c.world;
  }
  // Upward window: row = -R(y - 199); -0.5 rounds to 0, -1.5 to -2.
  const AxisCase rows[] = {{198.5f, 0}, {197.5f, 2}, {196.5f, 2}, {195.5f, 4}, {0.5f, 198}};
  for (const AxisCase& r : rows) {
    PlotPoint(SingleOf(10.0f), SingleOf(r.world), 1);
    EXPECT_EQ(Screen().graphicsCursor.py, r.pixel) << "y = " << r.world;
  }
  // Screen-oriented: row = R(y - ymin).
  SetWorldWindow(SingleOf(0.0f), SingleOf(0.0f), SingleOf(319.0f), SingleOf(199.0f), 1);
  const AxisCase downward[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {99.5f, 100}};
  for (const AxisCase& r : downward) {
    PlotPoint(SingleOf(10.0f), SingleOf(r.world), 1);
    EXPECT_EQ(Screen().graphicsCursor.py, r.pixel) << "y = " << r.world;
  }
}

TEST_P(MappingTest, WithoutAWindowTheWorldPointIsRoundedItself) {
  // Two ties again, now with no window set: 160.5 goes down to 160 and 3.5 goes up to 4, both
  // even.
  PlotPoint(SingleOf(160.5f), SingleOf(3.5f), 2);
  EXPECT_EQ(Screen().graphicsCursor.px, 160);
  EXPECT_EQ(Screen().graphicsCursor.py, 4);
  EXPECT_EQ(Screen().pixels.at(160, 4), 2);
  // No window: the world position of the cursor is left as it was.
  EXPECT_EQ(FloatOf(Screen().graphicsCursor.wx), 160.0f);
  EXPECT_EQ(FloatOf(Screen().graphicsCursor.wy), 100.0f);
}

// Any colour from 0 to 255 is accepted, and those above 3 are brought down to 3. The drawing
// colour remembers the attribute actually drawn, so 100 leaves 3 behind, not 100.
TEST_P(MappingTest, ColoursAboveThreeDrawThreeAndPixelsAreReplaced) {
  struct {
    int colour;
    uint8_t drawn;
  } const cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {15, 3}, {100, 3}, {255, 3}};
  for (const auto& c : cases) {
    // The 2 underneath shows that colour 0 really writes a 0, and that colour 1 replaces the old
    // attribute instead of being combined with it, which could give 3.
    PlotPoint(SingleOf(5.0f), SingleOf(5.0f), 2);  // something to replace
    PlotPoint(SingleOf(5.0f), SingleOf(5.0f), static_cast<int16_t>(c.colour));
    EXPECT_EQ(Screen().pixels.at(5, 5), c.drawn) << "colour " << c.colour;
    EXPECT_EQ(Screen().drawingColour, c.drawn) << "colour " << c.colour;
  }
  // Every case uses the same pixel and the last one leaves a 3 there, so exactly one pixel is set.
  EXPECT_EQ(CountSetPixels(), 1);
}

// The values lie on both sides of the range 0 to 255 and all fit the 16-bit parameter, so
// PlotPoint receives them unchanged. Refusal comes before any effect: no pixel is set and the
// cursor stays at the middle column, 160.
TEST_P(MappingTest, ColourOutsideAByteIsRefused) {
  for (int colour : {-1, 256, 32767}) {
    EXPECT_EQ(ErrorOf([&] { PlotPoint(SingleOf(5.0f), SingleOf(5.0f), static_cast<int16_t>(colour)); }), 5);
  }
  EXPECT_EQ(CountSetPixels(), 0);
  EXPECT_EQ(Screen().graphicsCursor.px, 160);
}

TEST_P(MappingTest, ClearScreenKeepsTheWindow) {
  SetPlotterWindow();
  PlotPoint(SingleOf(0.5f), SingleOf(1.0f), 15);
  EXPECT_EQ(Screen().pixels.at(212, 34), 3);
  // A copy, not a reference: a reference would follow the record and the comparisons after the
  // clear would prove nothing.
  WorldWindow before = Screen().window;
  ClearScreen();
  EXPECT_EQ(CountSetPixels(), 0);
  EXPECT_TRUE(Screen().window.active);
  EXPECT_EQ(Screen().window.sx, before.sx);
  EXPECT_EQ(Screen().window.invSy, before.invSy);
  PlotPoint(SingleOf(0.5f), SingleOf(1.0f), 15);
  EXPECT_EQ(Screen().pixels.at(212, 34), 3);
  EXPECT_EQ(CountSetPixels(), 1);
}

// Runs each MappingTest once per engine, with the same expected values for both. The last argument
// turns the parameter into the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, MappingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "X87" : "Software"; });

// ---- SetWorldWindow ----------------------------------------------------------

TEST_F(ScreenTest, WorldWindowFieldsForThePlotterCorners) {
  EnterGraphics();
  SetWorldWindow(SingleOf(-kHalf), SingleOf(kHalf), SingleOf(kHalf), SingleOf(-kHalf), 0);
  const WorldWindow& w = Screen().window;
  EXPECT_TRUE(w.active);
  EXPECT_FALSE(w.screenOriented);
  // Widening a Single to a double is exact, so these edges can be compared for equality. Doubling
  // is exact as well, which gives the width and height below without rounding.
  EXPECT_EQ(w.xmin, -1.50800001621246337890625);
  EXPECT_EQ(w.xmax, 1.50800001621246337890625);
  EXPECT_EQ(w.ymin, -1.50800001621246337890625);
  EXPECT_EQ(w.ymax, 1.50800001621246337890625);
  EXPECT_EQ(w.width, 3.0160000324249267578125);
  EXPECT_EQ(w.height, 3.0160000324249267578125);
  // Direct double division gives the same scales as the 64-bit route.
  EXPECT_EQ(w.sx, 319.0 / 3.0160000324249267578125);
  EXPECT_EQ(w.sy, 199.0 / 3.0160000324249267578125);
  // The inverses come from the unrounded 64-bit quotients.
  EXPECT_EQ(w.invSx, static_cast<double>(1.0L / (319.0L / 3.0160000324249267578125L)));
  EXPECT_EQ(w.invSy, static_cast<double>(1.0L / (199.0L / 3.0160000324249267578125L)));
  // The cursor's world position is derived from its pixel (160, 100).
  float wx = static_cast<float>(-1.50800001621246337890625L + 160.0L * static_cast<long double>(w.invSx));
  // The middle pixel is not the world's origin: 160 steps of 3.016 / 319 from the left edge give x
  // of about 0.0047, and 100 steps of 3.016 / 199 down from the top give y of about -0.0076.
  float wy = static_cast<float>(1.50800001621246337890625L - 100.0L * static_cast<long double>(w.invSy));
  EXPECT_EQ(FloatOf(Screen().graphicsCursor.wx), wx);
  EXPECT_EQ(FloatOf(Screen().graphicsCursor.wy), wy);
  EXPECT_EQ(Screen().graphicsCursor.px, 160);
  EXPECT_EQ(Screen().graphicsCursor.py, 100);
}

// A quotient of 64-bit significands, rounded to nearest, as MPFR works it
// out: the host's long double is no wider than a double on some CPUs.
class Extended64 {
 public:
  // 64 bits is the width of an x87 extended significand, so each MPFR operation on such a value
  // rounds where the x87 would.
  Extended64() { mpfr_init2(v_, 64); }
  ~Extended64() { mpfr_clear(v_); }
  // An mpfr_t points to storage that the destructor clears. A copied object would share that
  // storage and clear it twice.
  Extended64(const Extended64&) = delete;
  Extended64& operator=(const Extended64&) = delete;
  mpfr_ptr get() { return v_; }
  // The second rounding, from 64 bits to the 53 of a double, as happens when an extended result is
  // stored.
  double ToDouble() const { return mpfr_get_d(v_, MPFR_RNDN); }

 private:
  mpfr_t v_;
};

TEST_F(ScreenTest, InverseScaleComesFromTheUnroundedQuotient) {
  // For this width 1 / (319 / width) differs in its last bit depending on
  // whether the quotient was first rounded to a double.
  EnterGraphics();
  const float corner = 1.00800002f;
  // The x corners are symmetric, so the width is twice the corner. The y corners only have to
  // differ for the window to be accepted.
  SetWorldWindow(SingleOf(-corner), SingleOf(-1), SingleOf(corner), SingleOf(1), 0);
  Extended64 width, quotient, inverse, inverseOfRounded;
  mpfr_set_flt(width.get(), corner, MPFR_RNDN);
  mpfr_mul_2ui(width.get(), width.get(), 1, MPFR_RNDN);  // exact
  mpfr_ui_div(quotient.get(), 319, width.get(), MPFR_RNDN);
  mpfr_ui_div(inverse.get(), 1, quotient.get(), MPFR_RNDN);
  // The route the window must not take: the quotient goes through a double before it is inverted.
  mpfr_set_d(inverseOfRounded.get(), quotient.ToDouble(), MPFR_RNDN);
  mpfr_ui_div(inverseOfRounded.get(), 1, inverseOfRounded.get(), MPFR_RNDN);
  // Makes sure this width tells the two routes apart. If both gave the same double, the last check
  // would pass whichever route was used.
  ASSERT_NE(inverse.ToDouble(), inverseOfRounded.ToDouble());
  EXPECT_EQ(Screen().window.sx, quotient.ToDouble());
  EXPECT_EQ(Screen().window.invSx, inverse.ToDouble());
}

// The four rows name the same rectangle by each of its corners in turn, the second point being the
// opposite one. The window sorts each axis by itself, so the edges and the positive scales come
// out equal.
TEST_F(ScreenTest, CornersInAnyOrderGiveTheSameWindow) {
  EnterGraphics();
  const float orders[][4] = {{-kHalf, kHalf, kHalf, -kHalf},
                             {-kHalf, -kHalf, kHalf, kHalf},
                             {kHalf, -kHalf, -kHalf, kHalf},
                             {kHalf, kHalf, -kHalf, -kHalf}};
  std::vector<WorldWindow> windows;
  for (const auto& o : orders) {
    SetWorldWindow(SingleOf(o[0]), SingleOf(o[1]), SingleOf(o[2]), SingleOf(o[3]), 0);
    windows.push_back(Screen().window);
  }
  for (const WorldWindow& w : windows) {
    EXPECT_EQ(w.xmin, windows[0].xmin);
    EXPECT_EQ(w.xmax, windows[0].xmax);
    EXPECT_EQ(w.ymin, windows[0].ymin);
    EXPECT_EQ(w.ymax, windows[0].ymax);
    EXPECT_EQ(w.sx, windows[0].sx);
    EXPECT_EQ(w.sy, windows[0].sy);
  }
}

TEST_F(ScreenTest, WorldWindowFailuresLeaveNoWindow) {
  // In the text mode, and with equal corners on either axis: error 5, inactive.
  EXPECT_EQ(ErrorOf([] { SetWorldWindow(SingleOf(-1), SingleOf(-1), SingleOf(1), SingleOf(1), 0); }), 5);
  EXPECT_FALSE(Screen().window.active);
  EnterGraphics();
  // Equal x, equal y, both equal, and -0 against +0, which compare equal although their bits
  // differ.
  const float bad[][4] = {{1, -1, 1, 1}, {-1, 2, 1, 2}, {0, 0, 0, 0}, {-0.0f, -1, 0.0f, 1}};
  for (const auto& b : bad) {
    // A valid, screen-oriented window is set before each bad call, so the checks show that a
    // refused call also drops the window that was there. A caller cannot count on keeping the old
    // one.
    SetWorldWindow(SingleOf(-1), SingleOf(1), SingleOf(1), SingleOf(-1), 1);
    ASSERT_TRUE(Screen().window.active);
    EXPECT_EQ(ErrorOf([&] { SetWorldWindow(SingleOf(b[0]), SingleOf(b[1]), SingleOf(b[2]), SingleOf(b[3]), 1); }), 5);
    EXPECT_FALSE(Screen().window.active);
    EXPECT_FALSE(Screen().window.screenOriented);
  }
}

// ---- SetScreenMode -------------------------------------------------------------

TEST_F(ScreenTest, ModeOneDescriptorAndReset) {
  ClearScreen();
  ScreenRecord().pixels.attributes.fill(2);  // what the text mode left in memory
  ScreenRecord().textCursor = {7, 9};
  SetScreenMode(1);
  const GraphicsScreen& s = Screen();
  EXPECT_EQ(s.mode.mode, 1);
  EXPECT_EQ(s.mode.hardwareMode, 0x04);
  EXPECT_EQ(s.mode.columns, 40);
  EXPECT_EQ(s.mode.rows, 25);
  EXPECT_EQ(s.mode.pixelColumns, 320);
  EXPECT_EQ(s.mode.pixelRows, 200);
  EXPECT_EQ(s.mode.highestAttribute, 3);
  EXPECT_EQ(s.mode.textColour, 3);
  EXPECT_EQ(s.drawingColour, 3);
  // Black, light cyan, light magenta and white as EGA colour values. They are turned into RGB only
  // when a picture is made for the device.
  EXPECT_EQ(s.palette.values, (std::array<uint8_t, 4>{0x00, 0x3B, 0x3D, 0x3F}));
  EXPECT_EQ(s.palette.border, 0);
  EXPECT_EQ(CountSetPixels(), 0);
  EXPECT_EQ(s.textCursor.row, 1);
  EXPECT_EQ(s.textCursor.column, 1);
  EXPECT_EQ(s.displayCursor.row, 1);
  EXPECT_EQ(s.displayCursor.column, 1);
  EXPECT_EQ(s.textWindow.topRow, 1);
  // One less than the 25 rows: the last row of the screen lies outside the text window.
  EXPECT_EQ(s.textWindow.bottomRow, 24);
  EXPECT_EQ(s.textWindow.lineWidth, 40);
  EXPECT_FALSE(s.window.active);
  // An inactive window still holds the full screen at scale 1, so its fields are defined before
  // any SetWorldWindow.
  EXPECT_EQ(s.window.xmax, 319);
  EXPECT_EQ(s.window.ymax, 199);
  EXPECT_EQ(s.window.sx, 1);
  EXPECT_EQ(s.viewport.right, 319);
  EXPECT_EQ(s.viewport.bottom, 199);
  EXPECT_EQ(s.graphicsCursor.px, 160);
  EXPECT_EQ(s.graphicsCursor.py, 100);
  EXPECT_EQ(FloatOf(s.graphicsCursor.wx), 160.0f);
  EXPECT_EQ(FloatOf(s.graphicsCursor.wy), 100.0f);
  EXPECT_EQ(device.modesSet, std::vector<int>{1});
  EXPECT_TRUE(s.flags.screenUsed);
  // The palette as the device sees it.
  PixelPicture picture = CurrentPicture();
  const uint8_t(*rgb)[3] = test::kModeOneColours;
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(picture.colours[i][k], rgb[i][k]) << i << "," << k;
  // The picture points at the screen's own pixels and holds no copy of them, so it shows later
  // drawing too and must not outlive the screen's record.
  EXPECT_EQ(picture.attributes, s.pixels.attributes.data());
}

// The colours given to the device follow every change of the palette, also
// one made between two frames without a mode switch.
TEST_F(ScreenTest, PictureColoursFollowThePalette) {
  ClearScreen();
  SetScreenMode(1);
  EXPECT_EQ(CurrentPicture().colours[1][0], 0x55);  // light cyan
  // Written straight into the record, with no call that could announce the change, so the colours
  // have to be worked out from the palette when the picture is asked for.
  ScreenRecord().palette.values[1] = 0x04;          // red
  PixelPicture picture = CurrentPicture();
  EXPECT_EQ(picture.colours[1][0], 0xAA);
  EXPECT_EQ(picture.colours[1][1], 0x00);
  EXPECT_EQ(picture.colours[3][0], 0xFF);  // the others as they were
  ScreenRecord().palette.values[1] = 0x3B;
  EXPECT_EQ(CurrentPicture().colours[1][1], 0xFF);
  SetScreenMode(0);
  SetScreenMode(1);
  EXPECT_EQ(CurrentPicture().colours[1][0], 0x55);
}

// Bits 0 to 2 add 0xAA to blue, green and red; bits 3 to 5 add 0x55 to the same three. So 0x14,
// bits 2 and 4, is red 0xAA with green 0x55, and 0x12, bits 1 and 4, is green 0xAA + 0x55 = 0xFF.
TEST_F(ScreenTest, EgaColourValues) {
  struct {
    uint8_t value;
    std::array<uint8_t, 3> rgb;
  } const cases[] = {{0x00, {0, 0, 0}},          {0x3F, {0xFF, 0xFF, 0xFF}}, {0x3B, {0x55, 0xFF, 0xFF}},
                     {0x3D, {0xFF, 0x55, 0xFF}}, {0x04, {0xAA, 0, 0}},       {0x20, {0x55, 0, 0}},
                     {0x12, {0, 0xFF, 0}},       {0x09, {0, 0, 0xFF}},       {0x14, {0xAA, 0x55, 0}}};
  for (const auto& c : cases) EXPECT_EQ(EgaToRgb(c.value), c.rgb) << int(c.value);
}

TEST_F(ScreenTest, ModeOneAgainDoesNothingAtAll) {
  EnterGraphics();
  PlotPoint(SingleOf(10), SingleOf(10), 1);
  ScreenRecord().textCursor = {5, 6};
  SetScreenMode(1);
  // Zeros given outright match the state already in force, and in the next call the omitted mode
  // stands for the current one. Neither counts as a change, so pixels, cursors and device are left
  // alone.
  SetScreenMode(1, 0, 0, 0);
  SetScreenMode(std::nullopt, std::nullopt, 0);
  EXPECT_EQ(Screen().pixels.at(10, 10), 1);
  EXPECT_EQ(Screen().textCursor.row, 5);
  EXPECT_EQ(Screen().graphicsCursor.px, 10);
  EXPECT_EQ(device.modesSet, std::vector<int>{1});
}

TEST_F(ScreenTest, ColourSwitchSelectsTheOtherHardwareMode) {
  EnterGraphics();
  PlotPoint(SingleOf(10), SingleOf(10), 1);
  // The mode number stays 1 and only the colour switch differs, yet that is enough for a full
  // switch. The device's log therefore shows mode 1 twice.
  SetScreenMode(1, 1);
  EXPECT_EQ(Screen().mode.hardwareMode, 0x05);
  EXPECT_EQ(CountSetPixels(), 0);  // a real switch: memory emptied
  EXPECT_EQ(device.modesSet, (std::vector<int>{1, 1}));
}

TEST_F(ScreenTest, BackToTheTextMode) {
  EnterGraphics();
  SetScreenMode(0);
  EXPECT_EQ(Screen().mode.mode, 0);
  EXPECT_EQ(Screen().mode.columns, 80);
  EXPECT_EQ(Screen().textWindow.bottomRow, 24);
  EXPECT_EQ(Screen().textWindow.lineWidth, 80);
  EXPECT_EQ(device.modesSet, (std::vector<int>{1, 0}));
  EXPECT_EQ(ErrorOf([] { PlotPoint(SingleOf(1), SingleOf(1), 3); }), 5);
}

// Two kinds of refusal: arguments outside a byte, and arguments within it that name a mode or page
// not on offer. All give error 5 and must leave the screen as it was.
TEST_F(ScreenTest, SetScreenModeFailures) {
  struct Case {
    const char* what;
    std::optional<int> mode, colourSwitch, activePage, visualPage;
  } const cases[] = {
      {"no argument", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"mode above 255", 256, std::nullopt, std::nullopt, std::nullopt},
      {"negative mode", -1, std::nullopt, std::nullopt, std::nullopt},
      {"colour switch above 255", 1, 300, std::nullopt, std::nullopt},
      {"visual page above 255", std::nullopt, std::nullopt, std::nullopt, 256},
      {"mode 2 is not offered", 2, std::nullopt, std::nullopt, std::nullopt},
      {"mode 7", 7, std::nullopt, std::nullopt, std::nullopt},
      {"mode 1, page 1", 1, std::nullopt, 1, std::nullopt},
      {"mode 1, visual page 1", 1, std::nullopt, 0, 1},
  };
  for (const Case& c : cases) {
    ResetScreen();
    // A new display has an empty log of modes. It has to be attached again because the screen was
    // reset as well.
    device = MemoryDisplay();
    AttachDisplay(device, 80, 25);
    ClearScreen();
    // A position other than home, so that a switch begun and then given up would show as a moved
    // cursor.
    ScreenRecord().textCursor = {3, 4};
    EXPECT_EQ(ErrorOf([&] { SetScreenMode(c.mode, c.colourSwitch, c.activePage, c.visualPage); }), 5) << c.what;
    EXPECT_EQ(Screen().mode.mode, 0) << c.what;
    EXPECT_EQ(Screen().mode.columns, 80) << c.what;
    EXPECT_EQ(Screen().textWindow.lineWidth, 80) << c.what;
    EXPECT_EQ(Screen().textCursor.row, 3) << c.what;
    EXPECT_TRUE(device.modesSet.empty()) << c.what;
  }
}

TEST_F(ScreenTest, MonochromeAdapterRefusesModeOne) {
  // Set before the first clear, so the display lacks colour graphics from its first use on. The
  // refusal comes before the device is asked to switch.
  device.SetOffersColourGraphics(false);
  ClearScreen();
  EXPECT_EQ(ErrorOf([] { SetScreenMode(1); }), 5);
  EXPECT_EQ(Screen().mode.mode, 0);
  EXPECT_TRUE(device.modesSet.empty());
  EXPECT_EQ(Screen().textCursor.row, 1);
  EXPECT_EQ(Screen().textCursor.column, 1);
}

// ---- ClearScreen ---------------------------------------------------------------

TEST_F(ScreenTest, ClearScreenInTheTextMode) {
  ScreenRecord().textCursor = {12, 30};
  ClearScreen();
  // Two separate clears: the text window, rows 1 to 24, and then the last row, which lies outside
  // it.
  EXPECT_EQ(device.clearedRows, (std::vector<MemoryDisplay::RowRange>{{1, 24}, {25, 25}}));
  EXPECT_EQ(Screen().textCursor.row, 1);
  EXPECT_EQ(Screen().textCursor.column, 1);
  EXPECT_EQ(device.cursorRow, 1);
  EXPECT_EQ(device.cursorColumn, 1);
  EXPECT_EQ(Screen().displayCursor.row, 1);
}

TEST_F(ScreenTest, ClearScreenInModeOne) {
  EnterGraphics();
  ScreenRecord().pixels.attributes.fill(3);
  ScreenRecord().palette.values = {1, 2, 3, 4};
  ScreenRecord().textCursor = {20, 20};
  // Moves the graphics cursor off the middle and makes the drawing colour 1, so the clear has both
  // to put back. The palette set above is not part of what a clear resets.
  PlotPoint(SingleOf(17), SingleOf(23), 1);
  ClearScreen();
  EXPECT_EQ(CountSetPixels(), 0);
  EXPECT_EQ(Screen().palette.values, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(Screen().drawingColour, 3);
  EXPECT_EQ(Screen().graphicsCursor.px, 160);
  EXPECT_EQ(Screen().graphicsCursor.py, 100);
  EXPECT_EQ(FloatOf(Screen().graphicsCursor.wx), 160.0f);
  EXPECT_EQ(FloatOf(Screen().graphicsCursor.wy), 100.0f);
  EXPECT_EQ(Screen().textCursor.row, 1);
  EXPECT_EQ(Screen().textCursor.column, 1);
  EXPECT_EQ(Screen().displayCursor.row, 1);
}

// ---- The text cursor, the text window, the one-time preparation ----------------

TEST_F(ScreenTest, NextTextRowInModeOne) {
  EnterGraphics();
  struct {
    uint8_t row, column, nextRow;
    // Column 41 is one past the end of a 40-column line and still moves on by just one row. From
    // row 24 the cursor cannot go lower, and from row 25 it comes back up to 24; both return true,
    // which tells the caller that the bottom was reached.
    bool bottom;
  } const cases[] = {{1, 1, 2, false}, {1, 41, 2, false}, {23, 17, 24, false}, {24, 5, 24, true}, {25, 40, 24, true}};
  for (const auto& c : cases) {
    ScreenRecord().textCursor = {c.row, c.column};
    ScreenRecord().displayCursor = {9, 9};
    EXPECT_EQ(NextTextRow(), c.bottom) << int(c.row);
    EXPECT_EQ(Screen().textCursor.row, c.nextRow) << int(c.row);
    EXPECT_EQ(Screen().textCursor.column, 1) << int(c.row);
    EXPECT_EQ(Screen().displayCursor.row, 9);  // not the display's cursor
  }
  ScreenRecord().textCursor = {17, 30};
  HomeTextCursor();
  EXPECT_EQ(Screen().textCursor.row, 1);
  EXPECT_EQ(Screen().textCursor.column, 1);
}

TEST_F(ScreenTest, ScrollTextWindowMovesRowsEightToOneNinetyOne) {
  EnterGraphics();
  // The pattern never holds 0, so blanked rows stand out. Eight rows further down the value
  // differs, since 8 is no multiple of 3, so a row that failed to move is noticed.
  for (int row = 0; row < 200; ++row)
    for (int column = 0; column < 320; ++column)
      ScreenRecord().pixels.at(column, row) = static_cast<uint8_t>((row + column) % 3 + 1);
  PixelBuffer before = Screen().pixels;
  ScreenRecord().textCursor = {24, 7};
  ScrollTextWindow();
  for (int row = 0; row < 200; ++row) {
    for (int column = 0; column < 320; column += 7) {
      // The 24 text rows cover pixel rows 0 to 191. Rows 0 to 183 take what was eight rows below,
      // row 183 getting row 191; rows 184 to 191 become blank; rows 192 to 199, the last text row,
      // stay as they were.
      uint8_t expected = row < 184 ? before.at(column, row + 8) : row < 192 ? 0 : before.at(column, row);
      ASSERT_EQ(Screen().pixels.at(column, row), expected) << column << "," << row;
    }
  }
  EXPECT_EQ(Screen().textCursor.row, 24);
  EXPECT_EQ(Screen().textCursor.column, 7);
}

TEST_F(ScreenTest, PrepareConsoleWorksOnce) {
  MarkForeignMode();
  // A start on the last of 25 rows, in a mode that is not the program's own. Preparing the console
  // then takes both a mode switch and a scroll, and repeating it on the second clear would add
  // another entry to each log.
  RecordStartupCursor(25, 1, 25);
  EXPECT_FALSE(Screen().flags.screenUsed);
  ClearScreen();
  ClearScreen();
  EXPECT_TRUE(Screen().flags.screenUsed);
  EXPECT_EQ(device.modesSet, std::vector<int>{0});  // the foreign mode replaced once
  EXPECT_EQ(device.scrolledRows, (std::vector<MemoryDisplay::RowRange>{{1, 24}}));
}

// The last row depends on the screen's height: 25 is the last of 25 rows but an ordinary one of
// 43. The display's cursor keeps the true row, while the text cursor moves up to stay inside the
// text window.
TEST_F(ScreenTest, StartupCursorOnTheLastRowGoesOneUp) {
  struct {
    int row, column, screenRows;
    int textRow;
    bool onLastRow;
  } const cases[] = {{1, 1, 25, 1, false},  {12, 30, 25, 12, false}, {24, 5, 25, 24, false},
                     {25, 7, 25, 24, true}, {43, 2, 43, 42, true},   {25, 3, 43, 25, false}};
  for (const auto& c : cases) {
    ResetScreen();
    RecordStartupCursor(c.row, c.column, c.screenRows);
    const GraphicsScreen& s = Screen();
    EXPECT_EQ(s.displayCursor.row, c.row) << c.row << " of " << c.screenRows;
    EXPECT_EQ(s.displayCursor.column, c.column) << c.row << " of " << c.screenRows;
    EXPECT_EQ(s.textCursor.row, c.textRow) << c.row << " of " << c.screenRows;
    EXPECT_EQ(s.textCursor.column, c.column) << c.row << " of " << c.screenRows;
    EXPECT_EQ(s.flags.cursorOnLastRow, c.onLastRow) << c.row << " of " << c.screenRows;
    EXPECT_FALSE(s.flags.foreignMode);
  }
}

TEST_F(ScreenTest, AttachDisplayOffersTheUsualTextGeometries) {
  struct {
    int columns, rows;
    bool offered;
  } const cases[] = {{80, 25, true},   {40, 25, true},  {80, 43, true},  {80, 50, true},
                     {132, 25, false}, {80, 24, false}, {100, 37, false}};
  for (const auto& c : cases) {
    // Starts each case afresh, so the 80 x 25 found after a refusal cannot be left over from an
    // earlier case.
    ResetScreen();
    EXPECT_EQ(AttachDisplay(device, c.columns, c.rows), c.offered) << c.columns << "x" << c.rows;
    // Not offered: the 80 x 25 text mode stands in.
    EXPECT_EQ(Screen().mode.columns, c.offered ? c.columns : 80);
    EXPECT_EQ(Screen().mode.rows, c.offered ? c.rows : 25);
    EXPECT_EQ(Screen().textWindow.bottomRow, Screen().mode.rows - 1);
  }
}

TEST_F(ScreenTest, RestoreTextModeKeepsThePicture) {
  EnterGraphics();
  PlotPoint(SingleOf(3), SingleOf(4), 3);
  ScreenRecord().textCursor = {2, 1};
  // With true the device is switched to mode 0 and the cursor goes home from row 2. The pixel
  // memory is not emptied, so the finished picture can still be read.
  RestoreTextMode(80, 25, true);
  EXPECT_EQ(Screen().mode.mode, 0);
  EXPECT_EQ(Screen().mode.columns, 80);
  EXPECT_EQ(Screen().textWindow.lineWidth, 80);
  EXPECT_EQ(device.modesSet, (std::vector<int>{1, 0}));
  EXPECT_EQ(Screen().textCursor.row, 1);
  EXPECT_EQ(device.cursorRow, 1);
  EXPECT_EQ(Screen().pixels.at(3, 4), 3);

  // Without the switch the cursor stays where the report left it.
  ScreenRecord().textCursor = {5, 1};
  // No further mode request reaches the device, but its cursor is still moved to the text cursor's
  // place, row 5.
  RestoreTextMode(80, 25, false);
  EXPECT_EQ(device.modesSet, (std::vector<int>{1, 0}));
  EXPECT_EQ(device.cursorRow, 5);
  EXPECT_EQ(device.cursorColumn, 1);
}

}  // namespace
}  // namespace mirquand
