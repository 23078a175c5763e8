// Cost per call of Sine, Cosine and Power on each engine, beside the C
// library's sinl, cosl and powl on the same arguments. Each pass runs over
// 1,024 arguments; "per_call" is the time of one call.
//   grid: |x| <= 3.2, and Power(e, +-y) with |y| <= 3.2, e = 2.71828174591064453125
//   wide: |x| up to 2^27, and bases from 2^-64 to 2^64 with |t| up to 1000
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "numeric/elementary.h"
#include "numeric/engine_soft.h"
#include "numeric/numeric.h"
#if MIRQUAND_HAVE_X87
#include "numeric/x87/engine_x87.h"
#endif

namespace mirquand {
namespace {

constexpr size_t kCalls = 1024;

struct Arguments {
  std::vector<Extended> a, b;
};

uint64_t Next(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// sign * m * 2^e with m uniform in [1, 2).
Extended Value(uint64_t& state, int exponent, bool negative) {
  return Extended{Next(state) | 0x8000000000000000,
                  static_cast<uint16_t>((negative ? 0x8000 : 0) | (16383 + exponent))};
}

// |x| <= 3.2: uniform exponents from 2^-6 to 2^1, below 3.2 in magnitude.
const Arguments& GridArguments() {
  static const Arguments arguments = [] {
    Arguments args;
    uint64_t state = 0x9E3779B97F4A7C15;
    const Extended e{0xADF8540000000000, 0x4000};  // 2.71828174591064453125
    while (args.a.size() < kCalls) {
      Extended v = Value(state, -6 + static_cast<int>(Next(state) % 8), Next(state) & 1);
      if ((v.signExponent & 0x7FFF) == 16384 && v.significand > 0xCCCCCCCCCCCCCCCC) continue;  // |v| > 3.2
      args.a.push_back(v);
      args.b.push_back(e);
    }
    return args;
  }();
  return arguments;
}

const Arguments& WideArguments() {
  static const Arguments arguments = [] {
    Arguments args;
    uint64_t state = 0x2545F4914F6CDD1D;
    for (size_t i = 0; i < kCalls; ++i) {
      args.a.push_back(Value(state, static_cast<int>(Next(state) % 27), Next(state) & 1));  // Sine, Cosine
      args.b.push_back(Value(state, -64 + static_cast<int>(Next(state) % 128), false));    // Power's base
    }
    return args;
  }();
  return arguments;
}

// Power's exponents for the wide sample: |p log2 b| up to about 1000.
const std::vector<Extended>& WideExponents() {
  static const std::vector<Extended> exponents = [] {
    std::vector<Extended> p;
    uint64_t state = 0x61C8864680B583EB;
    const Arguments& args = WideArguments();
    for (size_t i = 0; i < kCalls; ++i) {
      int k = (args.b[i].signExponent & 0x7FFF) - 16383;
      int scale = 9 - (k == 0 ? 0 : 64 - __builtin_clzll(static_cast<uint64_t>(k < 0 ? -k : k)));
      p.push_back(Value(state, scale, Next(state) & 1));
    }
    return p;
  }();
  return exponents;
}

long double Host(Extended x) {
  long double v = 0;
  std::memcpy(&v, &x, 10);
  return v;
}

enum class Function { Sine, Cosine, Power };

void Report(benchmark::State& state) {
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(kCalls),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class E, Function F, bool Wide>
void OnEngine(benchmark::State& state) {
  const Arguments& args = Wide ? WideArguments() : GridArguments();
  const std::vector<Extended>& exponents = Wide ? WideExponents() : args.a;
  E::Reset();
  for (auto _ : state) {
    for (size_t i = 0; i < kCalls; ++i) {
      ElementaryResult r;
      if constexpr (F == Function::Sine) r = SineOn<E>(args.a[i]);
      if constexpr (F == Function::Cosine) r = CosineOn<E>(args.a[i]);
      if constexpr (F == Function::Power) r = PowerOn<E>(args.b[i], exponents[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  Report(state);
}

template <Function F, bool Wide>
void CLibrary(benchmark::State& state) {
  const Arguments& args = Wide ? WideArguments() : GridArguments();
  const std::vector<Extended>& exponents = Wide ? WideExponents() : args.a;
  std::vector<long double> a, b, p;
  for (size_t i = 0; i < kCalls; ++i) {
    a.push_back(Host(args.a[i]));
    b.push_back(Host(args.b[i]));
    p.push_back(Host(exponents[i]));
  }
  for (auto _ : state) {
    for (size_t i = 0; i < kCalls; ++i) {
      long double r;
      if constexpr (F == Function::Sine) r = sinl(a[i]);
      if constexpr (F == Function::Cosine) r = cosl(a[i]);
      if constexpr (F == Function::Power) r = powl(b[i], p[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  Report(state);
}

// Through numeric.h, on the engine chosen for the run: what the plotter pays.
template <NumericEngine Engine, Function F>
void Checked(benchmark::State& state) {
  SelectNumericEngine(Engine == NumericEngine::X87);
  InitNumerics();
  const Arguments& args = GridArguments();
  for (auto _ : state) {
    for (size_t i = 0; i < kCalls; ++i) {
      Extended r;
      if constexpr (F == Function::Sine) r = Sine(args.a[i]);
      if constexpr (F == Function::Cosine) r = Cosine(args.a[i]);
      if constexpr (F == Function::Power) r = Power(args.b[i], args.a[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  Report(state);
}

#define ELEMENTARY_BENCH(F, WIDE, NAME) \
  BENCHMARK(OnEngine<SoftEngine, Function::F, WIDE>)->Name("Software/" #F "/" NAME);

// The C library's long double is the x87's only where the x87 engine is built.
#if MIRQUAND_HAVE_X87
#define ELEMENTARY_BENCH_X87(F, WIDE, NAME)                                  \
  BENCHMARK(OnEngine<X87Engine, Function::F, WIDE>)->Name("X87/" #F "/" NAME); \
  BENCHMARK(CLibrary<Function::F, WIDE>)->Name("CLibrary/" #F "/" NAME);
#else
#define ELEMENTARY_BENCH_X87(F, WIDE, NAME)
#endif

ELEMENTARY_BENCH(Sine, false, "grid")
ELEMENTARY_BENCH_X87(Sine, false, "grid")
ELEMENTARY_BENCH(Cosine, false, "grid")
ELEMENTARY_BENCH_X87(Cosine, false, "grid")
ELEMENTARY_BENCH(Power, false, "grid")
ELEMENTARY_BENCH_X87(Power, false, "grid")
ELEMENTARY_BENCH(Sine, true, "wide")
ELEMENTARY_BENCH_X87(Sine, true, "wide")
ELEMENTARY_BENCH(Cosine, true, "wide")
ELEMENTARY_BENCH_X87(Cosine, true, "wide")
ELEMENTARY_BENCH(Power, true, "wide")
ELEMENTARY_BENCH_X87(Power, true, "wide")

#if MIRQUAND_HAVE_X87
BENCHMARK(Checked<NumericEngine::X87, Function::Sine>)->Name("Checked/X87/Sine/grid");
BENCHMARK(Checked<NumericEngine::X87, Function::Power>)->Name("Checked/X87/Power/grid");
#endif
BENCHMARK(Checked<NumericEngine::Software, Function::Sine>)->Name("Checked/Software/Sine/grid");
BENCHMARK(Checked<NumericEngine::Software, Function::Power>)->Name("Checked/Software/Power/grid");

}  // namespace
}  // namespace mirquand

BENCHMARK_MAIN();
