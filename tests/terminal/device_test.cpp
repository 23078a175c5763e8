// The terminal device on a pseudo-terminal: what it finds at start-up, the
// screens and modes it switches, how often it draws, and how it puts the
// terminal back. Time is the test's own (TestClock) wherever the device
// reads it.
#include "terminal/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pacing/walk_pacer.h"
#include "terminal/kitty_encoder.h"
#include "tests/pacing/test_clock.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/terminal/terminal_decoders.h"

namespace mirquand {
namespace {

using test::CountOf;
using test::DecodedImage;
using test::InSeconds;
using test::PseudoTerminal;
using test::Seconds;
using test::TestClock;
using test::TestPicture;

// How long the device waits for the answers to its queries: where the
// terminal answers, long enough for the slowest machine (the wait ends with
// the answer); where it is silent, short, since any wait gives the same.
constexpr int kAnswerExpectedMs = 20000;
constexpr int kSilenceMs = 100;

TerminalSettings Settings(const std::string& term, TerminalForm form = TerminalForm::Best,
                          std::vector<std::string> extra = {}, int answerTimeoutMs = kSilenceMs) {
  TerminalSettings settings;
  settings.form = form;
  settings.term = term;
  settings.answerTimeoutMs = answerTimeoutMs;
  settings.environment = {"TERM=" + term};
  for (std::string& item : extra) {
    settings.environment.push_back(item);
    if (item.rfind("COLORTERM=", 0) == 0) settings.colorterm = item.substr(10);
  }
  return settings;
}

bool EchoOn(int fd) {
  struct termios modes;
  tcgetattr(fd, &modes);
  return (modes.c_lflag & ECHO) != 0;
}

// The answers to the cursor, attributes, text area, cell and sixel-limit
// queries (empty: silence).
test::QueryAnswers Answers(std::string cursor, std::string attributes, std::string area = "", std::string cell = "",
                           std::string sixelLimit = "") {
  test::QueryAnswers answers;
  answers.cursor = std::move(cursor);
  answers.attributes = std::move(attributes);
  answers.area = std::move(area);
  answers.cell = std::move(cell);
  answers.sixelLimit = std::move(sixelLimit);
  return answers;
}

PixelPicture PictureOf(const TestPicture& picture) { return PixelPicture{picture.attributes.data(), picture.colours}; }

// The last sixel image in bytes.
DecodedImage LastSixel(const std::string& bytes) {
  size_t at = bytes.rfind("\x1bP");
  return at == std::string::npos ? DecodedImage{} : test::DecodeSixel(bytes, at);
}

// Pixels of the image that are not the picture scaled to the picture at its
// place in the layout, with the background colour around it.
int WrongPixels(const DecodedImage& image, const TestPicture& picture, const PictureLayout& layout) {
  if (image.width != layout.imageWidth || image.height != layout.imageHeight) return -1;
  int wrong = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int px = x - layout.pictureX, py = y - layout.pictureY;
      bool inside = px >= 0 && px < layout.pictureWidth && py >= 0 && py < layout.pictureHeight;
      test::Rgb want = inside ? picture.ColourAt(test::SampledColumn(px, layout.pictureWidth),
                                                 test::SampledRow(py, layout.pictureHeight))
                              : test::Rgb{picture.colours[0][0], picture.colours[0][1], picture.colours[0][2]};
      if (image.at(x, y) != test::Percent(want)) ++wrong;
    }
  }
  return wrong;
}

TEST(TerminalDeviceTest, StartupStateIsTheTerminalsSizeAndCursor) {
  PseudoTerminal terminal(test::SizedTerminal(100, 37, 800, 592));
  terminal.SetAnswers(Answers("\x1b[5;7R", "\x1b[?62;22c"));
  TerminalDisplay device(terminal.DeviceHandle(), false,
                         Settings("xterm-256color", TerminalForm::Best, {}, kAnswerExpectedMs));
  TextScreenState state = device.StartupState();
  EXPECT_EQ(state.columns, 100);
  EXPECT_EQ(state.rows, 37);
  EXPECT_EQ(state.cursorRow, 5);
  EXPECT_EQ(state.cursorColumn, 7);
  EXPECT_EQ(terminal.QueryOrder(), "ngc") << "cursor, sixel limit, attributes";
  EXPECT_TRUE(EchoOn(terminal.DeviceHandle())) << "the query's quiet mode is undone";
}

TEST(TerminalDeviceTest, NoAnswerMeansTheTopLeft) {
  PseudoTerminal terminal(test::SizedTerminal(80, 25, 0, 0));
  TerminalDisplay device(terminal.DeviceHandle(), false, Settings("xterm-256color"));
  EXPECT_EQ(device.StartupState().cursorRow, 1);
  EXPECT_EQ(device.StartupState().cursorColumn, 1);
  EXPECT_EQ(device.StartupState().columns, 80);
  EXPECT_EQ(device.StartupState().rows, 25);
}

