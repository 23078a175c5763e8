// The window's picture rules: where the 4:3 picture stands in the window,
// the first window size, and the scaling (whole factor by nearest neighbour,
// then linear), against values worked out by hand.
#include "window/window_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/terminal/terminal_decoders.h"

namespace mirquand {
namespace {

using test::TestPicture;

TEST(WindowPictureTest, FitIsTheLargestCentredFourByThreeRectangle) {
  struct Case {
    int areaWidth, areaHeight;
    WindowPictureRect rect;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},        // exactly 4:3
      {900, 500, {116, 0, 667, 500}},      // wide: 2000 / 3 = 666.7 rounds to 667
      {700, 900, {0, 187, 700, 525}},      // tall
      {1920, 1200, {160, 0, 1600, 1200}},  // 16:10 full screen
      {1023, 768, {0, 0, 1023, 767}},      // 767.25
      {1025, 768, {0, 0, 1024, 768}},      // the spare column falls to the left margin
      {1, 1, {0, 0, 1, 1}},
      {0, 5, {0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitWindowPicture(c.areaWidth, c.areaHeight), c.rect) << c.areaWidth << " x " << c.areaHeight;
}

TEST(WindowPictureTest, FirstWindowIsTheLargestMultipleWithinNineTenths) {
  struct Case {
    int width, height, scale;
  };
  const Case cases[] = {
      {1024, 768, 2},                    // 921 / 320 and 691 / 240
      {1920, 1080, 4},                   // 972 / 240 = 4.05
      {1920, 1200, 4},                   // 1728 / 320 = 5.4, 1080 / 240 = 4.5
      {3840, 2160, 8}, {2560, 1600, 6},  // 1440 / 240 = 6, 2304 / 320 = 7.2
      {300, 200, 1},                     // never below 1
  };
  for (const Case& c : cases) EXPECT_EQ(FirstWindowScale(c.width, c.height), c.scale) << c.width << " x " << c.height;
}

// The red channel of an output pixel.
int Red(const std::vector<uint32_t>& pixels, int width, int x, int y) {
  return static_cast<int>(pixels[static_cast<size_t>(y) * width + x] >> 16 & 0xFF);
}

TEST(WindowPictureTest, WholeFactorsAreNearestNeighbour) {
  TestPicture picture = test::ScatteredPicture(7, 3000);
  PixelPicture shown{picture.attributes.data(), picture.colours};
  for (auto [width, height] : {std::pair{320, 200}, std::pair{640, 400}, std::pair{1600, 1200}}) {
    WindowScaler scaler;
    scaler.Resize(width, height);
    std::vector<uint32_t> pixels;
    scaler.Scale(shown, pixels);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height);
    int kx = width / 320, ky = height / 200, wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        test::Rgb want = picture.ColourAt(x / kx, y / ky);
        uint32_t got = pixels[static_cast<size_t>(y) * width + x];
        if (got != (0xFF000000u | static_cast<uint32_t>(want.r << 16 | want.g << 8 | want.b))) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << width << " x " << height;
  }
}

// Column 1 white on black, scaled to 800 wide: doubled to 640 by nearest
// neighbour, then u = 0.8 X - 0.1 in the doubled picture (columns 2 and 3
// white). X = 2: u = 1.5, half and half: 128. X = 3: u = 2.3, both white.
// X = 4: u = 3.1, white with weight 230/256 (0.1 * 256 = 25.6 rounds to 26):
// (230 * 255 * 256 + 32768) >> 16 = 229. X = 5: u = 3.9, weight 230 on the
// black: (26 * 255 * 256 + 32768) >> 16 = 26.
TEST(WindowPictureTest, LinearStepAfterTheWholeFactorAcross) {
  TestPicture picture;
  for (int row = 0; row < 200; ++row) picture.at(1, row) = 3;
  WindowScaler scaler;
  scaler.Resize(800, 200);
  std::vector<uint32_t> pixels;
  scaler.Scale(PixelPicture{picture.attributes.data(), picture.colours}, pixels);
  const int expected[] = {0, 0, 128, 255, 229, 26, 0, 0};
  for (int y : {0, 117, 199})
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Red(pixels, 800, x, y), expected[x]) << "x " << x << ", y " << y;
}

// Pixel (0, 0) white, scaled to 480 x 300 (factor 3 both ways, 480 / 160
// and 300 / 100, then linearly to the size; the samples fall as they would
// at factor 1): u = (2X + 1)
// / 3 - 1/2, v the same with 200 / 300. Output (1, 1) mixes four pixels with
// weights 1/2 each way: (128 * 128 * 255 + 32768) >> 16 = 64; (1, 0) and
// (0, 1) are clamped on one axis: 128; (0, 0) is the white pixel itself;
// (2, 2) samples at 7/6 - nothing white.
TEST(WindowPictureTest, LinearStepMixesFourPixelsAndClampsAtTheEdges) {
  TestPicture picture;
  picture.at(0, 0) = 3;
  picture.at(319, 199) = 1;  // light cyan: 55h red, FFh green and blue
  WindowScaler scaler;
  scaler.Resize(480, 300);
  std::vector<uint32_t> pixels;
  scaler.Scale(PixelPicture{picture.attributes.data(), picture.colours}, pixels);
  EXPECT_EQ(Red(pixels, 480, 0, 0), 255);
  EXPECT_EQ(Red(pixels, 480, 1, 0), 128);
  EXPECT_EQ(Red(pixels, 480, 0, 1), 128);
  EXPECT_EQ(Red(pixels, 480, 1, 1), 64);
  EXPECT_EQ(Red(pixels, 480, 2, 2), 0);
  // The far corner clamps to the cyan pixel. One column in, u = 318.5:
  // columns 318 and 319 half and half, green (128 * 256 * 255 + 32768) >> 16
  // = 128, red the same with 55h.
  EXPECT_EQ(pixels[299 * 480 + 479], 0xFF55FFFFu);
  EXPECT_EQ(pixels[299 * 480 + 478] >> 8 & 0xFF, 128u);
  EXPECT_EQ(pixels[299 * 480 + 478] >> 16 & 0xFF, (128u * 256 * 0x55 + 32768) >> 16);
}

TEST(WindowPictureTest, ResizingKeepsTheRuleAtTheNewSize) {
  TestPicture picture;
  for (int row = 0; row < 200; ++row) picture.at(1, row) = 3;
  WindowScaler scaler;
  std::vector<uint32_t> pixels;
  scaler.Resize(640, 400);
  scaler.Scale(PixelPicture{picture.attributes.data(), picture.colours}, pixels);
  scaler.Resize(800, 200);
  scaler.Scale(PixelPicture{picture.attributes.data(), picture.colours}, pixels);
  ASSERT_EQ(pixels.size(), 800u * 200);
  EXPECT_EQ(Red(pixels, 800, 4, 150), 229);
}

// The enlarging factor per axis, worked out by hand: from twice the screen's
// size up the largest whole one, below it ceil(P / (P - S)).
TEST(WindowPictureTest, EnlargingFactorKeepsEveryPixelWhole) {
  struct Case {
    int screen, output, factor;
  };
  const Case cases[] = {
      {320, 320, 1},   {200, 200, 1}, {320, 300, 1}, {320, 333, 26},  // 333 / 13 = 25.6
      {200, 250, 5},   {320, 480, 3}, {200, 240, 6}, {320, 639, 3},   // 639 / 319 = 2.003
      {320, 640, 2},   {320, 933, 2}, {200, 700, 3}, {320, 3840, 12},
      {320, 321, 321}, {200, 399, 3},  // 399 / 199 = 2.005
  };
  for (const Case& c : cases)
    EXPECT_EQ(EnlargingFactor(c.screen, c.output), c.factor) << c.screen << " to " << c.output;
}

// Crisp at every size: every screen pixel keeps at least one output pixel of
// exactly its colour among those whose centre falls in it; on a checkerboard
// (every neighbour differs) and on scattered dots, at sizes between 1x and
// 2x, where a plain linear step blurs every dot, and above.
TEST(WindowPictureTest, EveryScreenPixelKeepsAWholePixel) {
  TestPicture checkerboard;
  for (int row = 0; row < 200; ++row)
    for (int column = 0; column < 320; ++column) checkerboard.at(column, row) = (column + row) % 2 != 0 ? 3 : 0;
  TestPicture scattered = test::ScatteredPicture(11, 242, true);
  for (TestPicture* picture : {&checkerboard, &scattered}) {
    PixelPicture shown{picture->attributes.data(), picture->colours};
    for (auto [width, height] : {std::pair{333, 250}, std::pair{933, 700}, std::pair{320, 240}, std::pair{500, 375},
                                 std::pair{639, 479}, std::pair{1707, 1280}}) {
      WindowScaler scaler;
      scaler.Resize(width, height);
      std::vector<uint32_t> pixels;
      scaler.Scale(shown, pixels);
      std::vector<bool> kept(320 * 200, false);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          int column = (2 * x + 1) * 320 / (2 * width), row = (2 * y + 1) * 200 / (2 * height);
          const uint8_t* rgb = picture->colours[picture->at(column, row)];
          uint32_t want = 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
          if (pixels[static_cast<size_t>(y) * width + x] == want) kept[row * 320 + column] = true;
        }
      int lost = static_cast<int>(std::count(kept.begin(), kept.end(), false));
      EXPECT_EQ(lost, 0) << width << " x " << height << (picture == &checkerboard ? ", checkerboard" : ", dots");
    }
  }
}

