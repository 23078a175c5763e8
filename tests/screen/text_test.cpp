// Text on the graphics screen: cells, the fit check, wrapping, line ends and
// scrolling, the control codes, the redirected standard output, and the
// console's own output for the frame.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "screen/text.h"
#include "screen_fixture.h"
#include "tests/support/test_files.h"

namespace mirquand {
namespace {

class TextTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    EnterGraphics();
    ClearScreen();
  }
  void TearDown() override { SetStdoutIsConsole(true); }

  static void Print(const std::string& text) {
    PrintText(CountedString{static_cast<uint16_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data())});
  }

  // Whether the cell at (row, column) shows exactly the glyph of code; if
  // not, the first pixel row that differs, expected and actual, one digit
  // (the attribute) a pixel.
  static ::testing::AssertionResult CellShows(int row, int column, uint8_t code) {
    for (int k = 0; k < 8; ++k) {
      std::string expected, actual;
      for (int i = 0; i < 8; ++i) {
        expected += (Font8x8[code][k] >> (7 - i)) & 1 ? '3' : '0';
        actual += static_cast<char>('0' + Screen().pixels.at(8 * (column - 1) + i, 8 * (row - 1) + k));
      }
      if (actual != expected)
        return ::testing::AssertionFailure()
               << "cell (" << row << ", " << column << ") is not glyph " << int{code} << ": pixel row " << k
               << " expected " << expected << ", actual " << actual;
    }
    return ::testing::AssertionSuccess();
  }
  static int SetPixelsInCell(int row, int column) {
    int n = 0;
    for (int k = 0; k < 8; ++k)
      for (int i = 0; i < 8; ++i) n += Screen().pixels.at(8 * (column - 1) + i, 8 * (row - 1) + k) != 0;
    return n;
  }
  static void ExpectCursor(int row, int column) {
    EXPECT_EQ(Screen().textCursor.row, row);
    EXPECT_EQ(Screen().textCursor.column, column);
  }
  static std::string Letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    return s;
  }
};

// The glyphs as the PC font file gives them, copied by hand.
TEST(FontTest, HandCheckedGlyphs) {
  const std::array<uint8_t, 8> m = {0xC6, 0xEE, 0xFE, 0xFE, 0xD6, 0xC6, 0xC6, 0x00};
  const std::array<uint8_t, 8> a = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
  const std::array<uint8_t, 8> v = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x78, 0x30, 0x00};
  const std::array<uint8_t, 8> smiley = {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E};
  EXPECT_EQ(Font8x8[0x4D], m);
  EXPECT_EQ(Font8x8[0x41], a);
  EXPECT_EQ(Font8x8[0x56], v);
  EXPECT_EQ(Font8x8[0x01], smiley);
  EXPECT_EQ(Font8x8[0x20], (std::array<uint8_t, 8>{}));
  for (int code = 128; code < 256; ++code) EXPECT_EQ(Font8x8[code], (std::array<uint8_t, 8>{})) << code;
}

TEST_F(TextTest, TitleOnAClearedScreen) {
  Print("Mirquand Vel");
  const std::string title = "Mirquand Vel";
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(CellShows(1, i + 1, title[i])) << i;
  int inTitle = 0;
  for (int i = 0; i < 12; ++i) inTitle += SetPixelsInCell(1, i + 1);
  EXPECT_EQ(CountSetPixels(), inTitle);  // nothing outside columns 0-95, rows 0-7
  // 'M' row 0 is C6: pixels 0, 1, 5, 6 of the cell set.
  const uint8_t rowZero[8] = {3, 3, 0, 0, 0, 3, 3, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Screen().pixels.at(i, 0), rowZero[i]) << i;
  ExpectCursor(2, 1);
  EXPECT_EQ(Screen().displayCursor.row, 2);
  EXPECT_EQ(Screen().displayCursor.column, 1);
}

