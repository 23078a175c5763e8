// The plotter's walk over the 342 x 342 grid and its pause of 10,000,000
// increments, on each engine. The goal: the whole walk costs no more than
// the pause. Arg 1: the x87 engine; 0: the software engine.
#include <benchmark/benchmark.h>

#include "memory/memory_display.h"
#include "plotter/plotter.h"
#include "screen/screen.h"

namespace mirquand {
namespace {

constexpr int kGridPoints = 342 * 342;

void StartOn(bool useCoprocessor, MemoryDisplay& device) {
  SelectNumericEngine(useCoprocessor);
  InitNumerics();
  ResetScreen();
  AttachDisplay(device, 80, 25);
}

void BM_Walk(benchmark::State& state) {
  MemoryDisplay device;
  StartOn(state.range(0) != 0, device);
  for (auto _ : state) {
    SetUpScreen();
    WalkGrid();
    benchmark::DoNotOptimize(Screen().pixels.attributes.data());
  }
  state.SetItemsProcessed(state.iterations() * kGridPoints);  // grid points per second
  state.SetLabel(ActiveNumericEngine() == NumericEngine::X87 ? "x87" : "software");
}
BENCHMARK(BM_Walk)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Pause(benchmark::State& state) {
  MemoryDisplay device;
  StartOn(state.range(0) != 0, device);
  for (auto _ : state) {
    Pause();
    benchmark::DoNotOptimize(Variables().count);
  }
  state.SetLabel(ActiveNumericEngine() == NumericEngine::X87 ? "x87" : "software");
}
BENCHMARK(BM_Pause)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirquand

BENCHMARK_MAIN();
