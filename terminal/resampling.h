// The picture resampled to a terminal picture's pixels, in RGBA: scaled to
// the nearest pixel, placed within a layout's image, averaged over areas,
// dithered to quadrants.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display_device.h"
#include "terminal/picture_layout.h"

namespace mirquand {

// Screen pixel covered by image pixel `index` of `size`, sampling its centre.
inline int SourceIndex(int index, int size, int sourceSize) {
  return static_cast<int>((2L * index + 1) * sourceSize / (2L * size));
}

// Nearest-neighbour scaling of the picture to width x height RGBA pixels:
// image pixel (X, Y) shows picture pixel (((2X + 1) * 320) / (2 * width),
// ((2Y + 1) * 200) / (2 * height)).
void ScalePicture(const PixelPicture& picture, int width, int height, std::vector<uint8_t>& rgba);

// For symbols: the picture averaged over the area that each of width x height
// RGBA pixels covers (a box filter, partial picture pixels counted by their
// share), so that the symbols chosen show the picture's density.
void AveragePicture(const PixelPicture& picture, int width, int height, std::vector<uint8_t>& rgba);

// For symbols in sixteen colours: the picture averaged over 2 x 2 quadrants
// per cell and dithered (Floyd-Steinberg) to the colours it shows and the two
// greys of the sixteen; then drawn as 4 x 4 blocks, cellsWide * 8 by
// cellsHigh * 8 RGBA pixels, so that every cell is a quadrant pattern.
void DitherQuadrants(const PixelPicture& picture, int cellsWide, int cellsHigh, std::vector<uint8_t>& rgba);

// The layout's image in RGBA: the picture scaled as by ScalePicture to the
// picture's size at its place, the background colour (attribute 0) around.
void PlacePicture(const PixelPicture& picture, const PictureLayout& layout, std::vector<uint8_t>& rgba);

}  // namespace mirquand
