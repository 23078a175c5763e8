// Text on the graphics screen: 8 x 8 cells at the TextCursor in replace mode,
// line ends with the text window's scroll, the control codes, and the path
// for a standard output that is not the console.
#include "screen/text.h"

#include <algorithm>
#include <string>

#include "screen/screen.h"
#include "screen_record.h"  // the screen's own, beside this file
#include "system/console.h"

namespace mirquand {

namespace {

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kHome = 0x0B;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kCursorRight = 0x1C;
constexpr uint8_t kCursorLeft = 0x1D;
constexpr uint8_t kCursorUp = 0x1E;
constexpr uint8_t kCursorDown = 0x1F;
constexpr uint8_t kLeftOut = 0xFF;  // not written to a redirected output in the graphics mode

bool InGraphicsMode() { return Screen().mode.mode != 0; }

bool Fits(int column, size_t length) {
  int free = Screen().textWindow.lineWidth - (column - 1);
  return length < 256 && free >= static_cast<int>(length);
}

bool RowInsideWindow(int row) {
  const TextWindow& t = Screen().textWindow;
  return row >= t.topRow && row <= t.bottomRow;
}

// An ordinary character: a full line is ended first (the deferred wrap).
void DrawCharacter(uint8_t code) {
  TextCursor& c = ScreenRecord().textCursor;
  if (c.column > Screen().textWindow.lineWidth) AdvanceLine();
  WriteCharCell(c.row, c.column, code);
  ++c.column;
}

void ClearWholeScreen() {
  ScreenRecord().pixels.attributes.fill(0);
  ScreenRecord().textCursor = TextCursor{};
}

void PrintOnScreen(CountedString text) {
  GraphicsScreen& s = ScreenRecord();
  TextCursor& c = s.textCursor;
  const TextWindow& t = s.textWindow;
  if (!Fits(c.column, text.length) && c.column != 1) AdvanceLine();
  for (size_t i = 0; i < text.length; ++i) {
    uint8_t code = text.bytes[i];
    switch (code) {
      case kBell: break;  // the console bell is silent here: nothing drawn, no move
      case kTab:
        do DrawCharacter(' ');
        while ((c.column - 1) % 8 != 0);
        break;
      case kLineFeed:
      case kCarriageReturn: AdvanceLine(); break;
      case kHome:
        c.row = t.topRow;
        c.column = 1;
        break;
      case kFormFeed: ClearWholeScreen(); break;
      case kCursorRight:
        if (c.column < t.lineWidth) {
          ++c.column;
        } else if (RowInsideWindow(c.row) && c.row < t.bottomRow) {
          ++c.row;
          c.column = 1;
        }
        break;
      case kCursorLeft:
        if (c.column > 1) {
          --c.column;
        } else if (RowInsideWindow(c.row) && c.row > t.topRow) {
          --c.row;
          c.column = t.lineWidth;
        }
        break;
      case kCursorUp:
        if (RowInsideWindow(c.row) && c.row > t.topRow) --c.row;
        break;
      case kCursorDown:
        if (RowInsideWindow(c.row) && c.row < t.bottomRow) ++c.row;
        break;
      default: DrawCharacter(code);
    }
  }
  AdvanceLine();
  s.displayCursor = c;
  OfferCurrentPicture();
}

// Standard output is a file or a pipe (or, in the text mode, the console
// itself): the bytes go there, with CR LF line ends, and a column of its own
// stands in for the cursor's in the fit check.
void PrintToStandardOutput(CountedString text) {
  GraphicsScreen& s = ScreenRecord();
  std::string out;
  auto lineEnd = [&] {
    out += "\r\n";
    s.outputColumn = 1;
  };
  if (!Fits(s.outputColumn, text.length) && s.outputColumn != 1) lineEnd();
  for (size_t i = 0; i < text.length; ++i) {
    uint8_t code = text.bytes[i];
    if (code == kLeftOut && InGraphicsMode()) continue;
    if (code == kLineFeed || code == kCarriageReturn) {
      lineEnd();
      continue;
    }
    out += static_cast<char>(code);
    if (code == kTab)
      s.outputColumn = static_cast<uint8_t>((s.outputColumn + 8) / 8 * 8 + 1);
    else if (code >= kLineFeed && code <= kCarriageReturn)
      s.outputColumn = 1;
    else
      ++s.outputColumn;
  }
  lineEnd();
  WriteOutputText(out);
}

// The console's teletype in the graphics mode: the whole screen scrolls.
void ScrollWholeScreen() {
  GraphicsScreen& s = ScreenRecord();
  std::copy(s.pixels.attributes.begin() + 8 * kPixelColumns, s.pixels.attributes.end(), s.pixels.attributes.begin());
  std::fill(s.pixels.attributes.end() - 8 * kPixelColumns, s.pixels.attributes.end(),
            static_cast<uint8_t>(s.mode.fillAttribute));
}

void ConsoleLineFeed() {
  GraphicsScreen& s = ScreenRecord();
  if (s.displayCursor.row < s.mode.rows) {
    ++s.displayCursor.row;
  } else if (InGraphicsMode()) {
    ScrollWholeScreen();
  }
}

}  // namespace

void SetStdoutIsConsole(bool isConsole) { ScreenRecord().stdoutIsConsole = isConsole; }

void PrintText(CountedString text) {
  if (Screen().stdoutIsConsole && InGraphicsMode()) {
    PrepareConsole();
    PrintOnScreen(text);
  } else {
    PrintToStandardOutput(text);
  }
}

void WriteCharCell(int row, int column, uint8_t code) {
  PrepareConsole();
  GraphicsScreen& s = ScreenRecord();
  if (!InGraphicsMode() || row < 1 || row > s.mode.rows || column < 1 || column > s.mode.columns) return;
  const std::array<uint8_t, 8>& glyph = Font8x8[code];
  uint8_t colour = static_cast<uint8_t>(s.mode.textColour);
  for (int k = 0; k < 8; ++k) {
    uint8_t* pixel = &s.pixels.at(8 * (column - 1), 8 * (row - 1) + k);
    for (int i = 0; i < 8; ++i) pixel[i] = (glyph[k] >> (7 - i)) & 1 ? colour : 0;
  }
}

void AdvanceLine() {
  if (NextTextRow()) ScrollTextWindow();
}

void ConsoleOutput(uint8_t byte) {
  GraphicsScreen& s = ScreenRecord();
  TextCursor& c = s.displayCursor;
  switch (byte) {
    case kCarriageReturn: c.column = 1; return;
    case kLineFeed: ConsoleLineFeed(); break;
    case kBell: return;
    case kBackspace:
      if (c.column > 1) --c.column;
      return;
    default:
      if (InGraphicsMode()) WriteCharCell(c.row, c.column, byte);
      if (++c.column > s.mode.columns) {
        c.column = 1;
        ConsoleLineFeed();
      }
  }
  OfferCurrentPicture();
}

}  // namespace mirquand
