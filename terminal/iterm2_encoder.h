// The picture as an iTerm2 image: the kitty form's PNG, stretched over the
// layout's cells in the terminal's own sequences.
#pragma once

#include <chafa.h>

#include <string>

#include "display/display_device.h"
#include "terminal/picture_layout.h"

namespace mirquand {

// The bytes that draw the picture at the layout's place. png: the encoder's
// buffer, kept between frames.
void EncodeIterm2(const PixelPicture& picture, const PictureLayout& layout, ChafaTermInfo* termInfo, std::string& png,
                  std::string& bytes);

}  // namespace mirquand
