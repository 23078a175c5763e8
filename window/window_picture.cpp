#include "window/window_picture.h"

#include <algorithm>

namespace mirquand {

WindowPictureRect FitWindowPicture(int areaWidth, int areaHeight) {
  if (areaWidth <= 0 || areaHeight <= 0) return {};
  WindowPictureRect rect;
  if (areaWidth * 3 <= areaHeight * 4) {
    rect.width = areaWidth;
    rect.height = (areaWidth * 3 + 2) / 4;
  } else {
    rect.height = areaHeight;
    rect.width = (areaHeight * 4 + 1) / 3;
  }
  rect.width = std::max(rect.width, 1);
  rect.height = std::max(rect.height, 1);
  rect.x = (areaWidth - rect.width) / 2;
  rect.y = (areaHeight - rect.height) / 2;
  return rect;
}

int FirstWindowScale(int usableWidth, int usableHeight) {
  int scale = std::min(usableWidth * 9 / 10 / 320, usableHeight * 9 / 10 / 240);
  return std::max(scale, 1);
}

int EnlargingFactor(int screenSize, int outputSize) {
  if (outputSize <= screenSize) return 1;
  if (outputSize >= 2 * screenSize) return outputSize / screenSize;
  int gap = outputSize - screenSize;
  return (outputSize + gap - 1) / gap;
}

std::vector<WindowScaler::Tap> WindowScaler::Taps(int screenSize, int outputSize) {
  int factor = EnlargingFactor(screenSize, outputSize);
  long enlarged = static_cast<long>(screenSize) * factor;
  long twice = 2L * outputSize;
  std::vector<Tap> taps(static_cast<size_t>(outputSize));
  for (int at = 0; at < outputSize; ++at) {
    // u = numerator / twice, in pixels of the enlarged picture.
    long numerator = (2L * at + 1) * enlarged - outputSize;
    long index = 0, remainder = 0;
    if (numerator > 0) {
      index = numerator / twice;
      remainder = numerator % twice;
    }
    if (index >= enlarged - 1) {
      index = enlarged - 1;
      remainder = 0;
    }
    long next = std::min(index + 1, enlarged - 1);
    taps[static_cast<size_t>(at)] = Tap{static_cast<int>(index / factor), static_cast<int>(next / factor),
                                        static_cast<uint32_t>((256 * remainder + outputSize) / twice)};
  }
  return taps;
}

void WindowScaler::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  columns_ = Taps(kPixelColumns, width);
  rows_ = Taps(kPixelRows, height);
  mixedRows_.assign(static_cast<size_t>(kPixelRows) * static_cast<size_t>(width) * 3, 0);
}

void WindowScaler::Scale(const PixelPicture& picture, std::vector<uint32_t>& pixels) {
  const size_t width = static_cast<size_t>(width_);
  pixels.resize(width * static_cast<size_t>(height_));
  for (int row = 0; row < kPixelRows; ++row) {
    const uint8_t* attributes = picture.attributes + row * kPixelColumns;
    uint16_t* mixed = &mixedRows_[static_cast<size_t>(row) * width * 3];
    for (const Tap& tap : columns_) {
      const uint8_t* first = picture.colours[attributes[tap.first] & 3];
      const uint8_t* second = picture.colours[attributes[tap.second] & 3];
      for (int channel = 0; channel < 3; ++channel)
        *mixed++ = static_cast<uint16_t>((256 - tap.weight) * first[channel] + tap.weight * second[channel]);
    }
  }
  uint32_t* out = pixels.data();
  for (const Tap& tap : rows_) {
    const uint16_t* upper = &mixedRows_[static_cast<size_t>(tap.first) * width * 3];
    const uint16_t* lower = &mixedRows_[static_cast<size_t>(tap.second) * width * 3];
    const uint32_t keep = 256 - tap.weight, take = tap.weight;
    for (size_t column = 0; column < width; ++column, upper += 3, lower += 3) {
      uint32_t red = (keep * upper[0] + take * lower[0] + 32768) >> 16;
      uint32_t green = (keep * upper[1] + take * lower[1] + 32768) >> 16;
      uint32_t blue = (keep * upper[2] + take * lower[2] + 32768) >> 16;
      *out++ = 0xFF000000u | red << 16 | green << 8 | blue;
    }
  }
}

}  // namespace mirquand
