// The terminal display's cost per picture: scaling and encoding one frame
// of the finished picture in each form, and the bytes it makes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "terminal/terminal_picture.h"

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

void EncodeFrame(benchmark::State& state, PictureForm form, TerminalGeometry geometry,
                 SymbolColours colours = SymbolColours::Direct) {
  static const Picture picture;
  PictureEncoder encoder(form, colours, FitPicture(form, geometry));
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string& out = encoder.Encode(picture.Frame());
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["width"] = encoder.Layout().imageWidth;
  state.counters["height"] = encoder.Layout().imageHeight;
}

BENCHMARK_CAPTURE(EncodeFrame, sixel_80x30_cells_6x13, PictureForm::Sixel, TerminalGeometry{80, 30, 6, 13})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrame, sixel_at_limit_1000px, PictureForm::Sixel, TerminalGeometry{200, 60, 8, 17})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrame, kitty_100x40_cells_8x16, PictureForm::Kitty, TerminalGeometry{100, 40, 8, 16})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrame, iterm2_100x40_cells_8x16, PictureForm::Iterm2, TerminalGeometry{100, 40, 8, 16})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrame, symbols_80x24, PictureForm::Symbols, TerminalGeometry{80, 24, 0, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrame, symbols_200x60, PictureForm::Symbols, TerminalGeometry{200, 60, 0, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrame, symbols_80x24_256_colours, PictureForm::Symbols, TerminalGeometry{80, 24, 0, 0},
                  SymbolColours::Indexed256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrame, symbols_80x24_16_colours, PictureForm::Symbols, TerminalGeometry{80, 24, 0, 0},
                  SymbolColours::Indexed16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFrame, symbols_200x60_16_colours, PictureForm::Symbols, TerminalGeometry{200, 60, 0, 0},
                  SymbolColours::Indexed16)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
