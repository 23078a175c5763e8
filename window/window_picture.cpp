/*
 * Turns the screen's colour indices into 32-bit output pixels at the window's size in two passes:
 * across each screen row, then down between rows. Resize builds the per-axis tables of the two
 * screen pixels that each output pixel mixes, so it has to run before the first scaling. The sums
 * of the across pass stay in mixedRows_ from call to call, which lets ScaleChanges redo the
 * changed rows alone and still blend them with unchanged neighbours. The free functions work out
 * the picture's rectangle, the window's first scale and the tables' enlarging factor.
 */
#include "window/window_picture.h"

#include <algorithm>
#include <cstring>

namespace mirquand {

WindowPictureRect FitWindowPicture(int areaWidth, int areaHeight) {
  if (areaWidth <= 0 || areaHeight <= 0) return {};
  WindowPictureRect rect;
  // Compares the area's shape with 4:3 without dividing. A 1000 x 1000 area is limited by its
  // width and gives 1000 x 750; the 2 and the 1 added below make the truncating divisions round to
  // nearest.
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
  // On 1920 x 1080 this is min(1728 / 320, 972 / 240) = min(5, 4) = 4, a 1280 x 960 picture.
  int scale = std::min(usableWidth * 9 / 10 / 320, usableHeight * 9 / 10 / 240);
  return std::max(scale, 1);
}

int EnlargingFactor(int screenSize, int outputSize) {
  if (outputSize <= screenSize) return 1;
  if (outputSize >= 2 * screenSize) return outputSize / screenSize;
  // At least 1, as equal sizes have returned above. From 320 to 480 the gap is 160 and the factor
  // (480 + 159) / 160 = 3.
  int gap = outputSize - screenSize;
  return (outputSize + gap - 1) / gap;
}

std::vector<WindowScaler::Tap> WindowScaler::Taps(int screenSize, int outputSize) {
  int factor = EnlargingFactor(screenSize, outputSize);
  long enlarged = static_cast<long>(screenSize) * factor;
  // Positions are exact fractions over this denominator. From 320 to 480 (enlarged to 960), output
  // pixels 0, 1 and 2 fall at 0.5, 2.5 and 4.5 and take screen pixels 0 and 0, 0 and 1, 1 and 1:
  // only the middle one blends.
  long twice = 2L * outputSize;
  std::vector<Tap> taps(static_cast<size_t>(outputSize));
  for (int at = 0; at < outputSize; ++at) {
    // u = numerator / twice, in pixels of the enlarged picture.
    long numerator = (2L * at + 1) * enlarged - outputSize;
    long index = 0, remainder = 0;
    // At the near edge the numerator can be negative (320 to 700 enlarges to 640 and starts at
    // -60). Index and remainder then stay 0, since a negative remainder could turn into a huge
    // unsigned weight.
    if (numerator > 0) {
      index = numerator / twice;
      remainder = numerator % twice;
    }
    if (index >= enlarged - 1) {
      index = enlarged - 1;
      remainder = 0;
    }
    long next = std::min(index + 1, enlarged - 1);
    // The weight can round up to 256, which leaves the first pixel a share of 0.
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
  // Needed although ScaleChanges compares the pixel count: 640 x 480 and 480 x 640 have the same
  // count.
  scaled_ = false;
}

void WindowScaler::Reach(const std::vector<Tap>& taps, int first, int last, int& from, int& to) {
  // Both taps grow with the output pixel: the ones that reach the range are
  // consecutive.
  const int size = static_cast<int>(taps.size());
  // With 320 scaled to 480, a change in screen pixel 1 gives from 1 and to 3. On a shrunk axis a
  // pixel may reach no output, and the range is empty.
  from = 0;
  while (from < size && taps[static_cast<size_t>(from)].second < first) ++from;
  to = from;
  while (to < size && taps[static_cast<size_t>(to)].first <= last) ++to;
}

void WindowScaler::MixRows(const PixelPicture& picture, int firstRow, int endRow, int fromColumn, int toColumn) {
  const size_t width = static_cast<size_t>(width_);
  for (int row = firstRow; row < endRow; ++row) {
    const uint8_t* attributes = picture.attributes + row * kPixelColumns;
    uint16_t* mixed = &mixedRows_[(static_cast<size_t>(row) * width + static_cast<size_t>(fromColumn)) * 3];
    for (int column = fromColumn; column < toColumn; ++column) {
      const Tap& tap = columns_[static_cast<size_t>(column)];
      const uint8_t* first = picture.colours[attributes[tap.first] & 3];
      const uint8_t* second = picture.colours[attributes[tap.second] & 3];
      for (int channel = 0; channel < 3; ++channel)
        *mixed++ = static_cast<uint16_t>((256 - tap.weight) * first[channel] + tap.weight * second[channel]);
    }
  }
}

void WindowScaler::MixColumns(std::vector<uint32_t>& pixels, int fromRow, int toRow, int fromColumn, int toColumn) {
  const size_t width = static_cast<size_t>(width_);
  for (int row = fromRow; row < toRow; ++row) {
    const Tap& tap = rows_[static_cast<size_t>(row)];
    const uint16_t* upper = &mixedRows_[(static_cast<size_t>(tap.first) * width + static_cast<size_t>(fromColumn)) * 3];
    const uint16_t* lower =
        &mixedRows_[(static_cast<size_t>(tap.second) * width + static_cast<size_t>(fromColumn)) * 3];
    // Both passes' weights multiply to 65536, hence the shift by 16, with 32768 rounding halves
    // up. An even blend of 255 and 0 is 127.5 and comes out as 128.
    const uint32_t keep = 256 - tap.weight, take = tap.weight;
    uint32_t* out = &pixels[static_cast<size_t>(row) * width + static_cast<size_t>(fromColumn)];
    for (int column = fromColumn; column < toColumn; ++column, upper += 3, lower += 3) {
      uint32_t red = (keep * upper[0] + take * lower[0] + 32768) >> 16;
      uint32_t green = (keep * upper[1] + take * lower[1] + 32768) >> 16;
      uint32_t blue = (keep * upper[2] + take * lower[2] + 32768) >> 16;
      *out++ = 0xFF000000u | red << 16 | green << 8 | blue;
    }
  }
}

void WindowScaler::Scale(const PixelPicture& picture, std::vector<uint32_t>& pixels) {
  pixels.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  MixRows(picture, 0, kPixelRows, 0, width_);
  MixColumns(pixels, 0, height_, 0, width_);
  scaledAttributes_.assign(picture.attributes, picture.attributes + kPixelColumns * kPixelRows);
  std::memcpy(scaledColours_, picture.colours, sizeof scaledColours_);
  scaled_ = true;
}

WindowPictureRect WindowScaler::ScaleChanges(const PixelPicture& picture, std::vector<uint32_t>& pixels) {
  const bool whole = !scaled_ || pixels.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_) ||
                     std::memcmp(scaledColours_, picture.colours, sizeof scaledColours_) != 0;
  if (whole) {
    Scale(picture, pixels);
    return WindowPictureRect{0, 0, width_, height_};
  }
  // The screen pixels that changed, in colour (the attribute's other bits
  // are not drawn).
  int top = kPixelRows, bottom = -1, left = kPixelColumns, right = -1;
  for (int row = 0; row < kPixelRows; ++row) {
    const uint8_t* now = picture.attributes + row * kPixelColumns;
    uint8_t* before = &scaledAttributes_[static_cast<size_t>(row) * kPixelColumns];
    if (std::memcmp(now, before, kPixelColumns) == 0) continue;
    for (int column = 0; column < kPixelColumns; ++column) {
      if (((now[column] ^ before[column]) & 3) == 0) continue;
      left = std::min(left, column);
      right = std::max(right, column);
      top = std::min(top, row);
      bottom = row;
    }
    // Also done when only undrawn bits differ, so that the next call can skip the row by memcmp.
    std::memcpy(before, now, kPixelColumns);
  }
  if (bottom < 0) return {};
  int fromColumn = 0, toColumn = 0, fromRow = 0, toRow = 0;
  Reach(columns_, left, right, fromColumn, toColumn);
  Reach(rows_, top, bottom, fromRow, toRow);
  MixRows(picture, top, bottom + 1, fromColumn, toColumn);
  MixColumns(pixels, fromRow, toRow, fromColumn, toColumn);
  return WindowPictureRect{fromColumn, fromRow, toColumn - fromColumn, toRow - fromRow};
}

}  // namespace mirquand
