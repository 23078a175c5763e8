#include "terminal/symbols_encoder.h"

#include <algorithm>
#include <cstring>

#include "terminal/chafa_canvas.h"
#include "terminal/picture_threads.h"
#include "terminal/resampling.h"

namespace mirquand {

bool DitheredSymbols(SymbolColours colours) {
  return colours == SymbolColours::Indexed16 || colours == SymbolColours::Indexed8;
}

namespace {

// Black (the border colour of mode 1) in the colour form of the cells.
const char* BlackBackground(SymbolColours colours) {
  switch (colours) {
    case SymbolColours::Direct: return "\x1b[0;48;2;0;0;0m";
    case SymbolColours::Indexed256: return "\x1b[0;48;5;16m";  // the cube's black, which no theme changes
    case SymbolColours::Indexed16:
    case SymbolColours::Indexed8: return "\x1b[0;40m";
  }
  return "\x1b[0;40m";
}

void AppendBorder(std::string& bytes, const PictureLayout& layout, SymbolColours colours) {
  int first = std::max(layout.left - 1, 1), last = std::min(layout.left + layout.cellsWide, layout.screenColumns);
  int bottom = layout.top + layout.cellsHigh;
  bytes.append(BlackBackground(colours));
  auto span = [&bytes](int row, int from, int to) {
    if (from > to) return;
    AppendCursorMove(bytes, row, from);
    bytes.append(static_cast<size_t>(to - from + 1), ' ');
  };
  if (layout.top > 1) span(layout.top - 1, first, last);
  for (int row = layout.top; row < bottom; ++row) {
    if (layout.left > 1) span(row, layout.left - 1, layout.left - 1);
    if (layout.left + layout.cellsWide <= layout.screenColumns) span(row, last, last);
  }
  // On the last row, never its last cell: a terminal without deferred
  // wrapping would scroll.
  if (bottom < layout.screenRows) span(bottom, first, last);
  if (bottom == layout.screenRows) span(bottom, first, std::min(last, layout.screenColumns - 1));
}

}  // namespace

void EncodeSymbols(ChafaCanvas* canvas, ChafaTermInfo* termInfo, SymbolColours colours, const PixelPicture& picture,
                   const PictureLayout& layout, std::vector<uint8_t>& rgba, std::string& bytes) {
  if (DitheredSymbols(colours))
    DitherQuadrants(picture, layout.cellsWide, layout.cellsHigh, rgba);
  else
    AveragePicture(picture, layout.imageWidth, layout.imageHeight, rgba);
  UseThreadsForPicture(static_cast<long>(layout.cellsWide) * layout.cellsHigh, kCellsPerThread);
  GString* printed = PrintPicture(canvas, termInfo, rgba, layout);
  bytes.clear();
  // One row at a time, each placed at the picture's left edge.
  int row = layout.top;
  size_t start = 0;
  while (start <= printed->len) {
    const char* end = static_cast<const char*>(memchr(printed->str + start, '\n', printed->len - start));
    size_t stop = end != nullptr ? static_cast<size_t>(end - printed->str) : printed->len;
    AppendCursorMove(bytes, row++, layout.left);
    bytes.append(printed->str + start, stop - start);
    start = stop + 1;
  }
  AppendBorder(bytes, layout, colours);
  bytes.append("\x1b[0m");
  g_string_free(printed, TRUE);
}

}  // namespace mirquand