TEST(TerminalDeviceTest, PictureFormFromTheEnvironmentAndTheAnswers) {
  const struct {
    const char* what;
    std::string term;
    TerminalForm form;
    std::vector<std::string> extra;
    std::string attributes;
    bool pixelSize;
    PictureForm expected;
  } cases[] = {
      {"xterm answering sixels",
       "xterm-256color",
       TerminalForm::Best,
       {},
       "\x1b[?63;1;2;4;22c",
       true,
       PictureForm::Sixel},
      {"xterm without sixels",
       "xterm-256color",
       TerminalForm::Best,
       {},
       "\x1b[?63;1;2;22c",
       true,
       PictureForm::Symbols},
      {"sixels but no cell size", "xterm-256color", TerminalForm::Best, {}, "\x1b[?63;4c", false, PictureForm::Symbols},
      {"kitty", "xterm-kitty", TerminalForm::Best, {}, "", true, PictureForm::Kitty},
      {"iTerm2", "xterm-256color", TerminalForm::Best, {"TERM_PROGRAM=iTerm.app"}, "", true, PictureForm::Iterm2},
      {"mlterm speaks sixels", "mlterm", TerminalForm::Best, {}, "", true, PictureForm::Sixel},
      {"forced sixels, no cell size", "xterm-256color", TerminalForm::Sixel, {}, "", false, PictureForm::Sixel},
      {"forced kitty", "xterm-256color", TerminalForm::Kitty, {}, "", true, PictureForm::Kitty},
      {"forced symbols on kitty", "xterm-kitty", TerminalForm::Symbols, {}, "", true, PictureForm::Symbols},
  };
  for (const auto& c : cases) {
    PseudoTerminal terminal(test::SizedTerminal(80, 25, c.pixelSize ? 640 : 0, c.pixelSize ? 400 : 0));
    terminal.SetAnswers(Answers("\x1b[1;1R", c.attributes));
    TerminalDisplay device(terminal.DeviceHandle(), false,
                           Settings(c.term, c.form, c.extra, c.attributes.empty() ? kSilenceMs : kAnswerExpectedMs));
    EXPECT_EQ(device.Form(), c.expected) << c.what;
  }
}

TEST(TerminalDeviceTest, CellSizeFromTheAnswersWhereTheWindowSizeHasNoPixels) {
  // 100 x 35 cells of 10 x 23 (xfce4-terminal's), told in three ways; the
  // picture keeps the screen's 4:3: 34 rows of 23 px would be 1042.7 px
  // wide, more than the 1000 px there are; 1000 px allow 750 px, 32 whole
  // rows (736 px), and 4:3 of those is 981.3 px, 98 cells. Untold, cells
  // are taken as 1 x 2: 34 rows, 91 cells.
  const struct {
    const char* what;
    int pixelWidth, pixelHeight;
    std::string area, cell;
    int cellsWide, cellsHigh;
    std::string order;  // the queries sent, the attributes last
  } cases[] = {
      {"text area", 0, 0, "\x1b[4;805;1000t", "", 98, 32, "nalgc"},
      {"cell", 0, 0, "", "\x1b[6;23;10t", 98, 32, "nalgc"},
      {"both: the cell wins", 0, 0, "\x1b[4;700;700t", "\x1b[6;23;10t", 98, 32, "nalgc"},
      {"no answer", 0, 0, "", "", 91, 34, "nalgc"},
      {"a nonsense answer", 0, 0, "\x1b[4;805;0t", "\x1b[6;99999;10t", 91, 34, "nalgc"},
      {"pixels in the window size: not asked", 1000, 805, "\x1b[4;35;40t", "\x1b[6;1;1t", 98, 32, "ngc"},
  };
  for (const auto& c : cases) {
    PseudoTerminal terminal(test::SizedTerminal(100, 35, c.pixelWidth, c.pixelHeight));
    terminal.SetAnswers(Answers("\x1b[1;1R", "\x1b[?65;1;9c", c.area, c.cell));
    TerminalDisplay device(terminal.DeviceHandle(), false,
                           Settings("xterm-256color", TerminalForm::Best, {}, kAnswerExpectedMs));
    EXPECT_EQ(terminal.QueryOrder(), c.order) << c.what;
    device.SetMode(1);
    PictureLayout layout = device.Layout();
    EXPECT_EQ(device.Form(), PictureForm::Symbols) << c.what;
    EXPECT_EQ(layout.cellsWide, c.cellsWide) << c.what;
    EXPECT_EQ(layout.cellsHigh, c.cellsHigh) << c.what;
    device.SetMode(0);
  }
}

