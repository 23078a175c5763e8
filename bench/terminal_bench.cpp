// The terminal display's cost per picture: scaling and encoding one frame
// of the finished picture in each form, and the bytes it makes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_picture.h"
#include "terminal/terminal_picture.h"

namespace {

using namespace mirquand;

void EncodePicture(benchmark::State& state, PictureForm form, TerminalGeometry geometry,
                   SymbolColours colours = SymbolColours::Direct) {
  static const BenchPicture picture;
  PictureEncoder encoder(form, colours, FitPicture(form, geometry));
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string& out = encoder.Encode(picture.Pixels());
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["width"] = encoder.Layout().imageWidth;
  state.counters["height"] = encoder.Layout().imageHeight;
}

BENCHMARK_CAPTURE(EncodePicture, sixel_80x30_cells_6x13, PictureForm::Sixel, TerminalGeometry{80, 30, 6, 13})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePicture, sixel_at_limit_1000px, PictureForm::Sixel, TerminalGeometry{200, 60, 8, 17})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePicture, kitty_100x40_cells_8x16, PictureForm::Kitty, TerminalGeometry{100, 40, 8, 16})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePicture, iterm2_100x40_cells_8x16, PictureForm::Iterm2, TerminalGeometry{100, 40, 8, 16})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePicture, symbols_80x24, PictureForm::Symbols, TerminalGeometry{80, 24, 0, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePicture, symbols_200x60, PictureForm::Symbols, TerminalGeometry{200, 60, 0, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePicture, symbols_80x24_256_colours, PictureForm::Symbols, TerminalGeometry{80, 24, 0, 0},
                  SymbolColours::Indexed256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePicture, symbols_80x24_16_colours, PictureForm::Symbols, TerminalGeometry{80, 24, 0, 0},
                  SymbolColours::Indexed16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodePicture, symbols_200x60_16_colours, PictureForm::Symbols, TerminalGeometry{200, 60, 0, 0},
                  SymbolColours::Indexed16)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
