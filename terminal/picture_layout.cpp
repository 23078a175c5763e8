#include "terminal/picture_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mirquand {

namespace {

int Rounded(long numerator, long denominator) {
  return static_cast<int>((2 * numerator + denominator) / (2 * denominator));
}

}  // namespace

void AppendCursorMove(std::string& bytes, int row, int column) {
  char move[32];
  int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row, column);
  bytes.append(move, static_cast<size_t>(n));
}

PictureLayout FitPicture(PictureForm form, const TerminalGeometry& geometry, SixelLimit sixelLimit) {
  int columns = std::max(geometry.columns, 1);
  int rows = std::max(geometry.rows - 1, 1);  // the last row stays unused so nothing scrolls
  bool pixels = form != PictureForm::Symbols;
  int cellWidth = geometry.cellWidth, cellHeight = geometry.cellHeight;
  if (cellWidth <= 0 || cellHeight <= 0) {
    // Symbols need only the cell's shape: in hundredths of its width.
    bool shaped = !pixels && geometry.cellShape > 0;
    cellWidth = shaped ? 100 : 1;
    cellHeight = shaped ? static_cast<int>(std::lround(100 * geometry.cellShape)) : 2;
  }
  bool sixels = form == PictureForm::Sixel;
  int limitX = sixels ? std::clamp(sixelLimit.width, 1, kLargestPicture) : kLargestPicture;
  int limitY = sixels ? std::clamp(sixelLimit.height, 1, kLargestPicture) : kLargestPicture;
  cellWidth = std::min(cellWidth, limitX);
  cellHeight = std::min(cellHeight, limitY);

  // As many cells as the image's pixels allow each way; in the pixel forms
  // with a cell each way to spare for the picture's offset within the image.
  int imageCellWidth = pixels ? cellWidth : 8, imageCellHeight = pixels ? cellHeight : 8;
  int spare = pixels ? 1 : 0;
  int maxWide = std::clamp(limitX / imageCellWidth - spare, 1, columns);
  int maxHigh = std::clamp(limitY / imageCellHeight - spare, 1, rows);
  // The screen's shape in the terminal's (square) pixels.
  const long aspectWidth = kScreenAspect.width, aspectHeight = kScreenAspect.height;
  PictureLayout layout;
  layout.screenColumns = columns;
  layout.screenRows = std::max(geometry.rows, 1);
  layout.cellsHigh =
      std::clamp(static_cast<int>(aspectHeight * maxWide * cellWidth / (aspectWidth * cellHeight)), 1, maxHigh);
  layout.cellsWide =
      std::clamp(Rounded(aspectWidth * layout.cellsHigh * cellHeight, aspectHeight * cellWidth), 1, maxWide);
  layout.top = 1 + (rows - layout.cellsHigh) / 2;
  layout.left = 1 + (columns - layout.cellsWide) / 2;
  if (!pixels) {
    layout.imageWidth = layout.pictureWidth = layout.cellsWide * 8;
    layout.imageHeight = layout.pictureHeight = layout.cellsHigh * 8;
    return layout;
  }
  layout.cellWidth = cellWidth;
  layout.cellHeight = cellHeight;
  // chafa cuts a sixel image down to whole bands of six rows.
  auto bands = [form](int height) { return form == PictureForm::Sixel ? std::max(height / 6 * 6, 6) : height; };
  int width = layout.cellsWide * cellWidth, height = bands(layout.cellsHigh * cellHeight);
  layout.pictureWidth = width;
  layout.pictureHeight = height;
  // The window's centre, the picture's bottom above the last row.
  int x = std::max((columns * cellWidth - width) / 2, 0);
  int y = std::max(std::min((layout.screenRows * cellHeight - height) / 2, rows * cellHeight - height), 0);
  layout.left = 1 + x / cellWidth;
  layout.top = 1 + y / cellHeight;
  layout.pictureX = x % cellWidth;
  layout.pictureY = y % cellHeight;
  layout.cellsWide = (layout.pictureX + width + cellWidth - 1) / cellWidth;
  layout.cellsHigh = (layout.pictureY + height + cellHeight - 1) / cellHeight;
  // A sixel image whose bands would cut the picture's foot takes a row more
  // where there is one, or the picture moves up to its image's last band.
  if (bands(layout.cellsHigh * cellHeight) < layout.pictureY + height && layout.top + layout.cellsHigh <= rows &&
      bands((layout.cellsHigh + 1) * cellHeight) <= limitY)
    ++layout.cellsHigh;
  layout.pictureY = std::max(std::min(layout.pictureY, bands(layout.cellsHigh * cellHeight) - height), 0);
  // A picture of one cell as large as the limit has no room for an offset.
  if (layout.cellsWide * cellWidth > limitX) layout.pictureX = 0, layout.cellsWide = width / cellWidth;
  if (layout.cellsHigh * cellHeight > limitY)
    layout.pictureY = 0, layout.cellsHigh = (height + cellHeight - 1) / cellHeight;
  // Cells of a pixel or two: the least sixel image (a band) may be taller
  // than the rows there are; its cells are counted within them all the same.
  layout.cellsHigh = std::clamp(layout.cellsHigh, 1, rows - layout.top + 1);
  layout.imageWidth = layout.cellsWide * cellWidth;
  layout.imageHeight = std::max(bands(layout.cellsHigh * cellHeight), layout.pictureY + height);
  return layout;
}

}  // namespace mirquand
