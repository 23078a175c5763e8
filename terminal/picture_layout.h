// The picture's forms on a terminal and where it stands there: its cells,
// its image's size in pixels, its place within the image.
#pragma once

#include <string>

#include "display/display_device.h"

namespace mirquand {

enum class PictureForm { Kitty, Iterm2, Sixel, Symbols };
enum class SymbolColours { Direct, Indexed256, Indexed16, Indexed8 };

// Sixel images larger than this in either direction are dropped by some
// terminals without a word: the limit where the terminal does not tell its
// own.
inline constexpr int kSixelLimit = 1000;

// The largest sixel image that a terminal shows, in pixels.
struct SixelLimit {
  int width = kSixelLimit;
  int height = kSixelLimit;
  friend bool operator==(const SixelLimit&, const SixelLimit&) = default;
};

// No screen has more pixels across or down than this: a terminal that reports
// a larger cell, or more cells than would fit, is believed only up to it, so
// that the picture and its encoding stay bounded.
inline constexpr int kLargestPicture = 8192;

// Where the picture stands: the top-left cell of its image (counted from 1),
// the image's size in cells, and its size in pixels, which is exactly the
// canvas's own pixel size so that chafa scales nothing. In the pixel forms
// the picture lies within the image at a pixel offset, with the background
// colour around it, so that it can stand anywhere and not only on cells.
struct PictureLayout {
  int top = 1;
  int left = 1;
  int cellsWide = 1;
  int cellsHigh = 1;
  int imageWidth = 8;
  int imageHeight = 8;
  int cellWidth = 8;  // pixels of one cell, as chafa is told for the pixel forms
  int cellHeight = 8;
  int screenColumns = 0;  // the terminal's grid, which the symbols' border keeps to
  int screenRows = 0;
  int pictureX = 0;  // the picture within the image
  int pictureY = 0;
  int pictureWidth = 8;
  int pictureHeight = 8;
  friend bool operator==(const PictureLayout&, const PictureLayout&) = default;
};

// The terminal's text grid and the size of one cell in pixels (0 when the
// terminal does not say; cells are then taken as cellShape times as tall as
// wide, or twice where that is 0).
struct TerminalGeometry {
  int columns = 80;
  int rows = 24;
  int cellWidth = 0;
  int cellHeight = 0;
  double cellShape = 0;
  friend bool operator==(const TerminalGeometry&, const TerminalGeometry&) = default;
};

// The largest picture with the screen's aspect (kScreenAspect) that fits the
// terminal above its last row. Pixel forms: a picture of whole cells of the
// reported size (sixels: a height in whole bands of six), centred on the
// terminal's window to the pixel, or as near to that as keeping off the last
// row allows. Symbols: 8 x 8 chafa pixels per cell, centred in whole cells
// above the last row. The image is never wider or taller than
// kLargestPicture (for sixels: than sixelLimit, each way): a cell reported
// larger than that is taken as that large.
PictureLayout FitPicture(PictureForm form, const TerminalGeometry& geometry, SixelLimit sixelLimit = {});

// Appends the move of the cursor to a cell (counted from 1).
void AppendCursorMove(std::string& bytes, int row, int column);

}  // namespace mirquand