TEST(TerminalDeviceTest, TheCellShapeSettingShapesThePictureWhereTheTerminalTellsNoPixels) {
  // 100 x 35 cells. Of shape 2.4 (qterminal's 10 x 24): 100 cells across
  // allow 75 / 2.4 = 31.25 rows, 31; 4:3 of those is 99.2 cells, 99. Where
  // the terminal tells its cells (10 x 23), the setting gives way: 98 x 32,
  // as worked out above; unset, cells are 1 x 2: 91 x 34.
  const struct {
    const char* what;
    double shape;
    int pixelWidth, pixelHeight;
    std::string cell;
    int cellsWide, cellsHigh;
  } cases[] = {
      {"2.4, no pixels told", 2.4, 0, 0, "", 99, 31},
      {"unset, no pixels told", 0, 0, 0, "", 91, 34},
      {"2.4, pixels in the window size", 2.4, 1000, 805, "", 98, 32},
      {"2.4, the cell answered", 2.4, 0, 0, "\x1b[6;23;10t", 98, 32},
  };
  for (const auto& c : cases) {
    PseudoTerminal terminal(test::SizedTerminal(100, 35, c.pixelWidth, c.pixelHeight));
    terminal.SetAnswers(Answers("\x1b[1;1R", "\x1b[?65;1;9c", "", c.cell));
    TerminalSettings settings = Settings("xterm-256color", TerminalForm::Best, {}, kAnswerExpectedMs);
    settings.cellShape = c.shape;
    TerminalDisplay device(terminal.DeviceHandle(), false, settings);
    device.SetMode(1);
    EXPECT_EQ(device.Form(), PictureForm::Symbols) << c.what;
    EXPECT_EQ(device.Layout().cellsWide, c.cellsWide) << c.what;
    EXPECT_EQ(device.Layout().cellsHigh, c.cellsHigh) << c.what;
    device.SetMode(0);
  }
  // Sixels forced where no pixels are told: cells of 10 x 24 then. 1000
  // pixels allow 99 cells across and 30.9 rows, 30 (720 pixels); 4:3 of
  // those is 96 cells, 960 pixels.
  PseudoTerminal terminal(test::SizedTerminal(100, 35, 0, 0));
  terminal.SetAnswers(Answers("\x1b[1;1R", "\x1b[?65;1;9c"));
  TerminalSettings settings = Settings("xterm-256color", TerminalForm::Sixel, {}, kAnswerExpectedMs);
  settings.cellShape = 2.4;
  TerminalDisplay device(terminal.DeviceHandle(), false, settings);
  device.SetMode(1);
  PictureLayout layout = device.Layout();
  EXPECT_EQ(layout.cellWidth, 10);
  EXPECT_EQ(layout.cellHeight, 24);
  EXPECT_EQ(layout.pictureWidth, 960);
  EXPECT_EQ(layout.pictureHeight, 720);
  device.SetMode(0);
}

TEST(TerminalDeviceTest, SixelsGrowToTheLimitTheTerminalAnswers) {
  // A window of 160 x 50 cells of 10 x 20 (1600 x 1000 pixels): 49 rows
  // above the last are 980 pixels, 978 in whole bands of six; with room for
  // them the picture is 4:3 of 49 rows, 131 cells (1310 pixels) wide. Under
  // 1000 pixels it is at most 1000 wide; under 800 x 600 at most 600 high.
  const struct {
    const char* what;
    std::string answer;
    int widest, highest;  // the image at most
    int narrowest;        // the picture at least
  } cases[] = {
      {"konsole's 16384", "\x1b[?2;0;16384;16384S", 1600, 1000, 1300},
      {"foot's 10000", "\x1b[?2;0;10000;10000S", 1600, 1000, 1300},
      {"xterm's 1000", "\x1b[?2;0;1000;1000S", 1000, 1000, 960},
      {"800 x 600", "\x1b[?2;0;800;600S", 800, 600, 700},
      {"no answer", "", 1000, 1000, 960},
      {"a failure", "\x1b[?2;3;0S", 1000, 1000, 960},
      {"zero", "\x1b[?2;0;0;0S", 1000, 1000, 960},
      {"another item's answer", "\x1b[?1;0;256S", 1000, 1000, 960},
  };
  for (const auto& c : cases) {
    PseudoTerminal terminal(test::SizedTerminal(160, 50, 1600, 1000));
    terminal.SetAnswers(Answers("\x1b[1;1R", "\x1b[?63;1;2;4;22c", "", "", c.answer));
    TerminalDisplay device(terminal.DeviceHandle(), false,
                           Settings("xterm-256color", TerminalForm::Best, {}, kAnswerExpectedMs));
    EXPECT_EQ(terminal.QueryOrder(), "ngc") << c.what << ": one round trip, the attributes last";
    device.SetMode(1);
    TestPicture picture = test::ScatteredPicture(3, 500);
    terminal.ClearOutput();
    device.PresentPicture(PictureOf(picture));
    ASSERT_EQ(device.Form(), PictureForm::Sixel) << c.what;
    PictureLayout layout = device.Layout();
    DecodedImage image = LastSixel(terminal.Output());
    ASSERT_TRUE(image.valid) << c.what;
    EXPECT_LE(image.width, c.widest) << c.what;
    EXPECT_LE(image.height, c.highest) << c.what;
    EXPECT_GE(layout.pictureWidth, c.narrowest) << c.what;
    EXPECT_EQ(WrongPixels(image, picture, layout), 0) << c.what;
    device.SetMode(0);
  }
}

TEST(TerminalDeviceTest, SilentTerminalGivesNoCellSizeAfterTheTimeOut) {
  PseudoTerminal terminal(test::SizedTerminal(80, 25, 0, 0));
  TerminalDisplay device(terminal.DeviceHandle(), false, Settings("xterm-256color"));
  EXPECT_EQ(terminal.QueryOrder(), "nalgc");
  device.SetMode(1);
  EXPECT_EQ(device.Layout(), FitPicture(PictureForm::Symbols, TerminalGeometry{80, 25, 0, 0}));
  device.SetMode(0);
}

