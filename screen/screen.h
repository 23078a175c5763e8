// The graphics screen: screen modes, the pixel buffer and palette, the world
// window and point plotting, the text cursor and text window, and the
// one-time preparation of the display. One record of state lives for the
// whole run; the operations below work on it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "display/display_device.h"
#include "numeric/numeric.h"

namespace mirquand {

struct ScreenModeInfo {
  int mode = 0;             // 0 text, 1 the 320 x 200 four-colour mode (2 if offered)
  int hardwareMode = 0x03;  // the PC's video mode number
  int colourSwitch = 0;
  int columns = 80;
  int rows = 25;
  int pixelColumns = 0;  // 0 in text mode
  int pixelRows = 0;
  int highestAttribute = 0;
  int defaultForeground = 7;
  int defaultBackground = 0;
  int fillAttribute = 0;
  int textColour = 7;
  int pages = 1;
  std::array<uint8_t, 4> defaultPalette{};  // EGA colour values
  uint8_t border = 0;
};

// 320 x 200 two-bit attributes, column 0 at the left, row 0 at the top.
struct PixelBuffer {
  std::array<uint8_t, kPixelColumns * kPixelRows> attributes{};
  uint8_t& at(int column, int row) { return attributes[row * kPixelColumns + column]; }
  uint8_t at(int column, int row) const { return attributes[row * kPixelColumns + column]; }
};

// The EGA colour value that each attribute shows, and the border.
struct Palette {
  std::array<uint8_t, 4> values{};
  uint8_t border = 0;
};

// The 8-bit RGB of a 6-bit EGA colour value.
std::array<uint8_t, 3> EgaToRgb(uint8_t value);

struct Viewport {
  int16_t left = 0, top = 0, right = 319, bottom = 199;
  int16_t ox = 0, oy = 0;
};

struct WorldWindow {
  bool active = false;
  bool screenOriented = false;
  double xmin = 0, xmax = 319, ymin = 0, ymax = 199;
  double width = 319, height = 199;
  double sx = 1, sy = 1;
  double invSx = 1, invSy = 1;
};

struct GraphicsCursor {
  int16_t px = 160, py = 100;
  Single wx, wy;
};

struct TextCursor {
  uint8_t row = 1;
  uint8_t column = 1;
};

struct TextWindow {
  uint8_t topRow = 1;
  uint8_t bottomRow = 24;
  uint8_t lineWidth = 80;
};

struct DisplayUseFlags {
  bool screenUsed = false;
  bool foreignMode = false;
  bool cursorOnLastRow = false;
};

struct GraphicsScreen {
  ScreenModeInfo mode;
  PixelBuffer pixels;
  Palette palette;
  uint8_t drawingColour = 0;
  Viewport viewport;
  WorldWindow window;
  GraphicsCursor graphicsCursor;
  TextCursor textCursor;
  // The display's own cursor, where console output goes: set from the
  // TextCursor by every operation of this layer that moves that, and moved
  // by ConsoleOutput (text.h).
  TextCursor displayCursor;
  TextWindow textWindow;
  DisplayUseFlags flags;
  int activePage = 0;
  int visualPage = 0;
  DisplayDevice* device = nullptr;
  // The text mode that SetScreenMode with mode 0 selects: the one found at
  // start-up (AttachDisplay).
  ScreenModeInfo textMode;
  // Whether standard output is the console: fixed once by the start-up
  // (SetStdoutIsConsole, text.h) and read here by the text and the frame.
  bool stdoutIsConsole = true;
  // The column of text on a standard output that is not the console (text.h).
  uint8_t outputColumn = 1;
  // The RGB of the palette as CurrentPicture last gave it to the device, and
  // the palette values they show (all black, as the colours start out).
  uint8_t paletteColours[4][3] = {};
  std::array<uint8_t, 4> paletteColoursOf{};
};

// The one screen of the run, as its readers see it. The screen's own
// operations are its only writers: the record changes through them.
const GraphicsScreen& Screen();

// The descriptors this layer offers: the text modes of 40 or 80 columns by
// 25, 43 or 50 rows (mode 0), and the 320 x 200 four-colour mode (mode 1,
// hardware mode 05h with a non-zero colour switch). Nothing for any other
// text geometry.
std::optional<ScreenModeInfo> TextModeInfo(int columns, int rows);
ScreenModeInfo GraphicsModeInfo(int colourSwitch);

// Puts the whole record back as it is at process start, with no device
// attached: for tests that need a fresh screen.
void ResetScreen();

// Start-up: attach the display device and make the text-mode descriptor for
// the text screen found (columns and rows) current. A screen of its own
// size (a terminal) has a text mode of that size, up to 255 x 255 cells.
// Returns false when this layer cannot offer that geometry (the start-up
// then sets foreignMode).
bool AttachDisplay(DisplayDevice& device, int columns, int rows, bool ownSize = false);
// Start-up: the display state found is not exactly one of this layer's modes
// (the first display operation then switches the hardware to the current one).
void MarkForeignMode();
// Start-up: the display cursor found, on a text screen of screenRows rows.
// The TextCursor stands there too, except on the last row: it goes one row up
// and cursorOnLastRow is set, so that the first display operation scrolls.
void RecordStartupCursor(int row, int column, int screenRows);
// The end: the device is closed; nothing is told to it from here on.
void DetachDisplay();

// The graphics picture as the device is shown it. The pointers stay valid for
// the run; the colours are those of the palette at the time of the call.
PixelPicture CurrentPicture();

void ClearScreen();
void SetScreenMode(std::optional<int> mode, std::optional<int> colourSwitch = std::nullopt,
                   std::optional<int> activePage = std::nullopt, std::optional<int> visualPage = std::nullopt);
void SetWorldWindow(Single x1, Single y1, Single x2, Single y2, int16_t screenOriented);
void PlotPoint(Single x, Single y, int16_t colour);
void PrepareConsole();
void HomeTextCursor();
bool NextTextRow();  // true when the bottom of the TextWindow was reached
void ScrollTextWindow();

// The end's display restore: make the text-mode descriptor for the saved
// geometry current again; switch the hardware (clearing the screen, cursor
// to the top left) when switchHardware is set; place the display cursor at
// the TextCursor. The PixelBuffer keeps the last picture (a snapshot taken at
// the end still sees it); the text mode does not show it.
void RestoreTextMode(int columns, int rows, bool switchHardware);

}  // namespace mirquand
