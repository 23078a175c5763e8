// The plotter's walk over the 342 x 342 grid and its pause of 10,000,000
// increments, as walk_bench.cpp measures them natively, built for wasm and
// timed in the browser (or Node) with its own clock: the median of the
// rounds, one line each, "walk MS" and "pause MS".
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "memory/memory_display.h"
#include "plotter/plotter.h"
#include "screen/screen.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  using namespace mirquand;
  constexpr int kRounds = 21;
  MemoryDisplay device;
  SelectNumericEngine(false);
  InitNumerics();
  ResetScreen();
  AttachDisplay(device, 80, 25);
  std::vector<double> walks, pauses;
  for (int round = 0; round < kRounds; ++round) {
    double start = emscripten_get_now();
    SetUpScreen();
    WalkGrid();
    double walked = emscripten_get_now();
    Pause();
    double paused = emscripten_get_now();
    walks.push_back(walked - start);
    pauses.push_back(paused - walked);
  }
  std::printf("walk %.3f\npause %.3f\n", Median(walks), Median(pauses));
  return 0;
}