TEST(TerminalDeviceTest, OnlyAColourTerminalOffersTheGraphicsMode) {
  PseudoTerminal terminal(test::SizedTerminal(80, 25, 0, 0));
  for (auto [term, colour] :
       {std::pair{"xterm-256color", true}, std::pair{"dumb", false}, std::pair{"vt100", false}, std::pair{"", false}}) {
    TerminalDisplay device(terminal.DeviceHandle(), false, Settings(term));
    EXPECT_EQ(device.OffersColourGraphics(), colour) << term;
  }
}

class GraphicsTest : public ::testing::Test {
 protected:
  // 80 x 30 cells of 6 x 13 pixels, sixels forced.
  PseudoTerminal terminal_{test::SizedTerminal(80, 30, 480, 390)};
};

TEST_F(GraphicsTest, ModeOneIsTheAlternateScreenWithoutCursorOrEcho) {
  TerminalDisplay device(terminal_.DeviceHandle(), false, Settings("xterm-256color", TerminalForm::Sixel));
  terminal_.ClearOutput();
  device.SetMode(1);
  std::string entered = terminal_.Output();
  EXPECT_EQ(entered.rfind(kEnterAlternate, 0), 0u);
  EXPECT_NE(entered.find(kHideCursor), std::string::npos);
  EXPECT_FALSE(EchoOn(terminal_.DeviceHandle()));
  EXPECT_EQ(CountOf(entered, "\x1bP"), 0u) << "nothing drawn before a picture is offered";

  terminal_.ClearOutput();
  device.SetMode(0);
  std::string left = terminal_.Output();
  size_t leave = left.find(kLeaveAlternate);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_NE(left.find(kShowCursor, leave), std::string::npos);
  // Then the text screen blank, the cursor at the top left: row by row,
  // since some terminals copy a screen erased whole into their scrollback.
  std::string erased = test::RowsErased(30) + "\x1b[H";
  ASSERT_GE(left.size(), erased.size());
  EXPECT_EQ(left.substr(left.size() - erased.size()), erased);
  EXPECT_EQ(CountOf(left, "\x1b[2J"), 0u);
  EXPECT_TRUE(EchoOn(terminal_.DeviceHandle()));
}

TEST_F(GraphicsTest, PicturesAreFewAndTheLastOneIsAlwaysShown) {
  // One offer per dot, as the plotter makes them, every 10 microseconds of
  // the test's clock; sending a picture takes a microsecond a byte.
  TestClock clock;
  TerminalDisplay device(terminal_.DeviceHandle(), false, Settings("xterm-256color", TerminalForm::Sixel), clock);
  clock.alsoPassed = [&device] { return Seconds(device.BytesWritten() * 1e-6); };
  device.SetMode(1);
  TestPicture picture;
  double start = InSeconds(clock.Now()), drawing = 0, longest = 0;
  const int kOffers = 342 * 342;
  uint32_t random = 12345;
  for (int k = 0; k < kOffers; ++k) {
    random ^= random << 13, random ^= random >> 17, random ^= random << 5;
    picture.at(static_cast<int>(random % 320), static_cast<int>((random >> 9) % 200)) = 3;
    // The last dot has a colour of its own: no picture before it can match.
    if (k == kOffers - 1) picture.at(0, 0) = 1;
    clock.Advance(Seconds(10e-6));
    double before = InSeconds(clock.Now());
    device.OfferPicture(PictureOf(picture));
    double took = InSeconds(clock.Now()) - before;
    drawing += took;
    longest = std::max(longest, took);
  }
  double elapsed = InSeconds(clock.Now()) - start;
  long during = device.PicturesShown();
  EXPECT_GE(during, 1);
  EXPECT_LE(during, static_cast<long>(elapsed * 30) + 2) << "in " << elapsed << " s";
  // Drawing takes half of the time at most (and one picture more).
  EXPECT_LE(drawing, elapsed / 2 + longest) << during << " pictures in " << elapsed << " s";
  device.SetMode(0);
  EXPECT_LE(device.PicturesShown(), during + 1);
  DecodedImage last = LastSixel(terminal_.Output());
  ASSERT_TRUE(last.valid);
  EXPECT_EQ(WrongPixels(last, picture, device.Layout()), 0) << "the finished picture is the last one drawn";
}

