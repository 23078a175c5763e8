// The chafa canvas that draws the sixel and symbol pictures: made once for a
// layout, drawn and printed for each frame.
#pragma once

#include <chafa.h>

#include <cstdint>
#include <vector>

#include "terminal/picture_layout.h"

namespace mirquand {

// A canvas of the layout's cells for the form (sixels or symbols), which
// keeps the dots exact.
ChafaCanvas* NewPictureCanvas(PictureForm form, SymbolColours colours, const PictureLayout& layout);
// A canvas of symbols as NewPictureCanvas makes it, of cellsWide x cellsHigh
// cells (8 x 8 pixels each).
ChafaCanvas* NewSymbolsCanvas(SymbolColours colours, int cellsWide, int cellsHigh);

// rgba (width x height pixels, the canvas's own pixel size) drawn on the
// canvas. chafa may start its threads here: the asynchronous signals are
// held meanwhile.
void DrawPixels(ChafaCanvas* canvas, const std::vector<uint8_t>& rgba, int width, int height);

// rgba (the layout's image) drawn on the canvas (DrawPixels) and printed in
// the terminal's sequences; the caller frees the string.
GString* PrintPicture(ChafaCanvas* canvas, ChafaTermInfo* termInfo, const std::vector<uint8_t>& rgba,
                      const PictureLayout& layout);

}  // namespace mirquand
