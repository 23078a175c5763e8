// Cost per call of Sine, Cosine and Power on each engine, beside the C
// library's sinl, cosl and powl on the same arguments. Each pass runs once
// over a sample's arguments; "per_call" is the time of one call. The samples:
//   plot:  the walk's own arguments: Sine and Cosine of the column values
//          x = s(0) ... s(341) of the grid sequence s(0) = -3.16,
//          s(k+1) = s(k) + 0.01851 rounded to Single, and Power(e, y),
//          Power(e, -y) for the row values y = s(1) ... s(342), with
//          e = 2.71828174591064453125
//   small: |x| <= 3.2 with uniform exponents from 2^-6 to 2^1, and Power(e, p)
//          for p from the same draw: mostly small magnitudes
//   wide:  |x| up to 2^27, and bases from 2^-64 to 2^64 with |t| up to 1000
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "numeric/elementary/elementary.h"
#include "numeric/numeric.h"
#include "numeric/soft/engine_soft.h"
#if MIRQUAND_HAVE_X87
#include "numeric/x87/engine_x87.h"
#endif
#include "plotter/plotter.h"

namespace mirquand {
namespace {

// The arguments of one sample: Sine and Cosine take circular[i], Power takes
// bases[i] to the power exponents[i].
struct Sample {
  std::vector<Extended> circular, bases, exponents;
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

const Extended kE = SoftEngine::FromSingle(EulerConstant);  // 2.71828174591064453125

const Sample& PlotSample() {
  static const Sample sample = [] {
    // The grid sequence: a Single sum of two Singles is the exact sum rounded
    // once to nearest even, as the walk's step rounds it.
    std::vector<Single> s{GridStart};
    while (s.size() <= 342)
      s.push_back(
          Single{std::bit_cast<uint32_t>(std::bit_cast<float>(s.back().bits) + std::bit_cast<float>(GridStep.bits))});
    Sample args;
    for (size_t k = 0; k < 342; ++k) args.circular.push_back(SoftEngine::FromSingle(s[k]));
    for (size_t k = 1; k <= 342; ++k) {
      Extended y = SoftEngine::FromSingle(s[k]);
      args.bases.insert(args.bases.end(), {kE, kE});
      args.exponents.insert(args.exponents.end(), {y, Negate(y)});
    }
    return args;
  }();
  return sample;
}

constexpr size_t kDrawnCalls = 1024;

const Sample& SmallSample() {
  static const Sample sample = [] {
    Sample args;
    uint64_t state = 0x9E3779B97F4A7C15;
    while (args.circular.size() < kDrawnCalls) {
      Extended v = Value(state, -6 + static_cast<int>(Next(state) % 8), Next(state) & 1);
      if ((v.signExponent & 0x7FFF) == 16384 && v.significand > 0xCCCCCCCCCCCCCCCC) continue;  // |v| > 3.2
      args.circular.push_back(v);
      args.bases.push_back(kE);
      args.exponents.push_back(v);
    }
    return args;
  }();
  return sample;
}

// Power's exponents: |p log2 b| up to about 1000.
const Sample& WideSample() {
  static const Sample sample = [] {
    Sample args;
    uint64_t state = 0x2545F4914F6CDD1D;
    for (size_t i = 0; i < kDrawnCalls; ++i) {
      args.circular.push_back(Value(state, static_cast<int>(Next(state) % 27), Next(state) & 1));
      args.bases.push_back(Value(state, -64 + static_cast<int>(Next(state) % 128), false));
    }
    uint64_t drawn = 0x61C8864680B583EB;
    for (size_t i = 0; i < kDrawnCalls; ++i) {
      int k = (args.bases[i].signExponent & 0x7FFF) - 16383;
      int exponent = 9 - (k == 0 ? 0 : 64 - __builtin_clzll(static_cast<uint64_t>(k < 0 ? -k : k)));
      args.exponents.push_back(Value(drawn, exponent, Next(drawn) & 1));
    }
    return args;
  }();
  return sample;
}

enum class Kind { Plot, Small, Wide };

const Sample& SampleOf(Kind kind) {
  switch (kind) {
    case Kind::Plot: return PlotSample();
    case Kind::Small: return SmallSample();
    default: return WideSample();
  }
}

long double Host(Extended x) {
  long double v = 0;
  std::memcpy(&v, &x, 10);
  return v;
}

enum class Function { Sine, Cosine, Power };

size_t CallsOf(const Sample& args, Function f) {
  return f == Function::Power ? args.exponents.size() : args.circular.size();
}

void Report(benchmark::State& state, size_t calls) {
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(calls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class E, Function F, Kind K>
void OnEngine(benchmark::State& state) {
  const Sample& args = SampleOf(K);
  const size_t calls = CallsOf(args, F);
  E::Reset();
  for (auto _ : state) {
    for (size_t i = 0; i < calls; ++i) {
      ElementaryResult r;
      if constexpr (F == Function::Sine) r = SineOn<E>(args.circular[i]);
      if constexpr (F == Function::Cosine) r = CosineOn<E>(args.circular[i]);
      if constexpr (F == Function::Power) r = PowerOn<E>(args.bases[i], args.exponents[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  Report(state, calls);
}

template <Function F, Kind K>
void CLibrary(benchmark::State& state) {
  const Sample& args = SampleOf(K);
  const size_t calls = CallsOf(args, F);
  std::vector<long double> a, b, p;
  for (size_t i = 0; i < calls; ++i) {
    if constexpr (F == Function::Power) {
      b.push_back(Host(args.bases[i]));
      p.push_back(Host(args.exponents[i]));
    } else {
      a.push_back(Host(args.circular[i]));
    }
  }
  for (auto _ : state) {
    for (size_t i = 0; i < calls; ++i) {
      long double r;
      if constexpr (F == Function::Sine) r = sinl(a[i]);
      if constexpr (F == Function::Cosine) r = cosl(a[i]);
      if constexpr (F == Function::Power) r = powl(b[i], p[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  Report(state, calls);
}

// Through numeric.h, on the engine chosen for the run, over the plot's own
// arguments: what the plotter pays.
template <NumericEngine Engine, Function F>
void Checked(benchmark::State& state) {
  SelectNumericEngine(Engine == NumericEngine::X87);
  InitNumerics();
  const Sample& args = PlotSample();
  const size_t calls = CallsOf(args, F);
  for (auto _ : state) {
    for (size_t i = 0; i < calls; ++i) {
      Extended r;
      if constexpr (F == Function::Sine) r = Sine(args.circular[i]);
      if constexpr (F == Function::Cosine) r = Cosine(args.circular[i]);
      if constexpr (F == Function::Power) r = Power(args.bases[i], args.exponents[i]);
      benchmark::DoNotOptimize(r);
    }
  }
  Report(state, calls);
}

#define ELEMENTARY_BENCH(F, K, NAME) \
  BENCHMARK(OnEngine<SoftEngine, Function::F, Kind::K>)->Name("Software/" #F "/" NAME);

// The C library's long double is the x87's only where the x87 engine is built.
#if MIRQUAND_HAVE_X87
#define ELEMENTARY_BENCH_X87(F, K, NAME)                                          \
  BENCHMARK(OnEngine<X87Engine, Function::F, Kind::K>)->Name("X87/" #F "/" NAME); \
  BENCHMARK(CLibrary<Function::F, Kind::K>)->Name("CLibrary/" #F "/" NAME);
#else
#define ELEMENTARY_BENCH_X87(F, K, NAME)
#endif

#define ELEMENTARY_SAMPLE(K, NAME)      \
  ELEMENTARY_BENCH(Sine, K, NAME)       \
  ELEMENTARY_BENCH_X87(Sine, K, NAME)   \
  ELEMENTARY_BENCH(Cosine, K, NAME)     \
  ELEMENTARY_BENCH_X87(Cosine, K, NAME) \
  ELEMENTARY_BENCH(Power, K, NAME)      \
  ELEMENTARY_BENCH_X87(Power, K, NAME)

ELEMENTARY_SAMPLE(Plot, "plot")
ELEMENTARY_SAMPLE(Small, "small")
ELEMENTARY_SAMPLE(Wide, "wide")

#if MIRQUAND_HAVE_X87
BENCHMARK(Checked<NumericEngine::X87, Function::Sine>)->Name("Checked/X87/Sine/plot");
BENCHMARK(Checked<NumericEngine::X87, Function::Power>)->Name("Checked/X87/Power/plot");
#endif
BENCHMARK(Checked<NumericEngine::Software, Function::Sine>)->Name("Checked/Software/Sine/plot");
BENCHMARK(Checked<NumericEngine::Software, Function::Power>)->Name("Checked/Software/Power/plot");

}  // namespace
}  // namespace mirquand

BENCHMARK_MAIN();
