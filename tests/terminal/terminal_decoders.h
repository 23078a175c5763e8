// What a terminal would make of the device's bytes, for the tests: the
// pictures decoded back to pixels (sixels, kitty images, block symbols), a
// terminal's text with its scrollback, and the expected pictures, scaled by
// the rules the device promises.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/mode_one.h"

namespace mirquand {

// The sequences the tests look for in the device's byte stream.
inline constexpr char kEnterAlternate[] = "\x1b[?1049h";
inline constexpr char kLeaveAlternate[] = "\x1b[?1049l";
inline constexpr char kHideCursor[] = "\x1b[?25l";
inline constexpr char kShowCursor[] = "\x1b[?25h";
inline constexpr char kClear[] = "\x1b[H\x1b[2J";

// The monotonic clock in seconds.
inline double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace mirquand

namespace mirquand::test {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// An 8-bit colour in the sixel's percent scale, rounded to nearest.
inline Rgb Percent(const Rgb& c) {
  auto p = [](int v) { return (v * 100 + 127) / 255; };
  return Rgb{p(c.r), p(c.g), p(c.b)};
}

// A decoded picture: width x height colours, row by row.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  bool valid = false;
  Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The first sixel image (ESC P ... q ... ESC \) at or after `from`; colours
// in the sixel's percent scale (0 to 100). end receives the offset after it.
// A PNG file (a snapshot, a screenshot) as RGB; not valid when it cannot be read.
DecodedImage ReadPngImage(const std::string& path);

DecodedImage DecodeSixel(std::string_view bytes, size_t from = 0, size_t* end = nullptr);

// The first kitty image (ESC _ G a=T ... up to the chunk with m=0): raw
// RGBA (f=32, sized by s and v) or PNG data (f=100).
DecodedImage DecodeKitty(std::string_view bytes, size_t from = 0, size_t* end = nullptr);

// The first iTerm2 image (ESC ] 1337 ; File= arguments : base64 up to BEL
// or ST) as PNG data; arguments receives the text between "File=" and ":".
DecodedImage DecodeIterm2(std::string_view bytes, size_t from = 0, size_t* end = nullptr,
                          std::string* arguments = nullptr);

// One character cell as drawn: its character (0: never written) and the
// colours it was written in, inverse video applied. {-1, -1, -1}: the
// terminal's default colour.
struct Cell {
  uint32_t code = 0;
  Rgb fg{-1, -1, -1};
  Rgb bg{-1, -1, -1};
};

// A screen of cells as drawn by cursor moves (CUP), SGR colours and UTF-8
// characters; other escapes and control strings are passed over. Colours: direct (38;2 / 48;2), 256-colour indices
// (38;5 / 48;5) and the sixteen (30-37, 90-97, 40-47, 100-107), with xterm's default palette for the indexed ones.
struct CellScreen {
  int columns = 0;
  int rows = 0;
  std::vector<Cell> cells;
  const Cell& at(int column, int row) const { return cells[static_cast<size_t>(row - 1) * columns + column - 1]; }
};
CellScreen DecodeCells(std::string_view bytes, int columns, int rows);

// xterm's default colour for a 256-colour index.
Rgb IndexedColour(int index);

// The shape of a block symbol as rectangles in 24ths of the cell (x from
// the left, y from the top, half-open): the space, the full, half, eighth and
// quadrant blocks, and the sextants. Empty for the space; nullopt for a
// character that is not one of these.
struct Box {
  int x0, y0, x1, y1;
};
std::optional<std::vector<Box>> SymbolShape(uint32_t code);

// The share of the cell that a symbol's foreground covers (0 to 1).
std::optional<double> SymbolCoverage(uint32_t code);

// Whether two cells show the same: the same symbol, the same foreground
// where the symbol has any, the same background where it leaves any (a
// space's foreground and a full block's background are not seen). Both
// never written count as the same.
bool LooksTheSame(const Cell& a, const Cell& b);

// A screen of block-symbol cells: each cell becomes 2 x 2 quadrant colours.
// Invalid when a written cell holds a symbol that is not made of whole
// quadrants (unless its two colours are the same) or an unknown character.
DecodedImage DecodeQuadrants(std::string_view bytes, int columns, int rows);

// Rows 1 to rows erased one by one, each "ESC[row;1H ESC[2K".
std::string RowsErased(int rows);

// How often `needle` occurs in bytes.
size_t CountOf(std::string_view bytes, std::string_view needle);

// A test picture: 320 x 200 attributes and the four colours of mode 1.
struct TestPicture {
  std::vector<uint8_t> attributes = std::vector<uint8_t>(320 * 200, 0);
  uint8_t colours[4][3];
  TestPicture() { std::memcpy(colours, test::kModeOneColours, sizeof colours); }
  uint8_t& at(int column, int row) { return attributes[static_cast<size_t>(row) * 320 + column]; }
  Rgb ColourAt(int column, int row) const;
};

// Dots in a fixed pseudo-random scatter: of every attribute, or all of
// attribute 3 (white, as the program plots them).
TestPicture ScatteredPicture(unsigned seed, int dots, bool whiteOnly = false);

// Nearest neighbour: image pixel (X, Y) shows frame pixel
// (floor((X + 1/2) * 320 / width), floor((Y + 1/2) * 200 / height)).
int SampledColumn(int x, int width);
int SampledRow(int y, int height);

// The text of a terminal of the VTE kind (gnome-terminal, qterminal): a
// normal screen with a scrollback and an alternate screen without one.
// A line feed on the last row of a whole-screen scrolling region moves the
// top line into the scrollback, and so does "ESC[2J" on the normal screen
// with every row, blank ones too, as these terminals do; a scroll within a
// smaller region loses its top line. Cursor moves, erasing in the line and
// the display, scrolling regions, saved cursors, the alternate screen and
// deferred wrapping are followed; colours, other modes and control strings
// are passed over. Each printed character is one cell: ASCII as it is,
// anything else as '*'.
class ScrollbackTerminal {
 public:
  ScrollbackTerminal(int columns, int rows);
  // Takes bytes as the terminal gets them; returns its answers to the
  // cursor-position ("ESC[6n") and device-attributes ("ESC[c") queries
  // among them (a pseudo-terminal's emulator, tests/support/pseudo_terminal.h).
  std::string Feed(std::string_view bytes);
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  // The lines, trailing spaces cut: the scrollback's oldest first, and the
  // normal screen's rows.
  const std::vector<std::string>& Scrollback() const { return scrollback_; }
  std::vector<std::string> NormalScreen() const;
  bool AlternateShown() const { return alternate_; }

 private:
  using Lines = std::vector<std::string>;
  Lines& Screen() { return alternate_ ? alternateLines_ : normalLines_; }
  void Print(char c);
  void LineFeed();
  void ScrollUp(int top, int bottom);
  void Control(unsigned char byte);
  void Escape(unsigned char byte);
  void Sequence(unsigned char final, std::string& answers);
  int Parameter(size_t index, int fallback) const;
  enum class State { Ground, Escape, EscapeArgument, Sequence, String, StringEscape };
  int columns_, rows_;
  Lines normalLines_, alternateLines_, scrollback_;
  bool alternate_ = false;
  int row_ = 1, column_ = 1;
  bool wrapPending_ = false;
  int savedRow_ = 1, savedColumn_ = 1;
  int top_ = 1, bottom_ = 0;  // the scrolling region (bottom 0: the last row)
  State state_ = State::Ground;
  char private_ = 0;
  std::vector<int> parameters_;
};

}  // namespace mirquand::test
