// The picture that the benchmarks draw, like the program's finished one.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/display_device.h"
#include "tests/support/mode_one.h"

namespace mirquand {

// A picture like the program's: w = sin z over the grid, white dots on black
// (in float arithmetic; only the density matters here).
// Each grid point of the walk in its order, lit in `attributes` where it
// falls on the screen; `after` is called once each point is done.
template <class After>
void WalkTheGrid(std::vector<uint8_t>& attributes, After after) {
  for (int i = 0; i < 342; ++i) {
    float x = -3.16f + 0.01851f * static_cast<float>(i);
    for (int j = 0; j < 342; ++j) {
      float y = -3.16f + 0.01851f * static_cast<float>(j);
      long column = std::lround((std::sin(x) * std::cosh(y) + 1.508) * 319 / 3.016);
      long row = std::lround((1.508 - std::cos(x) * std::sinh(y)) * 199 / 3.016);
      if (column >= 0 && column < kPixelColumns && row >= 0 && row < kPixelRows)
        attributes[row * kPixelColumns + column] = 3;
      after();
    }
  }
}

struct BenchPicture {
  std::vector<uint8_t> attributes = std::vector<uint8_t>(kPixelColumns * kPixelRows, 0);
  uint8_t colours[4][3];
  BenchPicture() {
    std::memcpy(colours, test::kModeOneColours, sizeof colours);
    WalkTheGrid(attributes, [] {});
  }
  PixelPicture Pixels() const { return PixelPicture{attributes.data(), colours}; }
};

}  // namespace mirquand
