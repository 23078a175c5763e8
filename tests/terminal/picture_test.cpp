// The picture as the terminal gets it: where it fits, its scaling, and the
// encodings decoded back to pixels.
#include "terminal/terminal_picture.h"

#include <chafa.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "memory/memory_display.h"
#include "plotter/plotter.h"
#include "screen/screen.h"
#include "terminal/kitty_encoder.h"
#include "terminal/picture_threads.h"
#include "terminal/resampling.h"
#include "tests/terminal/terminal_decoders.h"

namespace mirquand {
namespace {

using test::DecodedImage;
using test::Rgb;
using test::SampledColumn;
using test::SampledRow;
using test::TestPicture;

PixelPicture PictureOf(const TestPicture& frame) { return PixelPicture{frame.attributes.data(), frame.colours}; }

// Pixels of a decoded image that are not the picture scaled to the picture at
// its place in the layout, with the background colour around it (percent:
// sixel colours).
int WrongPixels(const DecodedImage& image, const TestPicture& frame, const PictureLayout& layout, bool percent) {
  int wrong = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int px = x - layout.pictureX, py = y - layout.pictureY;
      bool inside = px >= 0 && px < layout.pictureWidth && py >= 0 && py < layout.pictureHeight;
      Rgb want = inside ? frame.ColourAt(SampledColumn(px, layout.pictureWidth), SampledRow(py, layout.pictureHeight))
                        : Rgb{frame.colours[0][0], frame.colours[0][1], frame.colours[0][2]};
      if (image.at(x, y) != (percent ? test::Percent(want) : want)) ++wrong;
    }
  }
  return wrong;
}

// The program's own finished picture: the title and the walk, plotted into
// the memory display's buffer.
const TestPicture& ProgramPicture() {
  static const TestPicture picture = [] {
    InitNumerics();
    ResetScreen();
    MemoryDisplay device;
    AttachDisplay(device, 80, 25);
    SetUpScreen();
    WalkGrid();
    TestPicture frame;
    std::copy(Screen().pixels.attributes.begin(), Screen().pixels.attributes.end(), frame.attributes.begin());
    ResetScreen();
    return frame;
  }();
  return picture;
}

