// The window device's cost per picture on the processor: one frame of the
// finished picture scaled by the window's rule to the picture sizes of
// common windows and full screens (the upload and the copy to the screen
// come on top, and are the graphics stack's).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_picture.h"
#include "window/window_picture.h"

namespace {

using namespace mirquand;

void ScalePicture(benchmark::State& state) {
  static const BenchPicture picture;
  WindowPictureRect rect = FitWindowPicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  WindowScaler scaler;
  scaler.Resize(rect.width, rect.height);
  std::vector<uint32_t> pixels;
  for (auto _ : state) {
    scaler.Scale(picture.Pixels(), pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["pixels"] = static_cast<double>(rect.width) * rect.height;
}

// Window (or screen) sizes: the first window on 1024 x 768 and on 1920 x
// 1080, full screen at 1920 x 1080 and 1920 x 1200 (whole factors), and 4K.
BENCHMARK(ScalePicture)
    ->Args({640, 480})
    ->Args({1280, 960})
    ->Args({1920, 1080})
    ->Args({1920, 1200})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
