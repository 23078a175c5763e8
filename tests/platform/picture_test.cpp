// The picture as the terminal gets it: where it fits, its scaling, and the
// encodings decoded back to pixels.
#include "platform/terminal_picture.h"

#include <chafa.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "terminal_decoders.h"

namespace mirquand {
namespace {

using testing::DecodedImage;
using testing::Rgb;
using testing::SampledColumn;
using testing::SampledRow;
using testing::TestFrame;

PixelFrame FrameOf(const TestFrame& frame) { return PixelFrame{frame.attributes.data(), frame.colours}; }

// The sixel colour scale is percent.
Rgb Percent(const Rgb& c) {
  auto p = [](int v) { return static_cast<int>(std::lround(v * 100.0 / 255)); };
  return Rgb{p(c.r), p(c.g), p(c.b)};
}

struct FitCase {
  PictureForm form;
  TerminalGeometry geometry;
  PictureLayout expected;  // worked out by hand from the 4:3 rule
};

TEST(FitPictureTest, LargestCentredFourByThreeAboveTheLastRow) {
  const FitCase cases[] = {
      // 80 x 30 cells of 6 x 13: 29 rows usable; 27 rows of 13 = 351, and
      // 351 * 4/3 = 468 = 78 cells of 6; sixel bands cut 351 to 348.
      {PictureForm::Sixel, {80, 30, 6, 13}, {2, 2, 78, 27, 468, 348, 6, 13}},
      // 300 x 100 cells of 10 x 20: the sixel limit of 1000 allows 50 rows, the
      // width 100 cells = 1000 px allows 750 px = 37 rows; 740 * 4/3 = 986.7 -> 99.
      {PictureForm::Sixel, {300, 100, 10, 20}, {32, 101, 99, 37, 990, 738, 10, 20}},
      // kitty has no limit: 120 x 40 cells of 9 x 18, all 39 rows (702 px), 936 px wide.
      {PictureForm::Kitty, {120, 40, 9, 18}, {1, 9, 104, 39, 936, 702, 9, 18}},
      {PictureForm::Iterm2, {120, 40, 9, 18}, {1, 9, 104, 39, 936, 702, 9, 18}},
      // Width-bound: 40 x 60 cells of 8 x 16: 40 cells = 320 px, 240 px = 15 rows.
      {PictureForm::Kitty, {40, 60, 8, 16}, {23, 1, 40, 15, 320, 240, 8, 16}},
      // Symbols, no pixel size: cells 1 x 2; 23 rows = 46 units, 61.3 -> 61 cells.
      {PictureForm::Symbols, {80, 24, 0, 0}, {1, 10, 61, 23, 488, 184, 8, 8}},
      // Symbols with a reported 10 x 20 cell give the same shape.
      {PictureForm::Symbols, {80, 24, 10, 20}, {1, 10, 61, 23, 488, 184, 8, 8}},
      // A terminal of one cell still gets one cell.
      {PictureForm::Symbols, {1, 1, 0, 0}, {1, 1, 1, 1, 8, 8, 8, 8}},
  };
  for (const FitCase& c : cases) {
    PictureLayout got = FitPicture(c.form, c.geometry);
    EXPECT_EQ(got, c.expected) << "form " << static_cast<int>(c.form) << " at " << c.geometry.columns << "x"
                               << c.geometry.rows << ": got top " << got.top << " left " << got.left << " "
                               << got.cellsWide << "x" << got.cellsHigh << " cells, " << got.imageWidth << "x"
                               << got.imageHeight << " px";
  }
}

TEST(FitPictureTest, NeverTheLastRowAndWithinTheSixelLimit) {
  for (int columns : {20, 80, 132, 400}) {
    for (int rows : {2, 10, 24, 50, 200}) {
      for (PictureForm form : {PictureForm::Sixel, PictureForm::Kitty, PictureForm::Symbols}) {
        TerminalGeometry geometry{columns, rows, 7, 15};
        PictureLayout layout = FitPicture(form, geometry);
        EXPECT_LE(layout.top + layout.cellsHigh - 1, rows - 1) << columns << "x" << rows;
        EXPECT_LE(layout.left + layout.cellsWide - 1, columns);
        EXPECT_GE(layout.top, 1);
        EXPECT_GE(layout.left, 1);
        if (form == PictureForm::Sixel) {
          EXPECT_LE(layout.imageWidth, kSixelLimit);
          EXPECT_LE(layout.imageHeight, kSixelLimit);
          EXPECT_EQ(layout.imageHeight % 6, 0);
        }
        // 4:3 in the terminal's pixels, but for a cell each way.
        double aspect = static_cast<double>(layout.cellsWide * 7) / (layout.cellsHigh * 15);
        if (layout.cellsHigh > 3 && layout.cellsWide > 3) {
          EXPECT_NEAR(aspect, 4.0 / 3, 4.0 / 3 * (1.0 / layout.cellsWide + 1.0 / layout.cellsHigh))
              << columns << "x" << rows;
        }
      }
    }
  }
}

TEST(FitPictureTest, ATerminalsClaimsAreBelievedOnlyUpToARealScreen) {
  const FitCase cases[] = {
      // An 8K screen of 20 x 40 cells is real and untouched: 107 rows of 40 =
      // 4280 px, 4280 * 4/3 = 5706.7 px = 285.3 -> 285 cells.
      {PictureForm::Kitty, {384, 108, 20, 40}, {1, 50, 285, 107, 5700, 4280, 20, 40}},
      // One cell of 20000 x 20000 pixels: a cell as large as a screen.
      {PictureForm::Kitty, {1, 1, 20000, 20000}, {1, 1, 1, 1, 8192, 8192, 8192, 8192}},
      {PictureForm::Iterm2, {1, 1, 20000, 20000}, {1, 1, 1, 1, 8192, 8192, 8192, 8192}},
      // Sixels: a cell as large as the sixel limit, 1000 rows cut to 996.
      {PictureForm::Sixel, {1, 1, 20000, 20000}, {1, 1, 1, 1, 1000, 996, 1000, 1000}},
      // 65535 x 65535 cells of one pixel: 8192 cells across, 6144 down.
      {PictureForm::Kitty, {65535, 65535, 1, 1}, {29696, 28672, 8192, 6144, 8192, 6144, 1, 1}},
      // Symbols on 65535 x 65535 cells: 1024 cells of 8 pixels across; cells
      // 1 x 2, so 1024 * 3/4 / 2 = 384 rows.
      {PictureForm::Symbols, {65535, 65535, 0, 0}, {32576, 32256, 1024, 384, 8192, 3072, 8, 8}},
  };
  for (const FitCase& c : cases) {
    PictureLayout got = FitPicture(c.form, c.geometry);
    EXPECT_EQ(got, c.expected) << "form " << static_cast<int>(c.form) << " at " << c.geometry.columns << "x"
                               << c.geometry.rows << " cells of " << c.geometry.cellWidth << "x"
                               << c.geometry.cellHeight << ": got top " << got.top << " left " << got.left << " "
                               << got.cellsWide << "x" << got.cellsHigh << " cells, " << got.imageWidth << "x"
                               << got.imageHeight << " px";
  }
  // Whatever the terminal says, the image stays within a screen (the sixel
  // limit for sixels) and the cells within the terminal.
  for (int columns : {1, 2, 300, 65535}) {
    for (int rows : {1, 2, 100, 65535}) {
      for (int cell : {0, 1, 7, 999, 1001, 9000, 65535}) {
        for (PictureForm form : {PictureForm::Kitty, PictureForm::Iterm2, PictureForm::Sixel, PictureForm::Symbols}) {
          PictureLayout layout = FitPicture(form, TerminalGeometry{columns, rows, cell, 65535 - cell});
          int limit = form == PictureForm::Sixel ? kSixelLimit : kLargestPicture;
          SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows) + " cell " + std::to_string(cell));
          EXPECT_LE(layout.imageWidth, limit);
          EXPECT_LE(layout.imageHeight, limit);
          EXPECT_GE(layout.imageWidth, 1);
          EXPECT_GE(layout.imageHeight, 1);
          EXPECT_LE(layout.left + layout.cellsWide - 1, columns);
          EXPECT_LE(layout.top + layout.cellsHigh - 1, std::max(rows - 1, 1));
        }
      }
    }
  }
}