TEST_F(TextTest, LengthsAndStartingColumns) {
  struct Case {
    const char* what;
    int startColumn, length;
    int firstRow, firstColumn;  // where the first character goes (start row 5)
    int lastRow, lastColumn;    // and the last one
    int cursorRow;              // after the line end; the column is then 1
  } const cases[] = {
      {"40 characters fill the row", 1, 40, 5, 1, 5, 40, 6},
      {"41 characters wrap once", 1, 41, 5, 1, 6, 1, 7},
      {"30 characters from column 20 start a row", 20, 30, 6, 1, 6, 30, 7},
      {"21 characters from column 20 fit", 20, 21, 5, 20, 5, 40, 6},
      {"22 characters from column 20 do not", 20, 22, 6, 1, 6, 22, 7},
      {"50 characters from column 1 wrap after 40", 1, 50, 5, 1, 6, 10, 7},
      {"300 characters from column 1: no line end first", 1, 300, 5, 1, 12, 20, 13},
      {"256 characters from column 2: a line end first", 2, 256, 6, 1, 12, 16, 13},
      {"a character from column 41 goes to the next row", 41, 1, 6, 1, 6, 1, 7},
  };
  for (const Case& c : cases) {
    ClearScreen();
    ScreenRecord().textCursor = {5, static_cast<uint8_t>(c.startColumn)};
    std::string text = Letters(c.length);
    Print(text);
    EXPECT_TRUE(CellShows(c.firstRow, c.firstColumn, text.front())) << c.what;
    EXPECT_TRUE(CellShows(c.lastRow, c.lastColumn, text.back())) << c.what;
    // Every character is drawn once: the count of set pixels adds up.
    int expectedPixels = 0;
    for (char ch : text)
      for (uint8_t rowBits : Font8x8[static_cast<uint8_t>(ch)]) expectedPixels += __builtin_popcount(rowBits);
    EXPECT_EQ(CountSetPixels(), expectedPixels) << c.what;
    EXPECT_EQ(Screen().textCursor.row, c.cursorRow) << c.what;
    EXPECT_EQ(Screen().textCursor.column, 1) << c.what;
  }
}

TEST_F(TextTest, EmptyTextOnlyEndsTheLine) {
  ScreenRecord().textCursor = {5, 9};
  Print("");
  ExpectCursor(6, 1);
  EXPECT_EQ(CountSetPixels(), 0);
}

TEST_F(TextTest, LineEndOnTheLastRowsScrolls) {
  for (int startRow : {24, 25}) {
    ClearScreen();
    WriteCharCell(2, 3, 'X');   // moves up to row 1
    WriteCharCell(24, 5, 'Y');  // moves up to row 23
    WriteCharCell(25, 7, 'Z');  // the bottom line stays
    ScreenRecord().textCursor = {static_cast<uint8_t>(startRow), 1};
    Print("");
    EXPECT_TRUE(CellShows(1, 3, 'X')) << startRow;
    EXPECT_TRUE(CellShows(23, 5, 'Y')) << startRow;
    EXPECT_TRUE(CellShows(25, 7, 'Z')) << startRow;
    EXPECT_EQ(SetPixelsInCell(24, 5), 0) << startRow;  // row 24 blanked
    ExpectCursor(24, 1);
  }
}

TEST_F(TextTest, ASpaceBlanksAPlottedDot) {
  PlotPoint(SingleOf(9), SingleOf(10), 15);  // in cell (2, 2)
  ASSERT_EQ(Screen().pixels.at(9, 10), 3);
  ScreenRecord().textCursor = {2, 2};
  Print(" ");
  EXPECT_EQ(SetPixelsInCell(2, 2), 0);
  EXPECT_EQ(CountSetPixels(), 0);
}

TEST_F(TextTest, CharactersReplaceTheCell) {
  for (int row = 0; row < 200; ++row)
    for (int column = 0; column < 320; ++column) ScreenRecord().pixels.at(column, row) = 2;
  WriteCharCell(3, 4, 'M');
  EXPECT_TRUE(CellShows(3, 4, 'M'));
  EXPECT_EQ(Screen().pixels.at(8 * 3 - 1, 16), 2);  // the cell to the left untouched
  EXPECT_EQ(Screen().pixels.at(8 * 4, 16), 2);      // and to the right
}

