// The picture in Unicode block symbols, drawn by chafa cell by cell, row by
// row at the picture's left edge, with a border of black cells.
#pragma once

#include <chafa.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_device.h"
#include "terminal/picture_layout.h"

namespace mirquand {

// With sixteen colours chafa would take each cell's colours to the nearest
// of them, which turns a 30 % grey into 50 %: the picture is dithered to the
// palette first, a colour per quadrant, and chafa then finds each cell's
// quadrant symbol exactly.
bool DitheredSymbols(SymbolColours colours);

// The bytes that draw the picture on the canvas (NewPictureCanvas of the
// symbols): with a border of black cells on each side where the screen has
// room, so that the picture keeps its edge on a light background.
void EncodeSymbols(ChafaCanvas* canvas, ChafaTermInfo* termInfo, SymbolColours colours, const PixelPicture& picture,
                   const PictureLayout& layout, std::vector<uint8_t>& rgba, std::string& bytes);

}  // namespace mirquand