// Brightness on a scale of 0 to 1 (Rec. 601 luma).
double Brightness(const Rgb& c) { return (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255; }

// The frame's brightness averaged over the rectangle [x0, x1) x [y0, y1) in
// frame pixels, partial pixels counted by their share.
double AverageBrightness(const TestPicture& frame, double x0, double x1, double y0, double y1) {
  double sum = 0;
  for (int y = static_cast<int>(y0); y < y1 && y < 200; ++y) {
    double h = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
    for (int x = static_cast<int>(x0); x < x1 && x < 320; ++x) {
      double w = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
      sum += w * h * Brightness(frame.ColourAt(x, y));
    }
  }
  return sum / ((x1 - x0) * (y1 - y0));
}

// The mean absolute difference between each picture cell's brightness as
// drawn (coverage x foreground + (1 - coverage) x background) and the
// frame's brightness over the same area; -1 when a cell is not a block
// symbol in explicit colours.
double DensityError(const std::string& bytes, const PictureLayout& layout, const TestPicture& frame, int columns,
                    int rows) {
  test::CellScreen screen = test::DecodeCells(bytes, columns, rows);
  double error = 0;
  for (int row = 0; row < layout.cellsHigh; ++row) {
    for (int column = 0; column < layout.cellsWide; ++column) {
      const test::Cell& cell = screen.at(layout.left + column, layout.top + row);
      std::optional<double> coverage = test::SymbolCoverage(cell.code);
      if (!coverage) return -1;
      if ((*coverage > 0 && cell.fg.r < 0) || (*coverage < 1 && cell.bg.r < 0)) return -1;
      double drawn = (*coverage > 0 ? *coverage * Brightness(cell.fg) : 0) +
                     (*coverage < 1 ? (1 - *coverage) * Brightness(cell.bg) : 0);
      double x0 = column * 320.0 / layout.cellsWide, x1 = (column + 1) * 320.0 / layout.cellsWide;
      double y0 = row * 200.0 / layout.cellsHigh, y1 = (row + 1) * 200.0 / layout.cellsHigh;
      error += std::abs(drawn - AverageBrightness(frame, x0, x1, y0, y1));
    }
  }
  return error / (layout.cellsWide * layout.cellsHigh);
}

struct FitCase {
  PictureForm form;
  TerminalGeometry geometry;
  PictureLayout expected;  // worked out by hand from the 4:3 rule
};

// The end waits for the encoders' threads only while there are more than
// before they started. A count that could not be read (0: too few
// descriptors to open /proc) is the main thread alone before, and no
// reason to wait now.
TEST(PictureThreadsTest, LeftWhileMoreThanBefore) {
  struct Case {
    int before, now;
    bool left;
  };
  const Case cases[] = {
      {1, 1, false},
      {1, 4, true},
      {2, 3, true},
      {3, 2, false},
      // Not read at the start: the main thread alone.
      {0, 1, false},
      {0, 5, true},
      // Not read at the end.
      {1, 0, false},
      {0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ThreadsLeftSince(c.before, c.now), c.left) << c.before << " before, " << c.now << " now";
}

TEST(FitPictureTest, LargestCentredFourByThreeAboveTheLastRow) {
  const FitCase cases[] = {
      // 80 x 30 cells of 6 x 13: 29 rows usable; 27 rows of 13 = 351, and
      // 351 * 4/3 = 468 = 78 cells of 6; sixel bands cut 351 to 348. Centred
      // on the 480 x 390 window: at (6, 21), that is 8 px into row 2; the
      // image spans rows 2 to 29 (364 px, cut to 360).
      {PictureForm::Sixel, {80, 30, 6, 13}, {2, 2, 78, 28, 468, 360, 6, 13, 80, 30, 0, 8, 468, 348}},
      // 300 x 100 cells of 10 x 20: the sixel limit of 1000 less a cell allows
      // 49 rows and 99 columns; 99 columns = 990 px give 742 px = 37 rows;
      // 740 * 4/3 = 986.7 -> 99 cells; bands: 738. Centred on 3000 x 2000:
      // at (1005, 631), 5 px into column 101 and 11 px into row 32; the image
      // is 100 x 38 cells (1000 x 760, cut to 756).
      {PictureForm::Sixel, {300, 100, 10, 20}, {32, 101, 100, 38, 1000, 756, 10, 20, 300, 100, 5, 11, 990, 738}},
      // kitty has no limit: 120 x 40 cells of 9 x 18, all 39 rows (702 px),
      // 936 px wide, centred across (72 px = 8 cells in); the last row keeps
      // it at the top.
      {PictureForm::Kitty, {120, 40, 9, 18}, {1, 9, 104, 39, 936, 702, 9, 18, 120, 40, 0, 0, 936, 702}},
      {PictureForm::Iterm2, {120, 40, 9, 18}, {1, 9, 104, 39, 936, 702, 9, 18, 120, 40, 0, 0, 936, 702}},
      // Width-bound: 40 x 60 cells of 8 x 16: 40 cells = 320 px, 240 px = 15
      // rows, centred on the 960 px high window at 360 px: 8 px into row 23.
      {PictureForm::Kitty, {40, 60, 8, 16}, {23, 1, 40, 16, 320, 256, 8, 16, 40, 60, 0, 8, 320, 240}},
      // Symbols, no pixel size: cells 1 x 2; 23 rows = 46 units, 61.3 -> 61 cells.
      {PictureForm::Symbols, {80, 24, 0, 0}, {1, 10, 61, 23, 488, 184, 8, 8, 80, 24, 0, 0, 488, 184}},
      // Symbols with a reported 10 x 20 cell give the same shape.
      {PictureForm::Symbols, {80, 24, 10, 20}, {1, 10, 61, 23, 488, 184, 8, 8, 80, 24, 0, 0, 488, 184}},
      // A terminal of one cell still gets one cell.
      {PictureForm::Symbols, {1, 1, 0, 0}, {1, 1, 1, 1, 8, 8, 8, 8, 1, 1, 0, 0, 8, 8}},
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
        bool pixels = form != PictureForm::Symbols;
        int width = pixels ? layout.pictureWidth : layout.cellsWide * 7;
        int height = pixels ? layout.pictureHeight : layout.cellsHigh * 15;
        double aspect = static_cast<double>(width) / height;
        if (height > 3 * 15 && width > 3 * 7) {
          EXPECT_NEAR(aspect, 4.0 / 3, 4.0 / 3 * (7.0 / width + 15.0 / height)) << columns << "x" << rows;
        }
        if (!pixels) continue;
        // The picture within its image, centred on the window across, and
        // down as far as the last row allows.
        EXPECT_LE(layout.pictureX + layout.pictureWidth, layout.imageWidth);
        EXPECT_LE(layout.pictureY + layout.pictureHeight, layout.imageHeight);
        EXPECT_LT(layout.pictureX, 7);
        double x = (layout.left - 1) * 7 + layout.pictureX + layout.pictureWidth / 2.0;
        double y = (layout.top - 1) * 15 + layout.pictureY + layout.pictureHeight / 2.0;
        double bottom = (layout.top - 1) * 15 + layout.pictureY + layout.pictureHeight;
        EXPECT_NEAR(x, columns * 7 / 2.0, 0.5) << columns << "x" << rows;
        if (rows > 2 && std::abs(y - rows * 15 / 2.0) > 0.5) {
          EXPECT_LT(y, rows * 15 / 2.0);
          // Raised no more than the last row or the sixel bands ask.
          EXPECT_GE(bottom, (rows - 1) * 15 - (form == PictureForm::Sixel ? 5 : 0)) << columns << "x" << rows;
        }
      }
    }
  }
}