// A paced walk of 2 s as the plotter makes it: a dot offered for about every
// third point (the others land off the screen), or for one in 60 (the device
// looks at the clock on every 64th offer only: it draws while the run
// waits), none at all from 40 % to 60 % of the walk, and the run waiting as
// the walk's pacer says. Sending a picture takes a chosen time a byte.
TEST_F(GraphicsTest, UnderAPaceAtMostThirtyPicturesASecondOnlyChangedOnesAndTheFinishedOneLast) {
  constexpr long kPoints = 342 * 342;
  constexpr double kPace = 2;
  const struct {
    double perByte;
    uint32_t dotEvery;
  } cases[] = {{0, 3}, {0, 60}, {1e-6, 3}, {5e-6, 3}};
  for (const auto& c : cases) {
    const double perByte = c.perByte;  // a copy: clang-tidy 14 cannot capture a structured binding
    const uint32_t dotEvery = c.dotEvery;
    TestClock clock;
    TerminalDisplay device(terminal_.DeviceHandle(), false, Settings("xterm-256color", TerminalForm::Sixel), clock);
    clock.alsoPassed = [&device, perByte] { return Seconds(device.BytesWritten() * perByte); };
    terminal_.ClearOutput();
    device.SetMode(1);
    TestPicture picture;
    WalkPacer pacer(clock, Seconds(kPace), kPoints);
    pacer.Start();
    double start = InSeconds(clock.Now()), longest = 0;  // the longest time a call spent sending
    long shownBeforeGap = -1, shownAfterGap = -1;
    auto sending = [&](auto call) {
      long bytes = device.BytesWritten();
      call();
      longest = std::max(longest, static_cast<double>(device.BytesWritten() - bytes) * perByte);
    };
    uint32_t random = 2024;
    for (long k = 0; k < kPoints; ++k) {
      if (k == kPoints * 4 / 10) shownBeforeGap = device.PicturesShown();
      if (k == kPoints * 6 / 10) shownAfterGap = device.PicturesShown();
      random ^= random << 13, random ^= random >> 17, random ^= random << 5;
      bool gap = k >= kPoints * 4 / 10 && k < kPoints * 6 / 10;
      if (!gap && random % dotEvery == 0) {
        picture.at(static_cast<int>((random >> 2) % 320), static_cast<int>((random >> 11) % 200)) = 3;
        if (k == kPoints - 1) picture.at(0, 0) = 1;
        sending([&] { device.OfferPicture(PictureOf(picture)); });
      }
      if (std::optional<Nanoseconds> until = pacer.PointPlotted())
        sending([&] { device.WaitUntil(PictureOf(picture), *until); });
    }
    if (std::optional<Nanoseconds> until = pacer.Finished())
      sending([&] { device.WaitUntil(PictureOf(picture), *until); });
    double elapsed = InSeconds(clock.Now()) - start;
    long during = device.PicturesShown();
    std::string what = "a dot in " + std::to_string(dotEvery) + ", " + std::to_string(perByte) +
                       " s a byte: " + std::to_string(during) + " pictures in " + std::to_string(elapsed) + " s";
    std::printf("paced walk %s\n", what.c_str());
    EXPECT_LE(during, static_cast<long>(elapsed * 30) + 1) << what;
    EXPECT_LE(static_cast<double>(device.BytesWritten()) * perByte, elapsed / 2 + longest) << what;
    // The walk keeps its pace: a picture may make its end late by its own
    // time, never more.
    EXPECT_GE(elapsed, kPace - 1e-9) << what;
    EXPECT_LE(elapsed, kPace + longest + 1e-9) << what;
    // Nothing changed in the gap: the picture of what came before it at most.
    EXPECT_LE(shownAfterGap - shownBeforeGap, 1) << what;
    if (perByte == 0) {
      // Free pictures: one every thirtieth of a second while the picture
      // changes (1.6 s of the 2), give or take one at each end of the gap.
      EXPECT_GE(during, static_cast<long>(1.6 * 30) - 3) << what;
    }
    device.SetMode(0);
    EXPECT_LE(device.PicturesShown(), during + 1) << what;
    DecodedImage last = LastSixel(terminal_.Output());
    ASSERT_TRUE(last.valid) << what;
    EXPECT_EQ(WrongPixels(last, picture, device.Layout()), 0) << "the finished picture is the last one drawn, " << what;
  }
}

TEST_F(GraphicsTest, ForceDrawsAtOnceButNotTheSamePictureTwice) {
  TerminalDisplay device(terminal_.DeviceHandle(), false, Settings("xterm-256color", TerminalForm::Sixel));
  device.SetMode(1);
  TestPicture picture = test::ScatteredPicture(1, 500);
  device.PresentPicture(PictureOf(picture));
  EXPECT_EQ(device.PicturesShown(), 1);
  device.PresentPicture(PictureOf(picture));
  EXPECT_EQ(device.PicturesShown(), 1);
  picture.colours[3][0] = 0x55;  // a palette change is a change
  device.PresentPicture(PictureOf(picture));
  EXPECT_EQ(device.PicturesShown(), 2);
  DecodedImage last = LastSixel(terminal_.Output());
  ASSERT_TRUE(last.valid);
  EXPECT_EQ(WrongPixels(last, picture, device.Layout()), 0);
  device.SetMode(0);
  EXPECT_EQ(device.PicturesShown(), 2);
}