TEST_F(TextTest, ControlCodes) {
  // Each text is some 'x's, a code and then 'A'; the table says where 'A'
  // stands once the text and its line end are done (a line end on row 24
  // scrolls the window: an 'A' drawn on row 24 then stands on row 23).
  struct Case {
    const char* what;
    int row, column, xs;
    uint8_t code;
    int aRow, aColumn;
  } const cases[] = {
      {"bell", 5, 10, 0, 0x07, 5, 10},
      {"tab from 1", 5, 1, 0, 0x09, 5, 9},
      {"tab from 8", 5, 8, 0, 0x09, 5, 9},
      {"tab from 9 writes at least one space", 5, 9, 0, 0x09, 5, 17},
      {"tab from 33 fills the row", 5, 33, 0, 0x09, 6, 1},
      {"line feed", 5, 10, 0, 0x0A, 6, 1},
      {"carriage return", 5, 10, 0, 0x0D, 6, 1},
      {"home", 5, 10, 0, 0x0B, 1, 1},
      {"right", 5, 10, 0, 0x1C, 5, 11},
      {"right from 40", 5, 1, 39, 0x1C, 6, 1},
      {"right from 41", 5, 1, 40, 0x1C, 6, 1},
      {"right from 40 on the window's bottom row", 24, 1, 39, 0x1C, 23, 40},
      {"right from 40 on the bottom line", 25, 1, 39, 0x1C, 25, 40},
      {"left", 5, 10, 0, 0x1D, 5, 9},
      {"left from 1", 5, 1, 0, 0x1D, 4, 40},
      {"left from 1 on the top row", 1, 1, 0, 0x1D, 1, 1},
      {"left from 1 on the bottom line", 25, 1, 0, 0x1D, 25, 1},
      {"left from 41", 5, 1, 40, 0x1D, 5, 40},
      {"up", 5, 10, 0, 0x1E, 4, 10},
      {"up on the top row", 1, 10, 0, 0x1E, 1, 10},
      {"up on the bottom line", 25, 10, 0, 0x1E, 25, 10},
      {"down", 5, 10, 0, 0x1F, 6, 10},
      {"down on the window's bottom row", 24, 10, 0, 0x1F, 23, 10},
      {"down on the bottom line", 25, 10, 0, 0x1F, 25, 10},
  };
  auto pixelsOf = [](uint8_t code) {
    int n = 0;
    for (uint8_t rowBits : Font8x8[code]) n += __builtin_popcount(rowBits);
    return n;
  };
  for (const Case& c : cases) {
    ClearScreen();
    ScreenRecord().textCursor = {static_cast<uint8_t>(c.row), static_cast<uint8_t>(c.column)};
    Print(std::string(c.xs, 'x') + static_cast<char>(c.code) + "A");
    EXPECT_TRUE(CellShows(c.aRow, c.aColumn, 'A')) << c.what;
    // 'left from 41' draws 'A' over the last 'x'.
    int xsLeft = c.code == 0x1D && c.xs == 40 ? 39 : c.xs;
    EXPECT_EQ(CountSetPixels(), xsLeft * pixelsOf('x') + pixelsOf('A')) << c.what << ": the code drew something";
  }
}

// A code alone fits at column 40, so there the cursor rule is seen directly.
TEST_F(TextTest, CursorRightAtColumnForty) {
  struct {
    int row, finalRow;
  } const cases[] = {{5, 7}, {23, 24}, {24, 24}, {25, 24}};
  for (const auto& c : cases) {
    ScreenRecord().textCursor = {static_cast<uint8_t>(c.row), 40};
    Print("\x1C");
    ExpectCursor(c.finalRow, 1);
  }
}

TEST_F(TextTest, TabWritesSpaces) {
  ScreenRecord().pixels.attributes.fill(3);
  ScreenRecord().textCursor = {5, 3};
  Print("\tA");
  for (int column = 3; column <= 8; ++column) EXPECT_EQ(SetPixelsInCell(5, column), 0) << column;
  EXPECT_EQ(SetPixelsInCell(5, 2), 64);
  EXPECT_TRUE(CellShows(5, 9, 'A'));
}

TEST_F(TextTest, FormFeedClearsTheWholeScreen) {
  ScreenRecord().pixels.attributes.fill(3);
  ScreenRecord().textCursor = {9, 9};
  WorldWindow window = Screen().window;
  Print(
      "\x0C"
      "A");
  EXPECT_TRUE(CellShows(1, 1, 'A'));
  int aPixels = 0;
  for (uint8_t rowBits : Font8x8['A']) aPixels += __builtin_popcount(rowBits);
  EXPECT_EQ(CountSetPixels(), aPixels);  // row 25 too
  EXPECT_EQ(Screen().window.sx, window.sx);
  ExpectCursor(2, 1);
}

TEST_F(TextTest, OtherLowCodesAreDrawnAsGlyphs) {
  for (uint8_t code : {0x00, 0x01, 0x06, 0x08, 0x0E, 0x1B, 0x7F, 0xFF}) {
    ClearScreen();
    ScreenRecord().textCursor = {5, 10};
    Print(std::string(1, static_cast<char>(code)) + "A");
    EXPECT_TRUE(CellShows(5, 10, code)) << int(code);
    EXPECT_TRUE(CellShows(5, 11, 'A')) << int(code);
  }
}

// ---- Standard output that is not the console ---------------------------------------

// Everything written to standard output while f runs.
template <class F>
std::string CaptureStandardOutput(F f) {
  return test::CaptureHandle(1, f);
}

