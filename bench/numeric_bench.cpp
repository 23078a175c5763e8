// Cost of the arithmetic per operation on each engine, the way the program
// pays it: a pass over 4,096 operand pairs of ordinary finite values, each
// result stored to memory. "Checked" goes through numeric.h (load from
// Extended, operate, test the faults, store) with the engine selected for
// the run; "Raw" calls the engine's operation directly.
#include <benchmark/benchmark.h>

#include <vector>

#include "numeric/numeric.h"
#include "numeric/soft/engine_soft.h"
#if MIRQUAND_HAVE_X87
#include "numeric/x87/engine_x87.h"
#endif

namespace mirquand {
namespace {

// Both benchmark templates read one shared operand set, built on first use before timing starts,
// and store into arrays allocated outside the timed loop. Engine and operation are template
// arguments, so each registration fixes them at compile time and no pass spends time choosing.
// Checked has to select and initialise the engine before its loop, because the calls it times name
// no engine; Raw names its engine type and resets it. Report then turns pass time into time per
// operation.
constexpr size_t kPairs = 4096;

enum class Op { Add, Multiply, Divide, RoundToSingle };

struct Operands {
  std::vector<Extended> a, b;
};

// Normal values of either sign between about 2^-20 and 2^20, so that no
// operation over them overflows, underflows or divides by zero.
const Operands& OrdinaryOperands() {
  static const Operands operands = [] {
    Operands o;
    // The fixed seed gives both engines the same operands in each run. It must not be zero, since
    // shifts and exclusive ors would keep a zero state at zero.
    uint64_t state = 0x0123456789ABCDEF;
    auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return state;
    };
    auto value = [&] {
      uint64_t r = next();
      // r % 41 is 0 to 40, so the biased exponent runs from 16363 to 16403, or 2^-20 to 2^20.
      // Magnitudes stay below 2^21, products below 2^42 and quotients between 2^-41 and 2^41.
      uint16_t exponent = static_cast<uint16_t>(16383 - 20 + static_cast<int>(r % 41));
      uint16_t sign = (r >> 8) & 1 ? 0x8000 : 0;
      // The top significand bit is explicit in the 80-bit format; setting it keeps the value
      // normal.
      return Extended{next() | 0x8000000000000000, static_cast<uint16_t>(sign | exponent)};
    };
    for (size_t i = 0; i < kPairs; ++i) {
      o.a.push_back(value());
      o.b.push_back(value());
    }
    return o;
  }();
  return operands;
}

void Report(benchmark::State& state) {
  // The rate counts kPairs for each iteration and is then inverted to seconds: a pass of 8.192 us
  // shows as 2 ns.
  state.counters["per_op"] = benchmark::Counter(
      static_cast<double>(kPairs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <NumericEngine Engine, Op Operation>
void Checked(benchmark::State& state) {
  SelectNumericEngine(Engine == NumericEngine::X87);
  InitNumerics();
  const Operands& in = OrdinaryOperands();
  std::vector<Extended> out(kPairs);
  std::vector<Single> singles(kPairs);
  for (auto _ : state) {
    for (size_t i = 0; i < kPairs; ++i) {
      if constexpr (Operation == Op::Add) out[i] = Add(in.a[i], in.b[i]);
      if constexpr (Operation == Op::Multiply) out[i] = Multiply(in.a[i], in.b[i]);
      if constexpr (Operation == Op::Divide) out[i] = Divide(in.a[i], in.b[i]);
      if constexpr (Operation == Op::RoundToSingle) singles[i] = RoundToSingle(in.a[i]);
    }
    // The arrays' addresses escape here and the clobber counts as a read of memory, so the
    // compiler cannot drop the stores whose cost is being measured.
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(singles.data());
    benchmark::ClobberMemory();
  }
  Report(state);
}

template <ArithmeticEngine E, Op Operation>
void Raw(benchmark::State& state) {
  E::Reset();
  const Operands& in = OrdinaryOperands();
  std::vector<Extended> out(kPairs);
  std::vector<Single> singles(kPairs);
  for (auto _ : state) {
    for (size_t i = 0; i < kPairs; ++i) {
      typename E::Value a = E::Load(in.a[i]);
      // Rounding takes one operand, so b is not loaded and adds nothing to its time.
      if constexpr (Operation == Op::RoundToSingle) {
        singles[i] = E::ToSingle(a);
      } else {
        typename E::Value b = E::Load(in.b[i]);
        typename E::Value r;
        if constexpr (Operation == Op::Add) r = E::Add(a, b);
        if constexpr (Operation == Op::Multiply) r = E::Multiply(a, b);
        if constexpr (Operation == Op::Divide) r = E::Divide(a, b);
        out[i] = E::Store(r);
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(singles.data());
    benchmark::ClobberMemory();
  }
  // The faults are read once, after timing, so their test is not part of the raw cost.
  benchmark::DoNotOptimize(E::Faults());
  Report(state);
}

#if MIRQUAND_HAVE_X87
BENCHMARK_TEMPLATE(Checked, NumericEngine::X87, Op::Add);
BENCHMARK_TEMPLATE(Checked, NumericEngine::X87, Op::Multiply);
BENCHMARK_TEMPLATE(Checked, NumericEngine::X87, Op::Divide);
BENCHMARK_TEMPLATE(Checked, NumericEngine::X87, Op::RoundToSingle);
#endif
BENCHMARK_TEMPLATE(Checked, NumericEngine::Software, Op::Add);
BENCHMARK_TEMPLATE(Checked, NumericEngine::Software, Op::Multiply);
BENCHMARK_TEMPLATE(Checked, NumericEngine::Software, Op::Divide);
BENCHMARK_TEMPLATE(Checked, NumericEngine::Software, Op::RoundToSingle);

#if MIRQUAND_HAVE_X87
BENCHMARK_TEMPLATE(Raw, X87Engine, Op::Add);
BENCHMARK_TEMPLATE(Raw, X87Engine, Op::Multiply);
BENCHMARK_TEMPLATE(Raw, X87Engine, Op::Divide);
BENCHMARK_TEMPLATE(Raw, X87Engine, Op::RoundToSingle);
#endif
BENCHMARK_TEMPLATE(Raw, SoftEngine, Op::Add);
BENCHMARK_TEMPLATE(Raw, SoftEngine, Op::Multiply);
BENCHMARK_TEMPLATE(Raw, SoftEngine, Op::Divide);
BENCHMARK_TEMPLATE(Raw, SoftEngine, Op::RoundToSingle);

}  // namespace
}  // namespace mirquand

BENCHMARK_MAIN();