TEST_F(GraphicsTest, AResizedTerminalGetsThePictureRefitted) {
  TerminalDisplay device(terminal_.DeviceHandle(), false, Settings("xterm-256color", TerminalForm::Sixel));
  device.SetMode(1);
  TestPicture picture = test::ScatteredPicture(2, 500);
  device.PresentPicture(PictureOf(picture));
  terminal_.Resize(120, 50, 960, 900);
  terminal_.ClearOutput();
  device.PresentPicture(PictureOf(picture));
  EXPECT_EQ(device.PicturesShown(), 2);
  std::string redraw = terminal_.Output();
  EXPECT_EQ(redraw.find(kClear), redraw.find("\x1b[H")) << "cleared first";
  DecodedImage image = LastSixel(redraw);
  ASSERT_TRUE(image.valid);
  PictureLayout layout = FitPicture(PictureForm::Sixel, TerminalGeometry{120, 50, 8, 18});
  EXPECT_EQ(image.width, layout.imageWidth);
  EXPECT_EQ(image.height, layout.imageHeight);
  EXPECT_EQ(device.Layout(), layout);
  EXPECT_EQ(WrongPixels(image, picture, layout), 0);
  device.SetMode(0);
}

TEST_F(GraphicsTest, AbandonPutsTheTerminalBackOnce) {
  TerminalDisplay device(terminal_.DeviceHandle(), false, Settings("xterm-256color", TerminalForm::Sixel));
  device.Abandon();  // in text mode there is nothing to undo
  device.SetMode(1);
  TestPicture picture = test::ScatteredPicture(4, 500);
  device.PresentPicture(PictureOf(picture));
  terminal_.ClearOutput();
  device.Abandon();
  std::string bytes = terminal_.Output();
  EXPECT_EQ(bytes.rfind("\x1b\\", 0), 0u) << "ends a picture cut off in mid-flight";
  size_t leave = bytes.find(kLeaveAlternate);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_NE(bytes.find(kShowCursor, leave), std::string::npos);
  EXPECT_TRUE(EchoOn(terminal_.DeviceHandle()));
  terminal_.ClearOutput();
  device.Abandon();
  EXPECT_EQ(terminal_.Output(), "");
}

// Offers the picture as the walk does, a pacer's check at a time, on a clock
// that moves a millisecond at a time, until the device has shown `shown`
// pictures, which must come within the pacer's longest interval.
void OfferUntilDrawn(TerminalDisplay& device, const TestPicture& picture, TestClock& clock, int shown) {
  const Nanoseconds start = clock.Now();
  while (device.PicturesShown() < shown && clock.Now() - start < std::chrono::seconds{1}) {
    for (unsigned k = 0; k < PicturePacer::kOffersPerClockCheck; ++k) device.OfferPicture(PictureOf(picture));
    if (device.PicturesShown() < shown) {
      EXPECT_LT(clock.Now() - start, Nanoseconds{std::chrono::seconds{1}} / PicturePacer::kMostPicturesPerSecond)
          << "not drawn within the pacer's interval";
      clock.Advance(std::chrono::milliseconds{1});
    }
  }
}

// A thousand stops and continues in four seconds: each continue asks for
// the whole picture again, and it is drawn as often as the pacer allows
// (30 a second at most), not once per continue.
TEST_F(GraphicsTest, ContinuesRedrawOnlyAsThePacerAllows) {
  TestClock clock;
  TerminalDisplay device(terminal_.DeviceHandle(), false, Settings("xterm-256color", TerminalForm::Sixel), clock);
  device.SetMode(1);
  TestPicture picture = test::ScatteredPicture(6, 500);
  device.PresentPicture(PictureOf(picture));
  for (int pair = 0; pair < 1000; ++pair) {
    device.Suspend();
    device.Resume();
    clock.Advance(std::chrono::milliseconds{4});
    for (unsigned k = 0; k < PicturePacer::kOffersPerClockCheck; ++k) device.OfferPicture(PictureOf(picture));
  }
  // 4 s at 30 a second, with the first picture; a continue is never left
  // undrawn for longer than an interval.
  EXPECT_LE(device.PicturesShown(), 1 + 4 * PicturePacer::kMostPicturesPerSecond);
  EXPECT_GE(device.PicturesShown(), 4 * PicturePacer::kMostPicturesPerSecond * 3 / 4);
  device.SetMode(0);
}

TEST_F(GraphicsTest, SuspendPutsBackAndResumeRedraws) {
  TestClock clock;
  TerminalDisplay device(terminal_.DeviceHandle(), false, Settings("xterm-256color", TerminalForm::Sixel), clock);
  device.SetMode(1);
  TestPicture picture = test::ScatteredPicture(6, 500);
  device.PresentPicture(PictureOf(picture));
  terminal_.ClearOutput();
  device.Suspend();
  std::string suspended = terminal_.Output();
  EXPECT_NE(suspended.find(kLeaveAlternate), std::string::npos);
  EXPECT_NE(suspended.find(kShowCursor), std::string::npos);
  EXPECT_TRUE(EchoOn(terminal_.DeviceHandle()));
  terminal_.ClearOutput();
  device.Resume();
  std::string resumed = terminal_.Output();
  EXPECT_EQ(resumed.rfind(kEnterAlternate, 0), 0u);
  EXPECT_NE(resumed.find(kHideCursor), std::string::npos);
  EXPECT_FALSE(EchoOn(terminal_.DeviceHandle()));
  // The next offer that the pacer lets through draws the picture again,
  // unchanged as it is; none before.
  OfferUntilDrawn(device, picture, clock, 2);
  EXPECT_EQ(device.PicturesShown(), 2);
  DecodedImage image = LastSixel(terminal_.Output());
  ASSERT_TRUE(image.valid);
  EXPECT_EQ(WrongPixels(image, picture, device.Layout()), 0);
  // A stop without warning (SIGSTOP) is followed by a continue all the same.
  terminal_.ClearOutput();
  device.Resume();
  EXPECT_EQ(terminal_.Output().rfind(kEnterAlternate, 0), 0u);
  OfferUntilDrawn(device, picture, clock, 3);
  EXPECT_EQ(device.PicturesShown(), 3);
  device.SetMode(0);
  terminal_.ClearOutput();
  device.Resume();  // on the text screen: nothing to do
  EXPECT_EQ(terminal_.Output(), "");
}

