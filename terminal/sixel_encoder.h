// The picture as a sixel image, drawn by chafa in four greys whose
// registers are then given the picture's own colours.
#pragma once

#include <chafa.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_device.h"
#include "terminal/picture_layout.h"

namespace mirquand {

// The bytes that draw the picture on the canvas (NewPictureCanvas of the
// sixels) at the layout's place.
void EncodeSixel(ChafaCanvas* canvas, ChafaTermInfo* termInfo, const PixelPicture& picture, const PictureLayout& layout,
                 std::vector<uint8_t>& rgba, std::string& bytes);

}  // namespace mirquand
