// What the terminal probe reads before the device draws: the colour test
// and the answers to its queries.
#include "terminal/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/terminfo.h"

namespace mirquand {
namespace {

// Feeds raw terminal reply bytes to ParseTerminalAnswers and terminal names to ReadTerminfo and
// IsColourTerminal, and compares the results with tables of expected values. The parser tests need
// no terminal: a row holds one whole input, which may mix several replies with typed keys, and an
// absent or rejected reply must leave its optionals empty and its flags false. The rows are
// independent, since the parser returns a new result for each input. The terminfo tests instead
// read the entries installed on the machine, and the colour test passes the entry it has just read
// on to the decision.
TEST(TerminalAnswersTest, CursorReportAndDeviceAttributes) {
  const struct {
    const char* bytes;
    std::optional<int> row, column;
    bool attributes, sixels;
  } cases[] = {
      {"\x1b[12;40R\x1b[?64;1;2;4;6c", 12, 40, true, true},  // a VT340-like answer
      {"\x1b[3;1R\x1b[?1;2c", 3, 1, true, false},            // VT100 class: no sixels
      {"\x1b[?63;1;2;6;22c", std::nullopt, std::nullopt, true, false},
      {"ab\x1b[7;9Rxy\x1b[?62;22c", 7, 9, true, false},                  // keys typed meanwhile
      {"\x1b[?4;1c", std::nullopt, std::nullopt, true, false},           // 4 as the class is no attribute
      {"\x1b[1;2;3R\x1b[5R", std::nullopt, std::nullopt, false, false},  // not cursor reports
      {"\x1b[0;0R", std::nullopt, std::nullopt, false, false},
      {"\x1b[12;4", std::nullopt, std::nullopt, false, false},  // cut off
      {"", std::nullopt, std::nullopt, false, false},
      // A sequence cut off by the next one: the next one counts.
      {"\x1b[\x1b[12;40R\x1b[?\x1b[?64;4c", 12, 40, true, true},
      {"\x1b\x1b[3;7R\x1b[5\x1b[?1;2c", 3, 7, true, false},
      {"\x1b[12;4\x9b"
       "8;9R",
       8, 9, false, false},
      // The one-byte CSI of an 8-bit terminal.
      {"\x9b"
       "12;40R\x9b?64;1;4c",
       12, 40, true, true},
      {"\x9b?62;22c", std::nullopt, std::nullopt, true, false},
      // Cancelled, or with bytes that neither answer has.
      {"\x1b[12\x18;40R", std::nullopt, std::nullopt, false, false},
      {"\x1b[>1;2c\x1b[1 R", std::nullopt, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    TerminalAnswers got = ParseTerminalAnswers(c.bytes);
    EXPECT_EQ(got.cursorRow, c.row) << c.bytes + 1;
    EXPECT_EQ(got.cursorColumn, c.column) << c.bytes + 1;
    EXPECT_EQ(got.attributesSeen, c.attributes) << c.bytes + 1;
    EXPECT_EQ(got.sixels, c.sixels) << c.bytes + 1;
  }
}

TEST(TerminalAnswersTest, TextAreaAndCellPixelSizes) {
  const struct {
    const char* bytes;
    // Width comes before height here, the reverse of the reports: 4;805;1000t must give areaWidth
    // 1000 and areaHeight 805. The leading 4 or 6 selects area or cell. A zero in one dimension
    // discards both, so 4;0;640t leaves areaWidth empty too, and 6;16t fails for want of a third
    // number.
    std::optional<int> areaWidth, areaHeight, cellWidth, cellHeight;
    bool attributes;
  } cases[] = {
      {"\x1b[1;1R\x1b[4;805;1000t\x1b[?65;1;9c", 1000, 805, std::nullopt, std::nullopt, true},  // 14t: height first
      {"\x1b[6;23;10t\x1b[?62c", std::nullopt, std::nullopt, 10, 23, true},                     // 16t
      {"\x1b[4;400;640t\x1b[6;16;8t", 640, 400, 8, 16, false},
      {"x\x1b[6;17;9tx", std::nullopt, std::nullopt, 9, 17, false},  // keys around it
      {"\x1b[4;0;640t\x1b[6;16t\x1b[8;24;80t", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      {"\x1b[?6;16;8t", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},  // not a report
      {"\x1b[6;16;8", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},    // cut off
  };
  for (const auto& c : cases) {
    TerminalAnswers got = ParseTerminalAnswers(c.bytes);
    // Adding 1 drops the first byte, mostly the escape or one-byte CSI, so that a failure message
    // does not begin with a live control sequence.
    EXPECT_EQ(got.areaWidth, c.areaWidth) << c.bytes + 1;
    EXPECT_EQ(got.areaHeight, c.areaHeight) << c.bytes + 1;
    EXPECT_EQ(got.cellWidth, c.cellWidth) << c.bytes + 1;
    EXPECT_EQ(got.cellHeight, c.cellHeight) << c.bytes + 1;
    EXPECT_EQ(got.attributesSeen, c.attributes) << c.bytes + 1;
  }
}

TEST(TerminalAnswersTest, LargestSixelImage) {
  const struct {
    const char* bytes;
    // Unlike the pixel size reports, this one puts width first: in ?2;0;1600;900S the 2 names the
    // item, the 0 means success, and 1600 by 900 follows. A nonzero status, as in ?2;3;0S, a zero
    // size or a missing number leaves both fields empty.
    std::optional<int> width, height;
  } cases[] = {
      {"\x1b[?2;0;1000;1000S\x1b[?63;4c", 1000, 1000},  // xterm
      {"\x1b[?2;0;16384;16384S", 16384, 16384},         // konsole
      {"\x9b?2;0;1600;900S", 1600, 900},                // the one-byte CSI
      {"\x1b[?2;3;0S", std::nullopt, std::nullopt},     // a failure
      {"\x1b[?2;0;0;0S", std::nullopt, std::nullopt},
      {"\x1b[?1;0;256S", std::nullopt, std::nullopt},  // colour registers, not the geometry
      {"\x1b[2;0;1000;1000S", std::nullopt, std::nullopt},
      {"\x1b[?2;0;1000S", std::nullopt, std::nullopt},
      {"\x1b[?2;0;1000;10", std::nullopt, std::nullopt},  // cut off
  };
  for (const auto& c : cases) {
    TerminalAnswers got = ParseTerminalAnswers(c.bytes);
    EXPECT_EQ(got.sixelWidth, c.width) << c.bytes + 1;
    EXPECT_EQ(got.sixelHeight, c.height) << c.bytes + 1;
  }
}

TEST(TerminfoTest, AlternateScreenAndCursorStringsFromTheEntry) {
  TerminfoEntry xterm = ReadTerminfo("xterm-256color");
  // Stops the test here if the machine has no such entry, as the comparisons below would then say
  // nothing about the strings.
  ASSERT_TRUE(xterm.found);
  EXPECT_EQ(xterm.colours, 256);
  // rfind with position 0 can match at the start alone, so this is a prefix test: entries may
  // append further sequences after the switch to the alternate screen.
  EXPECT_EQ(xterm.enterAlternate.rfind("\x1b[?1049h", 0), 0u);
  EXPECT_EQ(xterm.leaveAlternate.rfind("\x1b[?1049l", 0), 0u);
  EXPECT_EQ(xterm.hideCursor, "\x1b[?25l");
  // Searched for anywhere, because the entry may put another sequence, such as one for cursor
  // blinking, before the one that shows the cursor.
  EXPECT_NE(xterm.showCursor.find("\x1b[?25h"), std::string::npos);
  EXPECT_FALSE(ReadTerminfo("no-such-terminal-here").found);
  // A null name is what getenv gives when TERM is unset, so it must count as not found and not
  // crash.
  EXPECT_FALSE(ReadTerminfo(nullptr).found);
}

TEST(TerminfoTest, ColourTerminals) {
  const struct {
    const char* term;
    // The values truecolor and 24bit turn colour on even where the entry has none or is not found,
    // while yes changes nothing. They do not override a dumb or null terminal name: vt100 with
    // truecolor is true, dumb with truecolor is false.
    const char* colorterm;
    bool colour;
  } cases[] = {
      {"xterm-256color", "", true},
      {"xterm", "", true},
      {"screen", "", true},
      {"vt100", "", false},
      {"vt100", "truecolor", true},
      {"vt100", "24bit", true},
      {"vt100", "yes", false},
      {"dumb", "", false},
      {"dumb", "truecolor", false},
      {nullptr, "truecolor", false},
      {"", "", false},
      {"no-such-terminal-here", "", false},
      {"no-such-terminal-here", "24bit", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsColourTerminal(c.term, ReadTerminfo(c.term), c.colorterm), c.colour)
        << (c.term ? c.term : "(unset)") << " COLORTERM=" << c.colorterm;
}

}  // namespace
}  // namespace mirquand