TEST(ScaleFrameTest, NearestNeighbourBothWays) {
  TestFrame frame = testing::ScatteredFrame(7, 5000);
  frame.at(0, 0) = 1;
  frame.at(319, 199) = 2;
  // Twice the size: every frame pixel becomes a 2 x 2 block. Half the size:
  // image pixel (X, Y) shows frame pixel (2X + 1, 2Y + 1).
  for (auto [width, height] : {std::pair{640, 400}, std::pair{160, 100}, std::pair{468, 348}}) {
    std::vector<uint8_t> rgba;
    ScaleFrame(FrameOf(frame), width, height, rgba);
    ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * height * 4);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int column = width == 640 ? x / 2 : width == 160 ? 2 * x + 1 : SampledColumn(x, width);
        int row = height == 400 ? y / 2 : height == 100 ? 2 * y + 1 : SampledRow(y, height);
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        Rgb want = frame.ColourAt(column, row);
        if (Rgb{p[0], p[1], p[2]} != want || p[3] != 0xFF) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << width << "x" << height;
  }
}

TEST(QuadrantTest, EveryLitPixelLightsTheQuadrantThatCoversIt) {
  // Fewer quadrants than pixels (80 x 24 terminal), about as many, and more
  // than pixels across (a 200-column terminal).
  for (auto [cellsWide, cellsHigh] : {std::pair{61, 23}, std::pair{160, 100}, std::pair{200, 40}}) {
    int quadsWide = 2 * cellsWide, quadsHigh = 2 * cellsHigh, width = 8 * cellsWide;
    for (int probe = 0; probe < 400; ++probe) {
      int column = probe < 4 ? (probe & 1) * 319 : (probe * 7919) % 320;
      int row = probe < 4 ? (probe >> 1) * 199 : (probe * 104729) % 200;
      TestFrame frame;
      frame.at(column, row) = 2;
      std::vector<uint8_t> rgba;
      ReduceFrameToQuadrants(FrameOf(frame), cellsWide, cellsHigh, rgba);
      ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * 8 * cellsHigh * 4);
      int lit = 0;
      for (int qy = 0; qy < quadsHigh; ++qy) {
        for (int qx = 0; qx < quadsWide; ++qx) {
          // Each quadrant is a solid 4 x 4 block; look at its corner.
          const uint8_t* p = &rgba[(static_cast<size_t>(qy) * 4 * width + qx * 4) * 4];
          if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
          ++lit;
          EXPECT_EQ((Rgb{p[0], p[1], p[2]}), (Rgb{0xFF, 0x55, 0xFF}));
          // The quadrant spans the dot's place on the screen.
          double left = qx * 320.0 / quadsWide, right = (qx + 1) * 320.0 / quadsWide;
          double top = qy * 200.0 / quadsHigh, bottom = (qy + 1) * 200.0 / quadsHigh;
          EXPECT_LT(left, column + 1.0 + 1e-9);
          EXPECT_GT(right, column - 1.0);
          EXPECT_LT(top, row + 1.0 + 1e-9);
          EXPECT_GT(bottom, row - 1.0);
        }
      }
      EXPECT_GE(lit, 1) << "dot at " << column << "," << row << " lost at " << cellsWide << "x" << cellsHigh;
      if (quadsWide <= 320 && quadsHigh <= 200) {
        EXPECT_EQ(lit, 1);
      }
    }
  }
}