// A redraw of only what changed gives the picture a whole redraw gives, at
// sizes between once and twice the screen's (where each output pixel mixes
// enlarged pixels of two screen pixels) and at the largest the window is
// made smooth for (3840 x 2880: twelve times the screen across, where
// columns are whole blocks, and 14.4 times down, where rows mix two
// enlarged pixels), and leaves every
// output pixel outside the rectangle it names as it was: that rectangle is
// all the window needs to be sent again.
TEST(WindowPictureTest, RedrawingTheChangesEqualsAWholeRedraw) {
  // Each step: dots put (column, row, attribute), applied on top of the ones
  // before. The corners, the edges, a pixel turned back to black, a dot
  // whose attribute changes only in bits that are not drawn, and a scatter.
  struct Dot {
    int column, row;
    uint8_t attribute;
  };
  const std::vector<std::vector<Dot>> steps = {
      {{0, 0, 3}},
      {{319, 199, 3}, {319, 0, 2}},
      {{0, 199, 1}},
      {{160, 0, 3}, {0, 100, 3}, {319, 57, 1}, {211, 199, 2}},
      {{0, 0, 0}},        // back to black
      {{160, 0, 3 | 4}},  // the drawn colour is the same
      {{100, 100, 3}, {101, 100, 3}, {100, 101, 3}},
      {},  // nothing at all
  };
  for (auto [width, height] : {std::pair{333, 250}, std::pair{500, 375}, std::pair{3840, 2880}}) {
    TestPicture screen;
    WindowScaler scaler;
    scaler.Resize(width, height);
    std::vector<uint32_t> pixels;
    PixelPicture picture{screen.attributes.data(), screen.colours};
    EXPECT_EQ(scaler.ScaleChanges(picture, pixels), (WindowPictureRect{0, 0, width, height}))
        << "the first picture is whole";
    TestPicture scatter = test::ScatteredPicture(11, 400);
    std::vector<std::vector<Dot>> all = steps;
    all.emplace_back();
    for (int row = 0; row < 200; ++row)
      for (int column = 0; column < 320; ++column)
        if (scatter.at(column, row) != 0) all.back().push_back({column, row, scatter.at(column, row)});
    for (size_t step = 0; step < all.size(); ++step) {
      for (const Dot& dot : all[step]) screen.at(dot.column, dot.row) = dot.attribute;
      const std::vector<uint32_t> before = pixels;
      WindowPictureRect changed = scaler.ScaleChanges(picture, pixels);
      WindowScaler fresh;
      fresh.Resize(width, height);
      std::vector<uint32_t> whole;
      fresh.Scale(picture, whole);
      ASSERT_EQ(pixels.size(), whole.size());
      int wrong = 0, outside = 0, wholeOutside = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          size_t at = static_cast<size_t>(y) * width + x;
          if (pixels[at] != whole[at]) ++wrong;
          bool inside =
              x >= changed.x && x < changed.x + changed.width && y >= changed.y && y < changed.y + changed.height;
          if (!inside && pixels[at] != before[at]) ++outside;
          if (!inside && whole[at] != before[at]) ++wholeOutside;
        }
      EXPECT_EQ(wrong, 0) << width << " x " << height << ", step " << step;
      EXPECT_EQ(outside, 0) << width << " x " << height << ", step " << step;
      EXPECT_EQ(wholeOutside, 0) << width << " x " << height << ", step " << step;
      if (step == 5 || step == 7) {
        EXPECT_EQ(changed, WindowPictureRect{}) << width << " x " << height << ", step " << step;
      } else {
        EXPECT_GT(changed.width, 0) << width << " x " << height << ", step " << step;
      }
    }
    // The same picture again: nothing to redraw.
    EXPECT_EQ(scaler.ScaleChanges(picture, pixels), WindowPictureRect{}) << width << " x " << height;
    // The colours changed: the whole picture.
    screen.colours[3][0] = 0x80;
    EXPECT_EQ(scaler.ScaleChanges(picture, pixels), (WindowPictureRect{0, 0, width, height}));
    WindowScaler fresh;
    fresh.Resize(width, height);
    std::vector<uint32_t> whole;
    fresh.Scale(picture, whole);
    EXPECT_TRUE(pixels == whole) << width << " x " << height;
  }
}

}  // namespace
}  // namespace mirquand