TEST_F(TextTest, RedirectedOutputBytes) {
  struct Case {
    const char* what;
    bool graphics;
    std::string text, bytes;
  } const cases[] = {
      {"the title", true, "Mirquand Vel", "Mirquand Vel\r\n"},
      {"empty", true, "", "\r\n"},
      {"CR and LF become CR LF", true, "A\rB\nC", "A\r\nB\r\nC\r\n"},
      {"FF is left out in mode 1", true,
       "A\xFF"
       "B",
       "AB\r\n"},
      {"FF is kept in the text mode", false,
       "A\xFF"
       "B",
       "A\xFF"
       "B\r\n"},
      {"other codes as they are", true, std::string("\a\t\x0B\x0C\x1C\x1D\x1E\x1F\x00\x80", 10),
       std::string("\a\t\x0B\x0C\x1C\x1D\x1E\x1F\x00\x80\r\n", 12)},
      {"no wrap at 40", true, std::string(50, 'x'), std::string(50, 'x') + "\r\n"},
  };
  for (const Case& c : cases) {
    ResetScreen();
    device = MemoryDisplay();
    AttachDisplay(device, 80, 25);
    ClearScreen();
    if (c.graphics) SetScreenMode(1);
    SetStdoutIsConsole(false);
    ScreenRecord().textCursor = {7, 3};
    std::string out = CaptureStandardOutput([&] { Print(c.text); });
    EXPECT_EQ(out, c.bytes) << c.what;
    EXPECT_EQ(CountSetPixels(), 0) << c.what;
    ExpectCursor(7, 3);
  }
}

TEST_F(TextTest, RedirectedOutputSeveralTexts) {
  SetStdoutIsConsole(false);
  std::string out = CaptureStandardOutput([] {
    Print("one");
    Print(std::string(45, 'y'));
    Print("two\ttab");
  });
  EXPECT_EQ(out, "one\r\n" + std::string(45, 'y') + "\r\ntwo\ttab\r\n");
}

TEST_F(TextTest, FailedWriteIsIgnored) {
  SetStdoutIsConsole(false);
  int saved = dup(1);
  int closedPipe[2];
  ASSERT_EQ(pipe(closedPipe), 0);
  close(closedPipe[0]);  // writing now fails (EPIPE; SIGPIPE ignored below)
  signal(SIGPIPE, SIG_IGN);
  dup2(closedPipe[1], 1);
  Print("lost");
  dup2(saved, 1);
  close(saved);
  close(closedPipe[1]);
  signal(SIGPIPE, SIG_DFL);
  ExpectCursor(1, 1);
}

// ---- The console's output on the graphics screen ----------------------------------

TEST_F(TextTest, ConsoleOutputDrawsAtTheDisplayCursor) {
  Print("Mirquand Vel");
  // A report: CR LF, 61 characters, CR LF; 40 columns wrap it over rows 3 and 4.
  std::string report = "\r\n" + std::string(61, 'R') + "\r\n";
  for (char ch : report) ConsoleOutput(static_cast<uint8_t>(ch));
  EXPECT_TRUE(CellShows(3, 1, 'R'));
  EXPECT_TRUE(CellShows(3, 40, 'R'));
  EXPECT_TRUE(CellShows(4, 21, 'R'));
  EXPECT_EQ(SetPixelsInCell(4, 22), 0);
  EXPECT_EQ(Screen().displayCursor.row, 5);
  EXPECT_EQ(Screen().displayCursor.column, 1);
  ExpectCursor(2, 1);  // the TextCursor is the frame's to move
}

TEST_F(TextTest, ConsoleControlCharacters) {
  ScreenRecord().displayCursor = {10, 5};
  for (uint8_t b : std::initializer_list<uint8_t>{'a', 'b', 0x08, 0x08, 'c', 0x07}) ConsoleOutput(b);
  EXPECT_TRUE(CellShows(10, 5, 'c'));
  EXPECT_TRUE(CellShows(10, 6, 'b'));
  EXPECT_EQ(Screen().displayCursor.column, 6);
  ScreenRecord().displayCursor = {10, 1};
  ConsoleOutput(0x08);
  EXPECT_EQ(Screen().displayCursor.column, 1);
  ConsoleOutput('\n');
  EXPECT_EQ(Screen().displayCursor.row, 11);
  EXPECT_EQ(Screen().displayCursor.column, 1);
  ConsoleOutput('x');
  ConsoleOutput('\r');
  EXPECT_EQ(Screen().displayCursor.row, 11);
  EXPECT_EQ(Screen().displayCursor.column, 1);
}

TEST_F(TextTest, ConsoleScrollsTheWholeScreenAtTheLastRow) {
  WriteCharCell(1, 1, 'T');  // scrolled off
  WriteCharCell(2, 2, 'U');  // to row 1
  ScreenRecord().displayCursor = {25, 39};
  ConsoleOutput('P');
  ConsoleOutput('Q');  // column 40: the next character goes to a new row
  EXPECT_EQ(Screen().displayCursor.row, 25);
  EXPECT_EQ(Screen().displayCursor.column, 1);
  EXPECT_TRUE(CellShows(1, 2, 'U'));
  EXPECT_EQ(SetPixelsInCell(1, 1), 0);
  EXPECT_TRUE(CellShows(24, 39, 'P'));
  EXPECT_TRUE(CellShows(24, 40, 'Q'));
  for (int column = 1; column <= 40; ++column) EXPECT_EQ(SetPixelsInCell(25, column), 0);
}

}  // namespace
}  // namespace mirquand
