// The picture as a kitty graphics image: a PNG of the layout's image, in
// base64. The PNG and the base64 serve the iTerm2 form as well.
#pragma once

#include <cstddef>
#include <string>

#include "display/display_device.h"
#include "terminal/picture_layout.h"

namespace mirquand {

// The layout's image (as PlacePicture makes it) as a PNG with a 2-bit palette of the picture's four colours.
// False (and no bytes) if libpng fails.
bool EncodeScaledPng(const PixelPicture& picture, const PictureLayout& layout, std::string& png);

void AppendBase64(std::string& bytes, const unsigned char* data, size_t length);

// The bytes that draw the picture at the layout's place, after deleting the
// images shown before. png: the encoder's buffer, kept between frames.
void EncodeKitty(const PixelPicture& picture, const PictureLayout& layout, std::string& png, std::string& bytes);

// Deletes every kitty image and frees its data, answering nothing.
inline constexpr const char kKittyDeleteImages[] = "\x1b_Ga=d,d=A,q=2\x1b\\";

}  // namespace mirquand
