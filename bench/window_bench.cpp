// The window device's cost per picture on the processor: one frame of the
// finished picture scaled by the window's rule to the picture sizes of
// common windows and full screens (the upload and the copy to the screen
// come on top, and are the graphics stack's).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "window/window_picture.h"

namespace {

using namespace mirquand;

// A picture like the program's: w = sin z over the grid, white dots on black
// (in float arithmetic; only the density matters here).
struct Picture {
  std::vector<uint8_t> attributes = std::vector<uint8_t>(kPixelColumns * kPixelRows, 0);
  uint8_t colours[4][3] = {{0x00, 0x00, 0x00}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}};
  Picture() {
    for (int i = 0; i < 342; ++i) {
      float x = -3.16f + 0.01851f * static_cast<float>(i);
      for (int j = 0; j < 342; ++j) {
        float y = -3.16f + 0.01851f * static_cast<float>(j);
        long column = std::lround((std::sin(x) * std::cosh(y) + 1.508) * 319 / 3.016);
        long row = std::lround((1.508 - std::cos(x) * std::sinh(y)) * 199 / 3.016);
        if (column >= 0 && column < kPixelColumns && row >= 0 && row < kPixelRows)
          attributes[row * kPixelColumns + column] = 3;
      }
    }
  }
  PixelFrame Frame() const { return PixelFrame{attributes.data(), colours}; }
};

void ScaleFrame(benchmark::State& state) {
  static const Picture picture;
  WindowPictureRect rect = FitWindowPicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  WindowScaler scaler;
  scaler.Resize(rect.width, rect.height);
  std::vector<uint32_t> pixels;
  for (auto _ : state) {
    scaler.Scale(picture.Frame(), pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["pixels"] = static_cast<double>(rect.width) * rect.height;
}

// Window (or screen) sizes: the first window on 1024 x 768 and on 1920 x
// 1080, full screen at 1920 x 1080 and 1920 x 1200 (whole factors), and 4K.
BENCHMARK(ScaleFrame)
    ->Args({640, 480})
    ->Args({1280, 960})
    ->Args({1920, 1080})
    ->Args({1920, 1200})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