TEST(FitPictureTest, ATerminalsClaimsAreBelievedOnlyUpToARealScreen) {
  const FitCase cases[] = {
      // An 8K screen of 20 x 40 cells is real and untouched: 107 rows of 40 =
      // 4280 px, 4280 * 4/3 = 5706.7 px = 285.3 -> 285 cells (5700 px),
      // centred across at 990 px: 10 px into column 50, an image of 286 cells.
      {PictureForm::Kitty, {384, 108, 20, 40}, {1, 50, 286, 107, 5720, 4280, 20, 40, 384, 108, 10, 0, 5700, 4280}},
      // One cell of 20000 x 20000 pixels: a cell as large as a screen.
      {PictureForm::Kitty, {1, 1, 20000, 20000}, {1, 1, 1, 1, 8192, 8192, 8192, 8192, 1, 1, 0, 0, 8192, 8192}},
      {PictureForm::Iterm2, {1, 1, 20000, 20000}, {1, 1, 1, 1, 8192, 8192, 8192, 8192, 1, 1, 0, 0, 8192, 8192}},
      // Sixels: a cell as large as the sixel limit, 1000 rows cut to 996; no
      // room to move it down.
      {PictureForm::Sixel, {1, 1, 20000, 20000}, {1, 1, 1, 1, 1000, 996, 1000, 1000, 1, 1, 0, 0, 1000, 996}},
      // 65535 x 65535 cells of one pixel: 8191 cells across (a cell kept for
      // an offset), 6143 down, centred.
      {PictureForm::Kitty,
       {65535, 65535, 1, 1},
       {29697, 28673, 8191, 6143, 8191, 6143, 1, 1, 65535, 65535, 0, 0, 8191, 6143}},
      // Symbols on 65535 x 65535 cells: 1024 cells of 8 pixels across; cells
      // 1 x 2, so 1024 * 3/4 / 2 = 384 rows.
      {PictureForm::Symbols,
       {65535, 65535, 0, 0},
       {32576, 32256, 1024, 384, 8192, 3072, 8, 8, 65535, 65535, 0, 0, 8192, 3072}},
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

TEST(ScalePictureTest, NearestNeighbourBothWays) {
  TestPicture frame = test::ScatteredPicture(7, 5000);
  frame.at(0, 0) = 1;
  frame.at(319, 199) = 2;
  // Twice the size: every frame pixel becomes a 2 x 2 block. Half the size:
  // image pixel (X, Y) shows frame pixel (2X + 1, 2Y + 1).
  for (auto [width, height] : {std::pair{640, 400}, std::pair{160, 100}, std::pair{468, 348}}) {
    std::vector<uint8_t> rgba;
    ScalePicture(PictureOf(frame), width, height, rgba);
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

TEST(AveragePictureTest, EachPixelIsTheMeanOfTheAreaItCovers) {
  // Column 2 lit (white) over the whole height.
  TestPicture column;
  for (int y = 0; y < 200; ++y) column.at(2, y) = 3;
  // A checkerboard: every 2 x 2 block is half lit.
  TestPicture checks;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) checks.at(x, y) = (x + y) % 2 == 0 ? 3 : 0;
  struct Case {
    const TestPicture* frame;
    int width, height;
    int x, y;
    int expected;  // red channel, worked out by hand
  };
  const Case cases[] = {
      // 160 wide: pixel 1 covers columns 2 and 3, half lit: 127.5 -> 128.
      {&column, 160, 200, 1, 7, 128},
      {&column, 160, 200, 0, 7, 0},
      // 128 wide: 2.5 columns each; pixel 0 holds half of column 2, pixel 1
      // the other half: 0.5 / 2.5 of 255 = 51.
      {&column, 128, 100, 0, 50, 51},
      {&column, 128, 100, 1, 50, 51},
      {&column, 128, 100, 2, 50, 0},
      // 640 wide: a quarter of a column each, the column's own colour.
      {&column, 640, 400, 4, 0, 255},
      {&column, 640, 400, 5, 399, 255},
      {&column, 640, 400, 6, 0, 0},
      // The checkerboard averaged over 2 x 2 is half lit everywhere.
      {&checks, 160, 100, 0, 0, 128},
      {&checks, 160, 100, 159, 99, 128},
      // Over 3 x 1 (width 320 / 3 is not whole: a third of 320 = 106.67 px):
      // about half lit.
      {&checks, 3, 1, 1, 0, 128},
      // 488 x 184 (the 80 x 24 picture): 0.656 columns by 1.087 rows; pixel
      // (0, 0) covers 0.656 of column 0, rows 0 and 0.087 of row 1: lit
      // share (1 x 0.656 + 0.087 x 0) / (0.656 x 1.087) = 0.92 -> 234.6 -> 235.
      {&checks, 488, 184, 0, 0, 235},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgba;
    AveragePicture(PictureOf(*c.frame), c.width, c.height, rgba);
    ASSERT_EQ(rgba.size(), static_cast<size_t>(c.width) * c.height * 4);
    const uint8_t* p = &rgba[(static_cast<size_t>(c.y) * c.width + c.x) * 4];
    EXPECT_EQ(p[0], c.expected) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
    EXPECT_EQ(p[1], c.expected);
    EXPECT_EQ(p[3], 0xFF);
  }
}

TEST(AveragePictureTest, KeepsThePicturesBrightnessAtEverySize) {
  const TestPicture& picture = ProgramPicture();
  long lit = std::count(picture.attributes.begin(), picture.attributes.end(), 3);
  for (auto [width, height] : {std::pair{488, 184}, std::pair{728, 272}, std::pair{1600, 472}, std::pair{7, 3}}) {
    std::vector<uint8_t> rgba;
    AveragePicture(PictureOf(picture), width, height, rgba);
    double sum = 0;
    for (size_t p = 0; p < rgba.size(); p += 4) sum += rgba[p];
    // Rounding moves each pixel by at most half a step.
    EXPECT_NEAR(sum / (static_cast<double>(width) * height), 255.0 * lit / 64000, 0.5) << width << "x" << height;
  }
}

TEST(DitherQuadrantsTest, QuadrantsTakeThePicturesColoursAndGreysAndKeepItsDensity) {
  const TestPicture& picture = ProgramPicture();
  // 61 x 23 cells (80 x 24) and 160 x 100, where each quadrant is one frame
  // pixel and nothing is left to dither.
  for (auto [cellsWide, cellsHigh] : {std::pair{61, 23}, std::pair{160, 100}}) {
    std::vector<uint8_t> rgba;
    DitherQuadrants(PictureOf(picture), cellsWide, cellsHigh, rgba);
    int width = 8 * cellsWide;
    ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * 8 * cellsHigh * 4);
    int mixed = 0, foreign = 0;
    double sum = 0;
    for (int qy = 0; qy < 2 * cellsHigh; ++qy) {
      for (int qx = 0; qx < 2 * cellsWide; ++qx) {
        const uint8_t* corner = &rgba[(static_cast<size_t>(qy) * 4 * width + qx * 4) * 4];
        for (int k = 0; k < 16; ++k)
          mixed +=
              std::memcmp(corner, &rgba[(static_cast<size_t>(qy * 4 + k / 4) * width + qx * 4 + k % 4) * 4], 4) != 0;
        Rgb colour{corner[0], corner[1], corner[2]};
        foreign += colour != Rgb{0, 0, 0} && colour != Rgb{255, 255, 255} && colour != Rgb{0x7F, 0x7F, 0x7F} &&
                   colour != Rgb{0xD8, 0xD8, 0xD8};
        sum += corner[0];
        if (cellsWide == 160) {
          EXPECT_EQ(colour, picture.ColourAt(qx, qy));
        }
      }
    }
    EXPECT_EQ(mixed, 0) << "each quadrant is one colour";
    EXPECT_EQ(foreign, 0) << "black, white (the frame's colours) and the two greys only";
    long lit = std::count(picture.attributes.begin(), picture.attributes.end(), 3);
    EXPECT_NEAR(sum / (4.0 * cellsWide * cellsHigh), 255.0 * lit / 64000, 2.0);
  }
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
  TestPicture single;
  single.at(160, 100) = 3;
  for (const TestPicture& frame : {test::ScatteredPicture(3, 8000), single, test::ScatteredPicture(3, 12)})
    for (TerminalGeometry geometry : {TerminalGeometry{80, 30, 6, 13}, TerminalGeometry{200, 60, 10, 20}}) {
      PictureLayout layout = FitPicture(PictureForm::Sixel, geometry);
      PictureEncoder encoder(PictureForm::Sixel, SymbolColours::Direct, layout, termInfo_);
      std::string bytes = encoder.Encode(PictureOf(frame));
      // Placed at the layout's cell first.
      std::string move = "\x1b[" + std::to_string(layout.top) + ";" + std::to_string(layout.left) + "H";
      EXPECT_EQ(bytes.rfind(move, 0), 0u);
      DecodedImage image = test::DecodeSixel(bytes);
      ASSERT_TRUE(image.valid);
      ASSERT_EQ(image.width, layout.imageWidth);
      ASSERT_EQ(image.height, layout.imageHeight);
      EXPECT_EQ(WrongPixels(image, frame, layout, true), 0) << "of " << image.width * image.height << " pixels";
      int lit = 0;
      for (const Rgb& pixel : image.pixels) lit += pixel != Rgb{0, 0, 0};
      EXPECT_GT(lit, 0);
    }
}

// Stripes of the four attributes, in palettes whose colours differ in one
// channel alone; the program's own has white and light cyan, which differ
// only in red. (On a big-endian machine chafa on its own gives colours that
// differ only in red one sixel register.)
TEST_F(EncoderTest, SixelColoursDifferingInOneChannelStayApart) {
  const uint8_t palettes[][4][3] = {
      {{0x00, 0x00, 0x00}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}},
      {{0x00, 0x00, 0x00}, {0x40, 0x00, 0x00}, {0xA0, 0x00, 0x00}, {0xFF, 0x00, 0x00}},
      {{0x20, 0x20, 0x20}, {0x20, 0x80, 0x20}, {0x20, 0xC0, 0x20}, {0x20, 0xFF, 0x20}},
      {{0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xAA}, {0xFF, 0xFF, 0xFF}},
  };
  TestPicture frame;
  for (int row = 0; row < 200; ++row)
    for (int column = 0; column < 320; ++column)
      frame.at(column, row) = static_cast<uint8_t>((column / 20 + row / 50) % 4);
  PictureLayout layout = FitPicture(PictureForm::Sixel, TerminalGeometry{80, 30, 6, 13});
  for (size_t p = 0; p < std::size(palettes); ++p) {
    std::memcpy(frame.colours, palettes[p], sizeof frame.colours);
    SCOPED_TRACE("palette " + std::to_string(p));
    PictureEncoder encoder(PictureForm::Sixel, SymbolColours::Direct, layout, termInfo_);
    DecodedImage image = test::DecodeSixel(encoder.Encode(PictureOf(frame)));
    ASSERT_TRUE(image.valid);
    ASSERT_EQ(image.width, layout.imageWidth);
    ASSERT_EQ(image.height, layout.imageHeight);
    EXPECT_EQ(WrongPixels(image, frame, layout, true), 0) << "of " << image.width * image.height << " pixels";
  }
}

TEST_F(EncoderTest, KittyImagesArePngExactAndReplaceTheOldOnes) {
  // The program's picture, a scatter of every colour, an empty screen (the
  // first picture), at a usual size and at a single cell.
  const TestPicture empty, scatter = test::ScatteredPicture(5, 8000);
  for (const TestPicture* frame : {&ProgramPicture(), &scatter, &empty}) {
    for (TerminalGeometry geometry : {TerminalGeometry{100, 40, 8, 16}, TerminalGeometry{1, 2, 7, 15}}) {
      PictureLayout layout = FitPicture(PictureForm::Kitty, geometry);
      PictureEncoder encoder(PictureForm::Kitty, SymbolColours::Direct, layout, termInfo_);
      TestPicture shown = *frame;
      for (int round = 0; round < 2; ++round) {
        std::string bytes = encoder.Encode(PictureOf(shown));
        EXPECT_EQ(bytes.rfind(kKittyDeleteImages, 0), 0u) << "old images deleted first";
        DecodedImage image = test::DecodeKitty(bytes);
        ASSERT_TRUE(image.valid);
        ASSERT_EQ(image.width, layout.imageWidth);
        ASSERT_EQ(image.height, layout.imageHeight);
        std::string command = "\x1b_Ga=T,f=100,q=2,c=" + std::to_string(layout.cellsWide) +
                              ",r=" + std::to_string(layout.cellsHigh) + ",";
        EXPECT_NE(bytes.find(command), std::string::npos);
        // Chunks of at most 4096 base64 bytes, the later ones with m= alone.
        size_t chunks = 0;
        for (size_t at = bytes.find("\x1b_G", 1); at != std::string::npos; at = bytes.find("\x1b_G", at + 1)) {
          size_t semicolon = bytes.find(';', at), close = bytes.find("\x1b\\", at);
          ASSERT_LT(semicolon, close);
          EXPECT_LE(close - semicolon - 1, 4096u);
          if (chunks++ > 0) {
            EXPECT_EQ(bytes.substr(at + 3, 2), "m=");
          }
        }
        EXPECT_GE(chunks, 1u);
        EXPECT_EQ(WrongPixels(image, shown, layout, false), 0);
        // Far below the raw pixels' 4 bytes (base64: 5.3) per pixel.
        EXPECT_LT(bytes.size(), static_cast<size_t>(layout.imageWidth) * layout.imageHeight / 4 + 1000);
        shown.at(10, 10) = 2;
        shown.at(319, 199) = 1;
      }
    }
  }
}

TEST_F(EncoderTest, Iterm2ImagesArePngExactAndSpanTheLayoutsCells) {
  // The program's picture and a scatter of every colour, at 100 x 40 cells
  // of 10 x 20 pixels, at a large window and at a single cell.
  const TestPicture scatter = test::ScatteredPicture(9, 8000);
  for (const TestPicture* frame : {&ProgramPicture(), &scatter}) {
    for (TerminalGeometry geometry :
         {TerminalGeometry{100, 40, 10, 20}, TerminalGeometry{200, 60, 9, 18}, TerminalGeometry{1, 2, 7, 15}}) {
      SCOPED_TRACE(std::to_string(geometry.columns) + " x " + std::to_string(geometry.rows));
      PictureLayout layout = FitPicture(PictureForm::Iterm2, geometry);
      PictureEncoder encoder(PictureForm::Iterm2, SymbolColours::Direct, layout, termInfo_);
      std::string bytes = encoder.Encode(PictureOf(*frame));
      std::string move = "\x1b[" + std::to_string(layout.top) + ";" + std::to_string(layout.left) + "H";
      EXPECT_EQ(bytes.rfind(move, 0), 0u) << "placed at the layout's top-left cell";
      std::string arguments;
      size_t end = 0;
      DecodedImage image = test::DecodeIterm2(bytes, 0, &end, &arguments);
      ASSERT_TRUE(image.valid) << "PNG data";
      EXPECT_EQ(end, bytes.size());
      ASSERT_EQ(image.width, layout.imageWidth);
      ASSERT_EQ(image.height, layout.imageHeight);
      EXPECT_EQ(WrongPixels(image, *frame, layout, false), 0);
      EXPECT_NE(arguments.find("inline=1"), std::string::npos);
      EXPECT_NE(arguments.find("width=" + std::to_string(layout.cellsWide) + ";"), std::string::npos);
      EXPECT_NE(arguments.find("height=" + std::to_string(layout.cellsHigh) + ";"), std::string::npos);
      EXPECT_NE(arguments.find("preserveAspectRatio=0"), std::string::npos);
      // At ordinary sizes well under 100 KB; raw pixels would be 4 bytes
      // (base64: 5.3) each.
      if (geometry.columns > 1) {
        EXPECT_LT(bytes.size(), 100000u);
      }
    }
  }
}

TEST_F(EncoderTest, SymbolsShowEveryQuadrantExactly) {
  // 160 x 100 cells: one quadrant per frame pixel, so in every colour form
  // the decoded quadrants must be the frame itself. White on black, as
  // plotted: a cell has two colours at most.
  TestPicture frame = test::ScatteredPicture(11, 12000, true);
  PictureLayout layout{3, 5, 160, 100, 1280, 800, 8, 8, 170, 110};
  for (SymbolColours colours : {SymbolColours::Direct, SymbolColours::Indexed256, SymbolColours::Indexed16}) {
    PictureEncoder encoder(PictureForm::Symbols, colours, layout, termInfo_);
    std::string bytes = encoder.Encode(PictureOf(frame));
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << "rows are placed, not broken";
    DecodedImage screen = test::DecodeQuadrants(bytes, 170, 110);
    ASSERT_TRUE(screen.valid) << static_cast<int>(colours);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (screen.at(2 * (layout.left - 1) + x, 2 * (layout.top - 1) + y) != frame.ColourAt(x, y)) ++wrong;
    EXPECT_EQ(wrong, 0) << static_cast<int>(colours);
    // A border of black cells all round, and nothing beyond it.
    int left = 2 * (layout.left - 2), right = 2 * (layout.left + layout.cellsWide - 1);
    int top = 2 * (layout.top - 2), bottom = 2 * (layout.top + layout.cellsHigh - 1);
    int border = 0, beyond = 0;
    for (int y = top - 2; y < bottom + 4; ++y) {
      for (int x = left - 2; x < right + 4; ++x) {
        bool inBorder = x >= left && x < right + 2 && y >= top && y < bottom + 2;
        bool inPicture = x >= left + 2 && x < right && y >= top + 2 && y < bottom;
        if (inBorder && !inPicture) border += screen.at(x, y) != Rgb{0, 0, 0};
        if (!inBorder) beyond += screen.at(x, y) != Rgb{-1, -1, -1};
      }
    }
    EXPECT_EQ(border, 0) << static_cast<int>(colours);
    EXPECT_EQ(beyond, 0) << static_cast<int>(colours);
  }
}

// The two colour forms, a case a test each, so that they run side by side.
class SymbolColoursTest : public EncoderTest, public ::testing::WithParamInterface<SymbolColours> {};

TEST_P(SymbolColoursTest, SymbolsOverTheLastPictureDrawOnlyTheChangedCells) {
  // The walk as the plotter makes it, a picture for every 2000 points: each
  // drawn over the one before must leave the screen as the whole picture,
  // made by an encoder of its own, would, cell for cell. Pictures of
  // several colours, so that cells have two colours and greys.
  const SymbolColours colours = GetParam();
  const TerminalGeometry geometry{100, 30, 0, 0};
  PictureLayout layout = FitPicture(PictureForm::Symbols, geometry);
  PictureEncoder encoder(PictureForm::Symbols, colours, layout, termInfo_);
  TestPicture picture;
  std::string screenBytes;
  long points = 0, partial = 0, pictures = 0, cellsDrawn = 0, differing = 0;
  size_t wholeBytes = 0;
  const long cells = static_cast<long>(layout.cellsWide) * layout.cellsHigh;
  for (int i = 0; i < 342; ++i) {
    double x = -3.16 + 0.01851 * i;
    for (int j = 0; j < 342; ++j) {
      double y = -3.16 + 0.01851 * j;
      long column = std::lround((std::sin(x) * std::cosh(y) + 1.508) * 319 / 3.016);
      long row = std::lround((1.508 - std::cos(x) * std::sinh(y)) * 199 / 3.016);
      if (column >= 0 && column < kPixelColumns && row >= 0 && row < kPixelRows)
        picture.at(static_cast<int>(column), static_cast<int>(row)) = static_cast<uint8_t>(1 + (i + j) % 3);
      if (++points % 2000 != 0 && points != 342L * 342) continue;
      bool over = pictures > 0;
      const std::string& bytes = encoder.Encode(PictureOf(picture), over);
      ++pictures;
      if (over && encoder.CellsDrawn() < cells) ++partial, cellsDrawn += encoder.CellsDrawn();
      if (over) {
        EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
      }
      screenBytes += bytes;
      PictureEncoder whole(PictureForm::Symbols, colours, layout, termInfo_);
      const std::string& expected = whole.Encode(PictureOf(picture));
      wholeBytes = expected.size();
      test::CellScreen shown = test::DecodeCells(screenBytes, geometry.columns, geometry.rows);
      test::CellScreen wanted = test::DecodeCells(expected, geometry.columns, geometry.rows);
      for (int r = 1; r <= geometry.rows; ++r)
        for (int c = 1; c <= geometry.columns; ++c) differing += !test::LooksTheSame(shown.at(c, r), wanted.at(c, r));
    }
  }
  EXPECT_EQ(differing, 0) << static_cast<int>(colours);
  // Nearly every picture after the first draws only its changes, a small
  // share of the cells.
  EXPECT_GE(partial, pictures * 9 / 10) << static_cast<int>(colours);
  EXPECT_LT(cellsDrawn, partial * cells / 10) << static_cast<int>(colours);
  EXPECT_LT(screenBytes.size(), pictures * wholeBytes / 10) << static_cast<int>(colours);
}

INSTANTIATE_TEST_SUITE_P(Forms, SymbolColoursTest, ::testing::Values(SymbolColours::Direct, SymbolColours::Indexed256),
                         [](const ::testing::TestParamInfo<SymbolColours>& info) {
                           return std::string(info.param == SymbolColours::Direct ? "Direct" : "Indexed256");
                         });

TEST_F(EncoderTest, SymbolsInSixteenColoursAreAlwaysDrawnWhole) {
  // Dithered: a cell's colours depend on the cells before it.
  TestPicture picture = test::ScatteredPicture(5, 2000, true);
  PictureLayout layout = FitPicture(PictureForm::Symbols, TerminalGeometry{80, 24, 0, 0});
  PictureEncoder encoder(PictureForm::Symbols, SymbolColours::Indexed16, layout, termInfo_);
  encoder.Encode(PictureOf(picture));
  picture.at(100, 100) = 3;
  std::string bytes = encoder.Encode(PictureOf(picture), true);
  EXPECT_EQ(encoder.CellsDrawn(), static_cast<long>(layout.cellsWide) * layout.cellsHigh);
  PictureEncoder whole(PictureForm::Symbols, SymbolColours::Indexed16, layout, termInfo_);
  EXPECT_EQ(bytes, whole.Encode(PictureOf(picture)));
}

TEST_F(EncoderTest, BorderKeepsToTheScreen) {
  // Width-bound (no rows free above) and height-bound (the picture from the
  // first row to the one before the last) layouts, and a screen of one cell.
  TestPicture frame = test::ScatteredPicture(4, 3000, true);
  for (TerminalGeometry geometry : {TerminalGeometry{40, 60, 0, 0}, TerminalGeometry{80, 24, 0, 0},
                                    TerminalGeometry{41, 16, 0, 0}, TerminalGeometry{1, 1, 0, 0}}) {
    PictureLayout layout = FitPicture(PictureForm::Symbols, geometry);
    PictureEncoder encoder(PictureForm::Symbols, SymbolColours::Direct, layout, termInfo_);
    std::string bytes = encoder.Encode(PictureOf(frame));
    // Every cursor move stays on the screen, so nothing is clamped onto the
    // picture or scrolls it.
    for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
      int row = 0, column = 0;
      char final = 0;
      if (std::sscanf(bytes.c_str() + at, "\x1b[%d;%d%c", &row, &column, &final) == 3 && final == 'H') {
        EXPECT_GE(row, 1);
        EXPECT_LE(row, geometry.rows) << geometry.columns << "x" << geometry.rows;
        EXPECT_GE(column, 1);
        EXPECT_LE(column, geometry.columns) << geometry.columns << "x" << geometry.rows;
      }
    }
    test::CellScreen screen = test::DecodeCells(bytes, geometry.columns, geometry.rows);
    if (layout.top + layout.cellsHigh <= geometry.rows) {
      EXPECT_EQ(screen.at(geometry.columns, geometry.rows).code, 0u) << "the last cell, which could scroll";
    }
    // Drawn: the picture and a ring of black spaces one cell wide where it fits.
    int firstRow = std::max(layout.top - 1, 1), lastRow = std::min(layout.top + layout.cellsHigh, geometry.rows);
    int firstColumn = std::max(layout.left - 1, 1),
        lastColumn = std::min(layout.left + layout.cellsWide, geometry.columns);
    for (int row = 1; row <= geometry.rows; ++row) {
      for (int column = 1; column <= geometry.columns; ++column) {
        const test::Cell& cell = screen.at(column, row);
        bool picture = row >= layout.top && row < layout.top + layout.cellsHigh && column >= layout.left &&
                       column < layout.left + layout.cellsWide;
        bool ring = !picture && row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
        if (ring && !(row == geometry.rows && column == geometry.columns)) {
          EXPECT_EQ(cell.code, 0x20u) << row << "," << column;
          EXPECT_EQ(cell.bg, (Rgb{0, 0, 0})) << row << "," << column;
        } else if (!picture && !ring) {
          EXPECT_EQ(cell.code, 0u) << row << "," << column;
        }
      }
    }
  }
}