TEST(QuadrantTest, HighestAttributeWinsAndBlankStaysBlack) {
  TestFrame frame;
  std::vector<uint8_t> rgba;
  ReduceFrameToQuadrants(FrameOf(frame), 61, 23, rgba);
  EXPECT_TRUE(std::all_of(rgba.begin(), rgba.end(), [i = 0](uint8_t v) mutable { return (i++ % 4 == 3) ? v == 0xFF : v == 0; }));
  // A quadrant of 61 cells covers 320 / 122 = 2.6 columns: pixels 0 and 1 share the first.
  frame.at(0, 0) = 1;
  frame.at(1, 0) = 3;
  ReduceFrameToQuadrants(FrameOf(frame), 61, 23, rgba);
  EXPECT_EQ((Rgb{rgba[0], rgba[1], rgba[2]}), (Rgb{0xFF, 0xFF, 0xFF}));
}

class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override { termInfo_ = chafa_term_db_get_fallback_info(chafa_term_db_get_default()); }
  void TearDown() override { chafa_term_info_unref(termInfo_); }
  ChafaTermInfo* termInfo_ = nullptr;
};

TEST_F(EncoderTest, SixelsShowEveryPixelExactly) {
  // A full picture and sparse ones (the first frames): a single dot, and a
  // few of each colour.
  TestFrame single;
  single.at(160, 100) = 3;
  for (const TestFrame& frame : {testing::ScatteredFrame(3, 8000), single, testing::ScatteredFrame(3, 12)})
  for (TerminalGeometry geometry : {TerminalGeometry{80, 30, 6, 13}, TerminalGeometry{200, 60, 10, 20}}) {
    PictureLayout layout = FitPicture(PictureForm::Sixel, geometry);
    PictureEncoder encoder(PictureForm::Sixel, SymbolColours::Direct, layout, termInfo_);
    std::string bytes = encoder.Encode(FrameOf(frame));
    // Placed at the layout's cell first.
    std::string move = "\x1b[" + std::to_string(layout.top) + ";" + std::to_string(layout.left) + "H";
    EXPECT_EQ(bytes.rfind(move, 0), 0u);
    DecodedImage image = testing::DecodeSixel(bytes);
    ASSERT_TRUE(image.valid);
    ASSERT_EQ(image.width, layout.imageWidth);
    ASSERT_EQ(image.height, layout.imageHeight);
    int wrong = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.at(x, y) != Percent(frame.ColourAt(SampledColumn(x, image.width), SampledRow(y, image.height))))
          ++wrong;
    EXPECT_EQ(wrong, 0) << "of " << image.width * image.height << " pixels";
    int lit = 0;
    for (const Rgb& pixel : image.pixels) lit += pixel != Rgb{0, 0, 0};
    EXPECT_GT(lit, 0);
  }
}

