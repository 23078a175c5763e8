// The pause: 10,000,000 increments of a Single counter in memory, as a bare
// C++ loop over a volatile float and as the program's counted loop on each
// engine.
#include <benchmark/benchmark.h>

#include "numeric/numeric.h"

namespace mirquand {
namespace {

void BareLoop(benchmark::State& state) {
  for (auto _ : state) {
    volatile float count = 1.0f;
    while (count <= 1e7f) count = count + 1.0f;
  }
}

template <NumericEngine Engine>
void Counted(benchmark::State& state) {
  SelectNumericEngine(Engine == NumericEngine::X87);
  InitNumerics();
  const Single one{0x3F800000}, limit{0x4B189680};  // 1 and 1.0E7
  for (auto _ : state) benchmark::DoNotOptimize(CountedLoop(one, limit, one));
}

BENCHMARK(BareLoop)->Unit(benchmark::kMillisecond);
#if MIRQUAND_HAVE_X87
BENCHMARK_TEMPLATE(Counted, NumericEngine::X87)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK_TEMPLATE(Counted, NumericEngine::Software)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirquand

BENCHMARK_MAIN();
