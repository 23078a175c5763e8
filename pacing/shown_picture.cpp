#include "pacing/shown_picture.h"

#include <cstring>

namespace mirquand {

namespace {

constexpr size_t kPixels = static_cast<size_t>(kPixelColumns) * kPixelRows;

}  // namespace

bool ShownPicture::Same(const PixelFrame& frame) const {
  return valid_ && std::memcmp(attributes_.data(), frame.attributes, kPixels) == 0 &&
         std::memcmp(colours_, frame.colours, sizeof colours_) == 0;
}

void ShownPicture::Keep(const PixelFrame& frame) {
  if (frame.attributes != attributes_.data()) attributes_.assign(frame.attributes, frame.attributes + kPixels);
  if (&frame.colours[0] != &colours_[0]) std::memcpy(colours_, frame.colours, sizeof colours_);
  valid_ = true;
}

}  // namespace mirquand