TEST_F(EncoderTest, KittyImagesAreExactAndReplaceTheOldOnes) {
  TestFrame frame = testing::ScatteredFrame(5, 8000);
  PictureLayout layout = FitPicture(PictureForm::Kitty, TerminalGeometry{100, 40, 8, 16});
  PictureEncoder encoder(PictureForm::Kitty, SymbolColours::Direct, layout, termInfo_);
  for (int round = 0; round < 2; ++round) {
    std::string bytes = encoder.Encode(FrameOf(frame));
    EXPECT_EQ(bytes.rfind(kKittyDeleteImages, 0), 0u) << "old images deleted first";
    DecodedImage image = testing::DecodeKitty(bytes);
    ASSERT_TRUE(image.valid);
    ASSERT_EQ(image.width, layout.imageWidth);
    ASSERT_EQ(image.height, layout.imageHeight);
    EXPECT_NE(bytes.find("c=" + std::to_string(layout.cellsWide) + ",r=" + std::to_string(layout.cellsHigh)),
              std::string::npos);
    int wrong = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.at(x, y) != frame.ColourAt(SampledColumn(x, image.width), SampledRow(y, image.height))) ++wrong;
    EXPECT_EQ(wrong, 0);
    frame.at(10, 10) = 3;
  }
}

TEST_F(EncoderTest, Iterm2ImagesSpanTheLayoutsCells) {
  TestFrame frame = testing::ScatteredFrame(9, 100);
  PictureLayout layout = FitPicture(PictureForm::Iterm2, TerminalGeometry{100, 40, 8, 16});
  PictureEncoder encoder(PictureForm::Iterm2, SymbolColours::Direct, layout, termInfo_);
  std::string bytes = encoder.Encode(FrameOf(frame));
  std::string header = "\x1b]1337;File=inline=1;width=" + std::to_string(layout.cellsWide) +
                       ";height=" + std::to_string(layout.cellsHigh) + ";";
  EXPECT_NE(bytes.find(header), std::string::npos);
}

TEST_F(EncoderTest, SymbolsShowEveryQuadrantExactly) {
  // 160 x 100 cells: one quadrant per frame pixel, so the decoded quadrants
  // must be the frame itself. White on black, as plotted: a cell has two
  // colours at most.
  TestFrame frame = testing::ScatteredFrame(11, 12000, true);
  PictureLayout layout{3, 5, 160, 100, 1280, 800, 8, 8};
  PictureEncoder encoder(PictureForm::Symbols, SymbolColours::Direct, layout, termInfo_);
  std::string bytes = encoder.Encode(FrameOf(frame));
  EXPECT_EQ(bytes.find('\n'), std::string::npos) << "rows are placed, not broken";
  DecodedImage screen = testing::DecodeQuadrants(bytes, 170, 110);
  ASSERT_TRUE(screen.valid);
  int wrong = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (screen.at(2 * (layout.left - 1) + x, 2 * (layout.top - 1) + y) != frame.ColourAt(x, y)) ++wrong;
  EXPECT_EQ(wrong, 0);
  // Nothing left of or above the picture.
  EXPECT_EQ(screen.at(2 * (layout.left - 1) - 1, 2 * (layout.top - 1)), (Rgb{-1, -1, -1}));
  EXPECT_EQ(screen.at(2 * (layout.left - 1), 2 * (layout.top - 1) - 1), (Rgb{-1, -1, -1}));
}

TEST_F(EncoderTest, SymbolsAt80By24KeepEveryDot) {
  TestFrame frame = testing::ScatteredFrame(13, 300, true);
  PictureLayout layout = FitPicture(PictureForm::Symbols, TerminalGeometry{80, 24, 0, 0});
  PictureEncoder encoder(PictureForm::Symbols, SymbolColours::Direct, layout, termInfo_);
  DecodedImage screen = testing::DecodeQuadrants(encoder.Encode(FrameOf(frame)), 80, 24);
  ASSERT_TRUE(screen.valid);
  std::vector<uint8_t> expected;
  ReduceFrameToQuadrants(FrameOf(frame), layout.cellsWide, layout.cellsHigh, expected);
  int wrong = 0, lit = 0;
  for (int qy = 0; qy < 2 * layout.cellsHigh; ++qy) {
    for (int qx = 0; qx < 2 * layout.cellsWide; ++qx) {
      const uint8_t* p = &expected[(static_cast<size_t>(qy) * 4 * layout.imageWidth + qx * 4) * 4];
      Rgb want{p[0], p[1], p[2]};
      lit += want != Rgb{0, 0, 0};
      if (screen.at(2 * (layout.left - 1) + qx, 2 * (layout.top - 1) + qy) != want) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(lit, 200);
}

}  // namespace
}  // namespace mirquand