TEST_F(GraphicsTest, KittyImagesAreDeletedBeforeEachRedrawAndAtTheEnd) {
  TerminalDisplay device(terminal_.DeviceHandle(), false, Settings("xterm-kitty"));
  ASSERT_EQ(device.Form(), PictureForm::Kitty);
  device.SetMode(1);
  TestPicture picture = test::ScatteredPicture(8, 500);
  device.PresentPicture(PictureOf(picture));
  picture.at(5, 5) = 2;
  device.PresentPicture(PictureOf(picture));
  device.SetMode(0);
  std::string bytes = terminal_.Output();
  EXPECT_EQ(CountOf(bytes, "\x1b_Ga=T"), 2u);
  // Each image follows a delete; one more before the alternate screen is left.
  size_t first = bytes.find("\x1b_Ga=T"), second = bytes.find("\x1b_Ga=T", first + 1);
  EXPECT_NE(bytes.rfind(kKittyDeleteImages, first), std::string::npos);
  EXPECT_GT(bytes.rfind(kKittyDeleteImages, second), first);
  size_t leave = bytes.find(kLeaveAlternate);
  EXPECT_GT(bytes.rfind(kKittyDeleteImages, leave), second);
  DecodedImage image = test::DecodeKitty(bytes, second);
  ASSERT_TRUE(image.valid);
}

TEST_F(GraphicsTest, HoldKeepsTheFinishedPictureAndFollowsAResize) {
  TerminalSettings settings = Settings("xterm-256color", TerminalForm::Sixel);
  settings.holdSeconds = 0.4;
  TestClock clock;
  TerminalDisplay device(terminal_.DeviceHandle(), false, settings, clock);
  device.SetMode(1);
  TestPicture picture = test::ScatteredPicture(10, 500);
  device.OfferPicture(PictureOf(picture));  // not yet shown: too soon
  double start = InSeconds(clock.Now());
  clock.At(Seconds(start + 0.15), [this] { terminal_.Resize(100, 40, 800, 520); });
  device.SetMode(0);
  double held = InSeconds(clock.Now()) - start;
  EXPECT_NEAR(held, 0.4, 1e-9);
  EXPECT_EQ(device.PicturesShown(), 2) << "the finished picture, then again at the new size";
  std::string bytes = terminal_.Output();
  size_t last = bytes.rfind("\x1bP");
  EXPECT_LT(last, bytes.find(kLeaveAlternate));
  DecodedImage image = test::DecodeSixel(bytes, last);
  PictureLayout layout = FitPicture(PictureForm::Sixel, TerminalGeometry{100, 40, 8, 13});
  EXPECT_EQ(image.width, layout.imageWidth);
  EXPECT_EQ(WrongPixels(image, picture, layout), 0);
}

// What was typed and is still there to be read, the line editing on.
std::string TypedLines(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string typed;
  char buffer[64];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) typed.append(buffer, static_cast<size_t>(n));
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return typed;
}

TEST_F(GraphicsTest, ALineTypedWhileThePictureIsUpEndsTheHoldAndStaysForTheShell) {
  // A hold of 600 s. A line typed before the picture came, a late answer
  // and keys without Enter do not end it; Enter 0.5 s in does, within a
  // slice of 0.05 s. Everything typed is still there to be read afterwards.
  TerminalSettings settings = Settings("xterm-256color", TerminalForm::Sixel);
  settings.holdSeconds = 600;
  TestClock clock;
  TestPicture picture = test::ScatteredPicture(14, 500);  // the device keeps the picture it was offered
  {
    TerminalDisplay device(terminal_.DeviceHandle(), false, settings, clock);
    terminal_.TypeLine("ls\r");
    device.SetMode(1);
    device.OfferPicture(PictureOf(picture));
    double start = InSeconds(clock.Now());
    clock.At(Seconds(start + 0.2), [this] { terminal_.Type("\x1b[?62;4c"); });
    clock.At(Seconds(start + 0.3), [this] { terminal_.Type("ab"); });
    clock.At(Seconds(start + 0.5), [this] { terminal_.TypeLine("\r"); });
    device.SetMode(0);
    double held = InSeconds(clock.Now()) - start;
    EXPECT_GT(held, 0.5 - 1e-9);
    EXPECT_LE(held, 0.55 + 1e-9);
  }
  EXPECT_EQ(TypedLines(terminal_.DeviceHandle()), "ls\n\x1b[?62;4cab\n");
  // Enter typed while the walk still went on: no hold at all.
  TerminalDisplay device(terminal_.DeviceHandle(), false, settings, clock);
  device.SetMode(1);
  device.OfferPicture(PictureOf(picture));
  terminal_.TypeLine("\r");
  Nanoseconds start = clock.Now();
  device.SetMode(0);
  EXPECT_EQ(clock.Now() - start, Nanoseconds{0});
  EXPECT_EQ(TypedLines(terminal_.DeviceHandle()), "\n");
}