TEST_F(EncoderTest, SixteenColoursDrawWhiteAsBrightWhite) {
  // The 8-colour form too: colour 7 is a light grey.
  TestPicture white;
  std::fill(white.attributes.begin(), white.attributes.end(), 3);
  for (SymbolColours colours : {SymbolColours::Indexed16, SymbolColours::Indexed8}) {
    PictureLayout layout = FitPicture(PictureForm::Symbols, TerminalGeometry{80, 24, 0, 0});
    PictureEncoder encoder(PictureForm::Symbols, colours, layout, termInfo_);
    std::string bytes = encoder.Encode(PictureOf(white));
    test::CellScreen screen = test::DecodeCells(bytes, 80, 24);
    int notWhite = 0;
    for (int row = layout.top; row < layout.top + layout.cellsHigh; ++row) {
      for (int column = layout.left; column < layout.left + layout.cellsWide; ++column) {
        const test::Cell& cell = screen.at(column, row);
        std::optional<double> coverage = test::SymbolCoverage(cell.code);
        ASSERT_TRUE(coverage.has_value()) << cell.code;
        if ((*coverage > 0 && cell.fg != Rgb{255, 255, 255}) || (*coverage < 1 && cell.bg != Rgb{255, 255, 255}))
          ++notWhite;
      }
    }
    EXPECT_EQ(notWhite, 0) << static_cast<int>(colours);
    EXPECT_EQ(bytes.find("\x1b[37m"), std::string::npos);
  }
}

TEST_F(EncoderTest, SymbolsShowThePicturesDensity) {
  const TestPicture& picture = ProgramPicture();
  for (TerminalGeometry geometry : {TerminalGeometry{80, 24, 0, 0}, TerminalGeometry{100, 35, 0, 0}}) {
    for (SymbolColours colours :
         {SymbolColours::Direct, SymbolColours::Indexed256, SymbolColours::Indexed16, SymbolColours::Indexed8}) {
      PictureLayout layout = FitPicture(PictureForm::Symbols, geometry);
      PictureEncoder encoder(PictureForm::Symbols, colours, layout, termInfo_);
      std::string bytes = encoder.Encode(PictureOf(picture));
      double error = DensityError(bytes, layout, picture, geometry.columns, geometry.rows);
      std::printf("%dx%d colours %d: %.4f, %zu bytes\n", geometry.columns, geometry.rows, static_cast<int>(colours),
                  error, bytes.size());
      EXPECT_GE(error, 0);
      EXPECT_LT(error, 0.10);
    }
  }
}

}  // namespace
}  // namespace mirquand
