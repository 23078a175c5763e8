// The terminal display's cost per picture: scaling and encoding one frame
// of the finished picture in each form, and the bytes it makes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_picture.h"
#include "terminal/terminal_picture.h"

namespace {

using namespace mirquand;

// Two benchmarks time PictureEncoder: EncodePicture repeats one finished picture, and EncodeWalk
// steps through snapshots of the picture as it fills. In both, the pictures, the fitted layout and
// the encoder are made before the timed loop, so only encoding is measured. The encoder lives
// through all iterations, which EncodeWalk needs because its pictures are drawn over earlier ones.
// Each registration supplies a terminal geometry and colour mode, and counters report the output
// size beside the time.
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
  // The fitted size is reported because it depends on form and geometry, and byte counts mean
  // little without it.
  state.counters["width"] = encoder.Layout().imageWidth;
  state.counters["height"] = encoder.Layout().imageHeight;
}

// The walk's pictures in turn, each drawn over the one before as the
// terminal device draws them: 300 pictures, as a walk paced to 10 s makes at
// 30 a second (the first of each round drawn whole).
void EncodeWalk(benchmark::State& state, TerminalGeometry geometry, SymbolColours colours) {
  static const std::vector<std::vector<uint8_t>> pictures = [] {
    std::vector<std::vector<uint8_t>> all;
    std::vector<uint8_t> attributes(kPixelColumns * kPixelRows, 0);
    long point = 0;
    WalkTheGrid(attributes, [&] {
      // 342 * 342 / 300 is 389 in integer division, so a copy is kept at points 389, 778 and so on
      // up to 116700. That makes 300 pictures; the last 264 points appear in none.
      if (++point % (342 * 342 / 300) == 0) all.push_back(attributes);
    });
    return all;
  }();
  // Only the colours of this picture are used; the pixels come from the snapshots.
  static const BenchPicture picture;
  PictureEncoder encoder(PictureForm::Symbols, colours, FitPicture(PictureForm::Symbols, geometry));
  size_t next = 0, bytes = 0;
  long cells = 0;
  for (auto _ : state) {
    // The second argument is false only for picture 0. When next wraps from 299 to 0 the screen
    // content would go back to an emptier picture, so that one is drawn whole again.
    const std::string& out = encoder.Encode(PixelPicture{pictures[next].data(), picture.colours}, next != 0);
    bytes += out.size();
    cells += encoder.CellsDrawn();
    next = (next + 1) % pictures.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Output varies from picture to picture, so the totals are divided by the iterations. A run
  // shorter than 300 iterations averages only the early pictures and gives the whole first one
  // more weight.
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  state.counters["cells"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(EncodeWalk, symbols_100x30, TerminalGeometry{100, 30, 0, 0}, SymbolColours::Direct)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeWalk, symbols_100x30_256_colours, TerminalGeometry{100, 30, 0, 0}, SymbolColours::Indexed256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeWalk, symbols_200x60, TerminalGeometry{200, 60, 0, 0}, SymbolColours::Direct)
    ->Unit(benchmark::kMillisecond);

// The geometry is columns, rows, then cell width and height in pixels: 80 x 30 cells of 6 x 13
// give 480 x 390 pixels. The symbol cases pass 0 for both pixel sizes.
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