TEST_F(GraphicsTest, StopDuringTheHoldDoesNotEatIt) {
  // Stopped 0.15 s into a hold of 0.4 s for 30 s: the picture is shown again
  // on continuing and held for the rest. The wait is counted in slices of
  // 0.05 s, and the slice with the stop in it does not count at all.
  TerminalSettings settings = Settings("xterm-256color", TerminalForm::Sixel);
  settings.holdSeconds = 0.4;
  TestClock clock;
  TerminalDisplay device(terminal_.DeviceHandle(), false, settings, clock);
  device.SetMode(1);
  TestPicture picture = test::ScatteredPicture(12, 500);
  device.OfferPicture(PictureOf(picture));
  double start = InSeconds(clock.Now());
  clock.At(Seconds(start + 0.15), [&] {
    device.Suspend();
    clock.Advance(std::chrono::seconds{30});
    device.Resume();
  });
  device.SetMode(0);
  double held = InSeconds(clock.Now()) - start;
  EXPECT_GE(held, 30.4 - 1e-9);
  EXPECT_LE(held, 30.45 + 1e-9);
  EXPECT_EQ(device.PicturesShown(), 2) << "the finished picture, and again after the stop";
  // Without a warning (SIGSTOP), only the continue is seen: the same.
  TerminalDisplay quiet(terminal_.DeviceHandle(), false, settings, clock);
  quiet.SetMode(1);
  quiet.OfferPicture(PictureOf(picture));
  start = InSeconds(clock.Now());
  clock.At(Seconds(start + 0.2), [&] {
    clock.Advance(std::chrono::seconds{30});
    quiet.Resume();
  });
  quiet.SetMode(0);
  held = InSeconds(clock.Now()) - start;
  EXPECT_GE(held, 30.4 - 1e-9);
  EXPECT_LE(held, 30.45 + 1e-9);
}

TEST(TerminalCursorTest, ACursorThatCannotBeHiddenWaitsOffThePicture) {
  // vt100's entry has no cursor strings; with COLORTERM it is an emulator,
  // which takes the usual ones. ansi's has none either and says nothing
  // more: the cursor is put in the last cell after each picture.
  const struct {
    std::string term;
    std::vector<std::string> extra;
    bool hidden;
  } cases[] = {
      {"vt100", {"COLORTERM=truecolor"}, true},
      {"ansi", {}, false},
      {"xterm-256color", {}, true},
  };
  for (const auto& c : cases) {
    PseudoTerminal terminal(test::SizedTerminal(80, 24, 0, 0));
    TerminalDisplay device(terminal.DeviceHandle(), false, Settings(c.term, TerminalForm::Best, c.extra));
    terminal.ClearOutput();
    device.SetMode(1);
    TestPicture picture = test::ScatteredPicture(2, 4000, true);
    device.PresentPicture(PictureOf(picture));
    std::string bytes = terminal.Output();
    EXPECT_EQ(bytes.find(kHideCursor) != std::string::npos, c.hidden) << c.term;
    const std::string park = "\x1b[24;80H";
    if (!c.hidden) {
      ASSERT_GE(bytes.size(), park.size());
      EXPECT_EQ(bytes.substr(bytes.size() - park.size()), park) << c.term;
      test::CellScreen screen = test::DecodeCells(bytes, 80, 24);
      EXPECT_EQ(screen.at(80, 24).code, 0u) << "nothing drawn under the cursor";
    } else {
      EXPECT_EQ(bytes.find(park), std::string::npos) << c.term;
    }
    device.SetMode(0);
    if (c.hidden) {
      EXPECT_NE(terminal.Output().find(kShowCursor), std::string::npos) << c.term;
    }
  }
}

TEST_F(GraphicsTest, TextCallsStayOffThePictureAndKeepToTheScreen) {
  TerminalDisplay device(terminal_.DeviceHandle(), false, Settings("xterm-256color", TerminalForm::Sixel));
  terminal_.ClearOutput();
  device.SetTextCursor(99, 999);
  device.ClearTextRows(29, 40);
  EXPECT_EQ(terminal_.Output(),
            "\x1b[30;80H\x1b"
            "7\x1b[29;1H\x1b[2K\x1b[30;1H\x1b[2K\x1b"
            "8");
  device.SetMode(1);
  terminal_.ClearOutput();
  device.SetTextCursor(1, 1);
  device.ClearTextRows(1, 25);
  device.ScrollTextRows(1, 24);
  EXPECT_EQ(terminal_.Output(), "");
  device.SetMode(0);
}

}  // namespace
}  // namespace mirquand
