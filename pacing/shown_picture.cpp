/*
 * Compares an offered picture byte for byte with the kept copy, and replaces that copy on request.
 */
#include "pacing/shown_picture.h"

#include <cstring>

namespace mirquand {

namespace {

constexpr size_t kPixels = static_cast<size_t>(kPixelColumns) * kPixelRows;

}  // namespace

bool ShownPicture::Same(const PixelPicture& picture) const {
  // valid_ comes first: before the first Keep attributes_ is empty, and memcmp would read past it.
  return valid_ && std::memcmp(attributes_.data(), picture.attributes, kPixels) == 0 &&
         std::memcmp(colours_, picture.colours, sizeof colours_) == 0;
}

void ShownPicture::Keep(const PixelPicture& picture) {
  if (picture.attributes != attributes_.data()) attributes_.assign(picture.attributes, picture.attributes + kPixels);
  if (&picture.colours[0] != &colours_[0]) std::memcpy(colours_, picture.colours, sizeof colours_);
  valid_ = true;
}

}  // namespace mirquand
