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

// rgba (the layout's image) drawn on the canvas and printed in the terminal's
// sequences; the caller frees the string. chafa may start its threads here:
// the asynchronous signals are held meanwhile.
GString* PrintPicture(ChafaCanvas* canvas, ChafaTermInfo* termInfo, const std::vector<uint8_t>& rgba,
                      const PictureLayout& layout);

}  // namespace mirquand
