// The graphics screen: mode switch, clears, the world window and its mapping
// to pixels, the text cursor rules. Where the PC's video BIOS would act, the
// display device is told.
#include "screen/screen.h"

#include <algorithm>
#include <cstring>

#include "numeric/checked_expression.h"
#include "screen_record.h"  // the screen's own, beside this file

namespace mirquand {

namespace {

GraphicsScreen screen;

// 160.0 and 100.0: the world position of the viewport centre while no
// window is active.
constexpr Single kCentreColumn{0x43200000};
constexpr Single kCentreRow{0x42C80000};

bool InTextMode() { return screen.mode.mode == 0; }

[[noreturn]] void IllegalFunctionCall() { throw RunTimeError(kIllegalFunctionCall); }

// The display's own cursor follows the TextCursor; only a text screen shows it.
void PlaceDisplayCursor() {
  screen.displayCursor = screen.textCursor;
  if (screen.device != nullptr && InTextMode())
    screen.device->SetTextCursor(screen.textCursor.row, screen.textCursor.column);
}

void FillPixelRows(int firstRow, int lastRow, uint8_t attribute) {
  firstRow = std::max(firstRow, 0);
  lastRow = std::min(lastRow, kPixelRows - 1);
  if (firstRow > lastRow) return;
  std::fill(screen.pixels.attributes.begin() + firstRow * kPixelColumns,
            screen.pixels.attributes.begin() + (lastRow + 1) * kPixelColumns, attribute);
}

// The bottom line, outside the text window, is blanked on its own.
void BlankBottomLine() {
  int row = screen.mode.rows;
  if (InTextMode()) {
    if (screen.device != nullptr) screen.device->ClearTextRows(row, row);
  } else {
    FillPixelRows(8 * (row - 1), 8 * row - 1, static_cast<uint8_t>(screen.mode.fillAttribute));
  }
}

void SetTextGeometry() {
  screen.textWindow.topRow = 1;
  screen.textWindow.bottomRow = static_cast<uint8_t>(screen.mode.rows - 1);
  screen.textWindow.lineWidth = static_cast<uint8_t>(screen.mode.columns);
}

void LoadDefaultPalette() {
  screen.palette.values = screen.mode.defaultPalette;
  screen.palette.border = screen.mode.border;
}

void CentreGraphicsCursor() {
  const Viewport& v = screen.viewport;
  screen.graphicsCursor.px = static_cast<int16_t>(v.left + (v.right - v.left + 1) / 2);
  screen.graphicsCursor.py = static_cast<int16_t>(v.top + (v.bottom - v.top + 1) / 2);
}

// Viewport, identity window and cursor as a mode switch leaves them.
void ResetGraphics() {
  screen.viewport = Viewport{};
  screen.window = WorldWindow{};
  CentreGraphicsCursor();
  screen.graphicsCursor.wx = kCentreColumn;
  screen.graphicsCursor.wy = kCentreRow;
}

// width and height from the stored corners; each scale is a quotient with a
// 64-bit significand, stored as a double, and its inverse is taken from that
// quotient before its rounding.
void ComputeScales(WorldWindow& w) {
  w.width = RoundToDouble(Subtract(Widen(w.xmax), Widen(w.xmin)));
  w.height = RoundToDouble(Subtract(Widen(w.ymax), Widen(w.ymin)));
  Extended qx = Divide(FromInteger(screen.viewport.right - screen.viewport.left), Widen(w.width));
  Extended qy = Divide(FromInteger(screen.viewport.bottom - screen.viewport.top), Widen(w.height));
  w.sx = RoundToDouble(qx);
  w.sy = RoundToDouble(qy);
  w.invSx = RoundToDouble(Divide(FromInteger(1), qx));
  w.invSy = RoundToDouble(Divide(FromInteger(1), qy));
}

// The world position of the cursor's pixel: the inverse of PlotPoint's
// mapping (without a window, the pixel position itself).
void DeriveWorldPosition() {
  const WorldWindow& w = screen.window;
  GraphicsCursor& c = screen.graphicsCursor;
  Extended dx = FromInteger(c.px - screen.viewport.ox);
  Extended dy = FromInteger(c.py - screen.viewport.oy);
  if (!w.active) {
    c.wx = RoundToSingle(dx);
    c.wy = RoundToSingle(dy);
    return;
  }
  c.wx = RoundToSingle(Add(Widen(w.xmin), Multiply(dx, Widen(w.invSx))));
  Extended offset = Multiply(dy, Widen(w.invSy));
  c.wy = RoundToSingle(w.screenOriented ? Add(Widen(w.ymin), offset) : Subtract(Widen(w.ymax), offset));
}

int16_t ToPixelCoordinate(int origin, int64_t mapped) {
  // Far-off points are held at the edge of the 16-bit range: still outside
  // the viewport, so nothing is drawn for them.
  int64_t value = origin + mapped;
  return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// R((value - origin) x scale): the difference and the product stay in the
// engine's working form (x87 registers), rounded to an integer once.
template <ArithmeticEngine E, class Checker>
int32_t MapToPixel(Checker c, Single value, double origin, double scale, typename E::ScaledAxis& axis) {
  return c.Tested(E::ScaledDifferenceToInteger(value, origin, scale, axis));
}
// The two axes in each engine's form as last taken apart; the engine takes
// one apart again when its origin or scale changes.
template <ArithmeticEngine E>
struct ScaledAxes {
  typename E::ScaledAxis column{}, row{};
};
template <ArithmeticEngine E>
ScaledAxes<E> axes;

// The two conversions of PlotPoint as rounded (the row before it is turned
// for a window whose y grows up the screen).
struct MappedPoint {
  int32_t column, row;
};
bool MayShowFault(MappedPoint mapped) {
  return mirquand::MayShowFault(mapped.column) || mirquand::MayShowFault(mapped.row);
}

}  // namespace

const GraphicsScreen& Screen() { return screen; }

GraphicsScreen& ScreenRecord() { return screen; }

void OfferCurrentPicture() {
  if (screen.device != nullptr && !InTextMode()) screen.device->OfferPicture(CurrentPicture());
}

std::array<uint8_t, 3> EgaToRgb(uint8_t value) {
  // Bits 5, 4, 3 add a third of red, green, blue; bits 2, 1, 0 two thirds.
  auto channel = [value](int thirdBit, int twoThirdsBit) {
    return static_cast<uint8_t>(((value >> thirdBit) & 1) * 0x55 + ((value >> twoThirdsBit) & 1) * 0xAA);
  };
  return {channel(5, 2), channel(4, 1), channel(3, 0)};
}

namespace {

// The colour text mode of a size.
ScreenModeInfo TextModeOfSize(int columns, int rows) {
  ScreenModeInfo info;
  info.mode = 0;
  info.hardwareMode = columns == 40 ? 0x01 : 0x03;
  info.colourSwitch = 1;
  info.columns = columns;
  info.rows = rows;
  info.highestAttribute = 15;
  info.defaultForeground = 7;
  info.defaultBackground = 0;
  info.fillAttribute = 0x07;
  info.textColour = 0x07;
  info.pages = 1;
  info.defaultPalette = {0x00, 0x01, 0x02, 0x03};
  info.border = 0;
  return info;
}

}  // namespace

std::optional<ScreenModeInfo> TextModeInfo(int columns, int rows) {
  if ((columns != 40 && columns != 80) || (rows != 25 && rows != 43 && rows != 50)) return std::nullopt;
  return TextModeOfSize(columns, rows);
}

ScreenModeInfo GraphicsModeInfo(int colourSwitch) {
  ScreenModeInfo info;
  info.mode = 1;
  info.hardwareMode = colourSwitch != 0 ? 0x05 : 0x04;
  info.colourSwitch = colourSwitch != 0 ? 1 : 0;
  info.columns = 40;
  info.rows = 25;
  info.pixelColumns = kPixelColumns;
  info.pixelRows = kPixelRows;
  info.highestAttribute = 3;
  info.defaultForeground = 3;
  info.defaultBackground = 0;
  info.fillAttribute = 0;
  info.textColour = 3;
  info.pages = 1;
  info.defaultPalette = {0x00, 0x3B, 0x3D, 0x3F};
  info.border = 0;
  return info;
}

void ResetScreen() { screen = GraphicsScreen{}; }

bool AttachDisplay(DisplayDevice& device, int columns, int rows, bool ownSize) {
  screen.device = &device;
  std::optional<ScreenModeInfo> info = TextModeInfo(columns, rows);
  // The text cursor and window count cells in 8 bits; the window needs a
  // row above the bottom line.
  if (!info && ownSize && columns >= 1 && columns <= 255 && rows >= 2 && rows <= 255)
    info = TextModeOfSize(columns, rows);
  screen.textMode = info.value_or(*TextModeInfo(80, 25));
  screen.mode = screen.textMode;
  screen.activePage = screen.visualPage = 0;
  SetTextGeometry();
  return info.has_value();
}

void MarkForeignMode() { screen.flags.foreignMode = true; }

void RecordStartupCursor(int row, int column, int screenRows) {
  TextCursor cursor{static_cast<uint8_t>(row), static_cast<uint8_t>(column)};
  screen.displayCursor = cursor;
  if (row == screenRows) {
    cursor.row = static_cast<uint8_t>(row - 1);
    screen.flags.cursorOnLastRow = true;
  }
  screen.textCursor = cursor;
}

void DetachDisplay() { screen.device = nullptr; }

PixelPicture CurrentPicture() {
  // Worked out again only when the palette changed: a frame is offered for every dot drawn.
  if (screen.palette.values != screen.paletteColoursOf) {
    for (int i = 0; i < 4; ++i) {
      std::array<uint8_t, 3> rgb = EgaToRgb(screen.palette.values[i]);
      std::memcpy(screen.paletteColours[i], rgb.data(), 3);
    }
    screen.paletteColoursOf = screen.palette.values;
  }
  return PixelPicture{screen.pixels.attributes.data(), screen.paletteColours};
}

void PrepareConsole() {
  if (screen.flags.screenUsed) return;
  screen.flags.screenUsed = true;
  if (screen.flags.foreignMode && screen.device != nullptr) {
    screen.device->SetMode(screen.mode.mode);
    screen.displayCursor = TextCursor{};
  }
  if (screen.flags.cursorOnLastRow) ScrollTextWindow();
  LoadDefaultPalette();
}

void ClearScreen() {
  PrepareConsole();
  if (InTextMode()) {
    if (screen.device != nullptr) screen.device->ClearTextRows(screen.textWindow.topRow, screen.textWindow.bottomRow);
    BlankBottomLine();
    HomeTextCursor();
    PlaceDisplayCursor();
    return;
  }
  FillPixelRows(8 * (screen.textWindow.topRow - 1), 8 * screen.textWindow.bottomRow - 1,
                static_cast<uint8_t>(screen.mode.fillAttribute));
  screen.drawingColour = static_cast<uint8_t>(screen.mode.defaultBackground);
  const Viewport& v = screen.viewport;
  for (int row = v.top; row <= v.bottom; ++row)
    std::fill(&screen.pixels.at(v.left, row), &screen.pixels.at(v.right, row) + 1, screen.drawingColour);
  screen.drawingColour = static_cast<uint8_t>(screen.mode.defaultForeground);
  CentreGraphicsCursor();
  ComputeScales(screen.window);
  DeriveWorldPosition();
  BlankBottomLine();
  HomeTextCursor();
  PlaceDisplayCursor();
  OfferCurrentPicture();
}

void SetScreenMode(std::optional<int> mode, std::optional<int> colourSwitch, std::optional<int> activePage,
                   std::optional<int> visualPage) {
  PrepareConsole();
  if (!mode && !colourSwitch && !activePage && !visualPage) IllegalFunctionCall();
  for (const std::optional<int>& argument : {mode, colourSwitch, activePage, visualPage})
    if (argument && (*argument < 0 || *argument > 255)) IllegalFunctionCall();

  // The requested state.
  int newMode = mode.value_or(screen.mode.mode);
  ScreenModeInfo requested;
  if (newMode == 0) {
    requested = screen.textMode;
    if (colourSwitch) {
      requested.colourSwitch = *colourSwitch != 0 ? 1 : 0;
      requested.hardwareMode = (requested.hardwareMode & ~1) | requested.colourSwitch;
    }
  } else if (newMode == 1) {
    requested = GraphicsModeInfo(colourSwitch.value_or(0));
  } else {
    requested.mode = newMode;
    requested.hardwareMode = -1;
  }
  int newActive = screen.activePage, newVisual = screen.visualPage;
  if (activePage) newActive = newVisual = *activePage;
  if (visualPage) newVisual = *visualPage;

  if (requested.mode == screen.mode.mode && requested.hardwareMode == screen.mode.hardwareMode &&
      newActive == screen.activePage && newVisual == screen.visualPage)
    return;
  if (!activePage && !visualPage) newActive = newVisual = 0;

  // Look the mode up; the four-colour mode needs an adapter that shows colour.
  if (newMode != 0 && newMode != 1) IllegalFunctionCall();
  if (newMode == 1 && screen.device != nullptr && !screen.device->OffersColourGraphics()) IllegalFunctionCall();
  ScreenModeInfo previous = screen.mode;
  screen.mode = requested;
  screen.drawingColour = static_cast<uint8_t>(requested.defaultForeground);
  screen.palette.border = requested.border;
  if (newActive >= requested.pages || newVisual >= requested.pages) {
    screen.mode = previous;
    IllegalFunctionCall();
  }
  SetTextGeometry();

  if ((mode || colourSwitch) && requested.hardwareMode != previous.hardwareMode) {
    // The set-mode call empties video memory and homes the display's cursor.
    if (screen.device != nullptr) screen.device->SetMode(newMode);
    screen.pixels.attributes.fill(0);
    screen.displayCursor = TextCursor{};
    HomeTextCursor();
    BlankBottomLine();
    ResetGraphics();
    LoadDefaultPalette();
  }
  screen.activePage = newActive;
  screen.visualPage = newVisual;
  screen.textCursor = screen.displayCursor;
  PlaceDisplayCursor();
  OfferCurrentPicture();
}

void SetWorldWindow(Single x1, Single y1, Single x2, Single y2, int16_t screenOriented) {
  WorldWindow& w = screen.window;
  w.active = false;
  w.screenOriented = false;
  PrepareConsole();
  if (InTextMode()) IllegalFunctionCall();
  double left = RoundToDouble(Widen(x1)), right = RoundToDouble(Widen(x2));
  double low = RoundToDouble(Widen(y1)), high = RoundToDouble(Widen(y2));
  Ordering xOrder = Compare(Widen(left), Widen(right));
  if (xOrder == Ordering::Equal) IllegalFunctionCall();
  if (xOrder == Ordering::Greater) std::swap(left, right);
  Ordering yOrder = Compare(Widen(low), Widen(high));
  if (yOrder == Ordering::Equal) IllegalFunctionCall();
  if (yOrder == Ordering::Greater) std::swap(low, high);

  WorldWindow candidate = w;
  candidate.xmin = left;
  candidate.xmax = right;
  candidate.ymin = low;
  candidate.ymax = high;
  candidate.screenOriented = screenOriented != 0;
  candidate.active = true;
  ComputeScales(candidate);  // a fault here leaves the window inactive
  w = candidate;
  DeriveWorldPosition();
}

void PlotPoint(Single x, Single y, int16_t colour) {
  PrepareConsole();
  if (InTextMode()) IllegalFunctionCall();
  // Colours run from 0 to 255; the mode draws those above its highest as that.
  if (colour < 0 || colour > 255) IllegalFunctionCall();
  screen.drawingColour = static_cast<uint8_t>(std::min<int>(colour, screen.mode.highestAttribute));

  const WorldWindow& w = screen.window;
  const Viewport& v = screen.viewport;
  MappedPoint mapped = OnActiveEngine([&]<class E>(E) {
    if (!w.active) {
      return EvaluateCheckedByResult<E>([&](auto c) {
        int32_t column = c.Tested(E::ToInteger(c.Tested(E::FromSingle(x))));
        return MappedPoint{column, c.Tested(E::ToInteger(c.Tested(E::FromSingle(y))))};
      });
    }
    screen.graphicsCursor.wx = x;
    screen.graphicsCursor.wy = y;
    return EvaluateCheckedByResult<E>([&](auto c) {
      int32_t column = MapToPixel<E>(c, x, w.xmin, w.sx, axes<E>.column);
      return MappedPoint{column, MapToPixel<E>(c, y, w.screenOriented ? w.ymin : w.ymax, w.sy, axes<E>.row)};
    });
  });
  const int64_t column = mapped.column;
  const int64_t row = w.active && !w.screenOriented ? -int64_t{mapped.row} : int64_t{mapped.row};
  int16_t px = ToPixelCoordinate(v.ox, column);
  int16_t py = ToPixelCoordinate(v.oy, row);
  screen.graphicsCursor.px = px;
  screen.graphicsCursor.py = py;
  if (px < v.left || px > v.right || py < v.top || py > v.bottom) return;
  screen.pixels.at(px, py) = screen.drawingColour;
  OfferCurrentPicture();
}

void HomeTextCursor() {
  screen.textCursor.row = screen.textWindow.topRow;
  screen.textCursor.column = 1;
}

bool NextTextRow() {
  TextCursor& c = screen.textCursor;
  c.column = 1;
  if (c.row < screen.textWindow.bottomRow) {
    ++c.row;
    return false;
  }
  c.row = screen.textWindow.bottomRow;
  return true;
}

void ScrollTextWindow() {
  const TextWindow& t = screen.textWindow;
  if (InTextMode()) {
    if (screen.device != nullptr) screen.device->ScrollTextRows(t.topRow, t.bottomRow);
    return;
  }
  int first = 8 * (t.topRow - 1), last = 8 * t.bottomRow - 1;
  int width = std::min(8 * t.lineWidth, kPixelColumns);
  for (int row = first; row + 8 <= last; ++row)
    std::copy_n(&screen.pixels.at(0, row + 8), width, &screen.pixels.at(0, row));
  for (int row = std::max(first, last - 7); row <= last; ++row)
    std::fill_n(&screen.pixels.at(0, row), width, static_cast<uint8_t>(screen.mode.fillAttribute));
  OfferCurrentPicture();
}

void RestoreTextMode(int columns, int rows, bool switchHardware) {
  screen.mode = TextModeInfo(columns, rows).value_or(screen.textMode);
  screen.activePage = screen.visualPage = 0;
  SetTextGeometry();
  if (switchHardware) {
    if (screen.device != nullptr) screen.device->SetMode(0);
    screen.textCursor = TextCursor{};
  }
  ResetGraphics();
  LoadDefaultPalette();
  PlaceDisplayCursor();
}

}  // namespace mirquand
