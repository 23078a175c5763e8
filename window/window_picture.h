// The graphics picture as the window shows it: where it stands in the
// window's drawing area, and its scaling to that size. Each pixel of the
// 320 x 200 screen is 1.2 times as tall as wide on the 4:3 display; every
// dot comes out the same size and sharp at any window size.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display_device.h"

namespace mirquand {

// The picture's place in a drawing area: its top-left pixel and its size.
struct WindowPictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowPictureRect&, const WindowPictureRect&) = default;
};

// The largest 4:3 rectangle in an area of width x height pixels, the other
// side rounded to the nearest pixel (halves up), centred (the odd pixel of
// the margin goes right and below). Empty for an empty area.
WindowPictureRect FitWindowPicture(int areaWidth, int areaHeight);

// The first size of the window: the largest whole multiple of 320 x 240
// that takes at most nine tenths of the usable screen both ways (at least
// one).
int FirstWindowScale(int usableWidth, int usableHeight);

// The whole factor by which the scaler below enlarges an axis of screenSize
// pixels on its way to outputSize.
int EnlargingFactor(int screenSize, int outputSize);

// Scales the screen to a width x height picture: per axis by a whole factor
// k with nearest neighbour, then to the final size with linear
// interpolation. From twice the screen's size up k is the largest whole
// factor that fits; between once and twice it is ceil(P / (P - S)) (P the
// picture's size on the axis, S the screen's), which keeps every screen
// pixel's colour whole in at least one output pixel (the output's step in
// the enlarged picture is at most k - 1); at the screen's size or below, 1. Output pixel (X, Y) samples the enlarged
// picture at u = (X + 1/2) * enlargedWidth / width - 1/2 (v likewise); the
// two neighbours' weights are rounded to 256ths (halves up), the four
// products summed exactly and the sum rounded once (halves up) to 8 bits. An
// axis whose factor is whole (the enlarged size is the final one) is plain
// nearest neighbour. Output pixels are 0xFFRRGGBB words.
class WindowScaler {
 public:
  void Resize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The whole picture, scaled, row by row.
  void Scale(const PixelPicture& picture, std::vector<uint32_t>& pixels);
  // The scaled picture where pixels holds the one that the last Scale or
  // ScaleChanges at this size made (for the picture shown, in the same
  // colours): only the output pixels that the screen pixels changed since
  // reach are worked out again, and they come out as a whole Scale would
  // give them. Returns the rectangle of output pixels redrawn, empty where
  // nothing changed; the whole picture where there is nothing to build on
  // (the first picture, a new size, other colours).
  WindowPictureRect ScaleChanges(const PixelPicture& picture, std::vector<uint32_t>& pixels);

 private:
  // For one output column or row: the two screen columns (rows) it mixes and
  // the second one's weight in 256ths.
  struct Tap {
    int first;
    int second;
    uint32_t weight;
  };
  static std::vector<Tap> Taps(int screenSize, int outputSize);
  // The first and last output pixels (into last, exclusive) whose taps reach
  // screen pixels first to last (inclusive), on one axis.
  static void Reach(const std::vector<Tap>& taps, int first, int last, int& from, int& to);
  // Rows and output columns of the scaled picture worked out afresh.
  void MixRows(const PixelPicture& picture, int firstRow, int endRow, int fromColumn, int toColumn);
  void MixColumns(std::vector<uint32_t>& pixels, int fromRow, int toRow, int fromColumn, int toColumn);

  int width_ = 0;
  int height_ = 0;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  // Each screen row mixed across: per output column and channel, the
  // weighted sum (0 to 255 * 256).
  std::vector<uint16_t> mixedRows_;
  // The screen and colours that pixels_ and mixedRows_ were made from, while
  // scaled_.
  std::vector<uint8_t> scaledAttributes_;
  uint8_t scaledColours_[4][3]{};
  bool scaled_ = false;
};

}  // namespace mirquand
