// Text on the graphics screen: 8 x 8 character cells at the TextCursor, line
// ends, wrapping and scrolling; and the console's own output for the frame.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mirquand {

// A counted byte string: a 16-bit length and that many bytes.
struct CountedString {
  uint16_t length;
  const uint8_t* bytes;
};

// The 8 x 8 glyphs: byte k is pixel row k, bit 7 the leftmost pixel.
extern const std::array<std::array<uint8_t, 8>, 256> Font8x8;

// Whether standard output is the console; fixed once by the start-up.
void SetStdoutIsConsole(bool isConsole);

// Writes the text at the TextCursor, then ends the line. When standard output
// is not the console, or no graphics mode is in force, the bytes go to
// standard output instead (CR LF line ends) and the TextCursor stays.
// The bell (07h) is silent.
void PrintText(CountedString text);
// Draws one glyph in the text colour over all 64 pixels of the cell; a cell
// outside the text grid, or a text mode, draws nothing.
void WriteCharCell(int row, int column, uint8_t code);
void AdvanceLine();

// The console's teletype output on the screen in force, as the frame's
// report and prompt use it when standard output is the console: on the
// graphics screen the byte is drawn at the display cursor in the text colour,
// wrapping at the line width and scrolling the whole screen at its last row;
// CR, LF, BEL and BS act as on a console. In a text mode nothing is drawn
// (the console shows what is written to it) and only the display cursor
// moves, without a scroll at the last row.
void ConsoleOutput(uint8_t byte);

}  // namespace mirquand
