// Accuracy of Sine, Cosine and Power against MPFR at 256 bits, on both
// engines, which must also agree bit for bit on every argument.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "numeric/elementary/elementary.h"
#include "numeric/soft/engine_soft.h"
#if MIRQUAND_HAVE_X87
#include "numeric/x87/engine_x87.h"
#endif
#include "tests/numeric/mpfr_reference.h"
#include "tests/numeric/operand_cases.h"

namespace mirquand::test {
namespace {

enum class Function { Sine, Cosine, Power };

// The function on the software engine, checked against the x87 one where it
// is built: same value bits, same error.
ElementaryResult Evaluate(Function function, Extended a, Extended b = {}) {
  auto run = [&]<class E>() {
    E::Reset();
    switch (function) {
      case Function::Sine: return SineOn<E>(a);
      case Function::Cosine: return CosineOn<E>(a);
      default: return PowerOn<E>(a, b);
    }
  };
  ElementaryResult soft = run.template operator()<SoftEngine>();
#if MIRQUAND_HAVE_X87
  ElementaryResult x87 = run.template operator()<X87Engine>();
  EXPECT_EQ(Hex(soft.value), Hex(x87.value)) << "engines differ at " << Hex(a) << " " << Hex(b);
  EXPECT_EQ(soft.error, x87.error);
#endif
  return soft;
}

void Reference(Function function, Real& out, Extended a, Extended b = {}) {
  Real x(a), y(b);
  switch (function) {
    case Function::Sine: mpfr_sin(out.get(), x.get(), MPFR_RNDN); break;
    case Function::Cosine: mpfr_cos(out.get(), x.get(), MPFR_RNDN); break;
    case Function::Power: mpfr_pow(out.get(), x.get(), y.get(), MPFR_RNDN); break;
  }
}

// An Extended from an MPFR value, rounded to nearest.
Extended Nearest(const Real& r) {
  if (mpfr_zero_p(r.get())) return Extended{0, 0};
  Real m;
  mpfr_exp_t e;
  mpfr_frexp(&e, m.get(), r.get(), MPFR_RNDN);
  mpfr_abs(m.get(), m.get(), MPFR_RNDN);
  mpfr_mul_2si(m.get(), m.get(), 64, MPFR_RNDN);
  mpfr_rint(m.get(), m.get(), MPFR_RNDN);
  if (mpfr_cmp_ui_2exp(m.get(), 1, 64) == 0) {
    mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
    ++e;
  }
  return Extended{mpfr_get_uj(m.get(), MPFR_RNDN),
                  static_cast<uint16_t>((mpfr_sgn(r.get()) < 0 ? 0x8000 : 0) | (e - 1 + 16383))};
}

Extended Scaled(uint64_t significand, int exponent, bool negative = false) {
  return Extended{significand | kLead, static_cast<uint16_t>((negative ? 0x8000 : 0) | (kBias + exponent))};
}

// A random Extended in [2^lo, 2^hi), uniform in the exponent.
Extended LogUniform(Random& random, int lo, int hi) {
  return Scaled(random.Next(), lo + static_cast<int>(random.Below(static_cast<uint32_t>(hi - lo))));
}

struct Worst {
  double ulp = 0, relative = 0, absolute = 0;
  Extended at{};
  void Note(Extended arg, Extended computed, const Real& exact) {
    double u = UlpError(computed, exact);
    if (u > ulp) ulp = u, at = arg;
    relative = std::max(relative, RelativeError(computed, exact));
    absolute = std::max(absolute, AbsoluteError(computed, exact));
  }
  void Report(const char* what, bool withAbsolute = true) const {
    std::printf("[ worst    ] %s: %.3f ulp (at %s), relative 2^%.2f", what, ulp, Hex(at).c_str(), std::log2(relative));
    if (withAbsolute) std::printf(", absolute 2^%.2f", std::log2(absolute));
    std::printf("\n");
  }
};

// The grid of the plot: s(0) = -3.16, s(k+1) = s(k) + 0.01851 rounded to a
// Single, computed here with MPFR (24 bits, ties to even).
std::vector<Extended> GridValues() {
  std::vector<Extended> values;
  Real s, step;
  mpfr_set_prec(s.get(), 24);
  mpfr_set_d(s.get(), -3.1600000858306884765625, MPFR_RNDN);
  mpfr_set_d(step.get(), 0.01851000078022480010986328125, MPFR_RNDN);
  for (int k = 0; k <= 342; ++k) {
    values.push_back(Nearest(s));
    mpfr_add(s.get(), s.get(), step.get(), MPFR_RNDN);
  }
  return values;
}

constexpr double kUlp64 = 0x1p-64;

TEST(SineCosineAccuracy, WithinTwoUlpUpToQuarterPi) {
  Random random(0x51E);
  std::vector<Extended> args;
  for (int i = 0; i < 3000; ++i) {
    Real r;
    // Uniform over [0, pi/4), and uniform in the exponent down to 2^-70.
    mpfr_set_uj_2exp(r.get(), random.Next() % 0xC90FDAA22168C234, -64, MPFR_RNDN);
    args.push_back(Nearest(r));
    args.push_back(LogUniform(random, -70, -1));
  }
  for (uint64_t near : {uint64_t{0xC90FDAA22168C234}, uint64_t{0xC90FDAA22168C233}, uint64_t{0xC90FDAA200000000}})
    args.push_back(Extended{near, 0x3FFE});  // just below C > pi/4
  args.push_back(Extended{kLead, 1});        // the smallest normal
  Worst sine, cosine;
  for (Extended x : args) {
    if ((x.signExponent & 0x7FFF) == 0) continue;
    for (bool negative : {false, true}) {
      Extended a = x;
      if (negative) a.signExponent |= 0x8000;
      Real exact;
      Reference(Function::Sine, exact, a);
      ElementaryResult s = Evaluate(Function::Sine, a);
      EXPECT_EQ(s.error, 0);
      EXPECT_LE(UlpError(s.value, exact), 2.0) << Hex(a);
      sine.Note(a, s.value, exact);
      Reference(Function::Cosine, exact, a);
      ElementaryResult c = Evaluate(Function::Cosine, a);
      EXPECT_EQ(c.error, 0);
      EXPECT_LE(UlpError(c.value, exact), 2.0) << Hex(a);
      cosine.Note(a, c.value, exact);
    }
  }
  sine.Report("Sine, |x| <= pi/4");
  cosine.Report("Cosine, |x| <= pi/4");
}

// Beyond pi/4 the reduction by C = pi/4 + 1.254e-20 (rounded to Extended)
// moves the argument by q (C - pi/4), q = floor(|x| / C); the result is off by
// at most that much plus the kernel's few units of 2^-64.
double ReductionBound(Extended x) {
  Real a(x);
  mpfr_abs(a.get(), a.get(), MPFR_RNDN);
  double q = std::floor(a.ToDouble() / 0.78539816339744830962);
  return q * 1.2541394031670835e-20 + 2 * kUlp64;
}

void CheckWide(std::vector<Extended> const& args, const char* what) {
  Worst sine, cosine;
  for (Extended a : args) {
    Real exact;
    Reference(Function::Sine, exact, a);
    ElementaryResult s = Evaluate(Function::Sine, a);
    ASSERT_EQ(s.error, 0) << Hex(a);
    EXPECT_LE(AbsoluteError(s.value, exact), ReductionBound(a)) << Hex(a);
    sine.Note(a, s.value, exact);
    Reference(Function::Cosine, exact, a);
    ElementaryResult c = Evaluate(Function::Cosine, a);
    ASSERT_EQ(c.error, 0) << Hex(a);
    EXPECT_LE(AbsoluteError(c.value, exact), ReductionBound(a)) << Hex(a);
    cosine.Note(a, c.value, exact);
  }
  std::string s = std::string("Sine, ") + what, c = std::string("Cosine, ") + what;
  sine.Report(s.c_str());
  cosine.Report(c.c_str());
}

TEST(SineCosineAccuracy, UpToEightWithinTheReductionBound) {
  Random random(0x8);
  std::vector<Extended> args;
  for (int i = 0; i < 4000; ++i) {
    Real r;
    mpfr_set_uj_2exp(r.get(), random.Next() >> 3, -61 + 3, MPFR_RNDN);  // [0, 8)
    if (random.Chance(50)) mpfr_neg(r.get(), r.get(), MPFR_RNDN);
    args.push_back(Nearest(r));
  }
  // The Extended values nearest to the multiples of pi/4 and of C, and
  // their neighbours: the cancellations of the reduction.
  for (int k = 1; k <= 10; ++k) {
    Real m, pi;
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    mpfr_mul_ui(m.get(), pi.get(), k, MPFR_RNDN);
    mpfr_div_2ui(m.get(), m.get(), 2, MPFR_RNDN);
    Extended nearest = Nearest(m);
    for (int64_t d = -2; d <= 2; ++d) args.push_back(Extended{nearest.significand + d, nearest.signExponent});
  }
  CheckWide(args, "|x| <= 8");
}

TEST(SineCosineAccuracy, UpToTwoToTheTwentySevenWithinTheReductionBound) {
  Random random(0x27);
  std::vector<Extended> args;
  for (int i = 0; i < 1500; ++i) args.push_back(LogUniform(random, 3, 27));
  args.push_back(Scaled(0, 27));
  CheckWide(args, "8 <= |x| <= 2^27");
}

// Power where |t| = |p log2 b| <= 1, the bases spread over the whole range and
// gathered close to 1 (where t needs log2 b to its last bits).
TEST(PowerAccuracy, WithinFourUlpForTUpToOne) {
  Random random(0x90);
  Worst worst;
  for (int i = 0; i < 6000; ++i) {
    Extended b;
    int kind = i % 3;
    if (kind == 0) {
      b = LogUniform(random, -16000, 16000);
    } else if (kind == 1) {
      b = LogUniform(random, -1, 1);
    } else {  // 1 +- a few units
      uint64_t d = (random.Next() >> 1) >> random.Below(63);
      b = random.Chance(50) ? Extended{kLead + d, 0x3FFF} : Extended{~uint64_t{0} - d, 0x3FFE};
    }
    // p = u / log2 b for a random u in [-1, 1].
    Real lb(b), u, p;
    mpfr_log2(lb.get(), lb.get(), MPFR_RNDN);
    if (mpfr_zero_p(lb.get())) continue;
    mpfr_set_uj_2exp(u.get(), random.Next(), -64, MPFR_RNDN);
    if (random.Chance(50)) mpfr_neg(u.get(), u.get(), MPFR_RNDN);
    mpfr_div(p.get(), u.get(), lb.get(), MPFR_RNDN);
    Extended pe = Nearest(p);
    if ((pe.signExponent & 0x7FFF) == 0) continue;
    Real exact, t;
    Reference(Function::Power, exact, b, pe);
    ElementaryResult r = Evaluate(Function::Power, b, pe);
    ASSERT_EQ(r.error, 0) << Hex(b) << " " << Hex(pe);
    EXPECT_LE(UlpError(r.value, exact), 4.0) << Hex(b) << " ^ " << Hex(pe);
    worst.Note(b, r.value, exact);
  }
  worst.Report("Power, |t| <= 1", false);
}

// Wider t: the error grows with |t| as the units of t's last place do.
TEST(PowerAccuracy, ReportsTheErrorForLargerT) {
  Random random(0x91);
  Worst upTo64, upTo16000;
  for (int i = 0; i < 3000; ++i) {
    Extended b = i % 2 ? LogUniform(random, -16000, 16000) : LogUniform(random, -1, 1);
    Real lb(b), u, p;
    mpfr_log2(lb.get(), lb.get(), MPFR_RNDN);
    if (mpfr_zero_p(lb.get())) continue;
    bool wide = i % 4 >= 2;
    mpfr_set_uj_2exp(u.get(), random.Next(), wide ? -50 : -58, MPFR_RNDN);  // |t| below 16384 or 64
    if (random.Chance(50)) mpfr_neg(u.get(), u.get(), MPFR_RNDN);
    mpfr_div(p.get(), u.get(), lb.get(), MPFR_RNDN);
    Extended pe = Nearest(p);
    Real exact;
    Reference(Function::Power, exact, b, pe);
    ElementaryResult r = Evaluate(Function::Power, b, pe);
    if (r.error != 0 || mpfr_cmp_ui_2exp(exact.get(), 1, -16382) < 0) continue;  // beyond or below the normal range
    // log2 b is good to about 2^-68 relative, so t to 2^-68 |t|: 2^t is off
    // by up to |t| 2^-68 ln2 relative, below |t| / 16 units of 2^-64.
    double tMagnitude = std::fabs(mpfr_get_d(u.get(), MPFR_RNDN));
    EXPECT_LE(UlpError(r.value, exact), 4.0 + tMagnitude / 16) << Hex(b) << " ^ " << Hex(pe);
    (wide ? upTo16000 : upTo64).Note(b, r.value, exact);
  }
  upTo64.Report("Power, |t| <= 64", false);
  upTo16000.Report("Power, |t| <= 16384", false);
}

// Every argument the plot passes: x = s(0) ... s(342) to Sine and Cosine,
// and e = 2.71828174591064453125 to the power of every +-y of the grid.
TEST(GridAccuracy, EveryPlotArgumentWithinTwoToTheMinus44) {
  const std::vector<Extended> grid = GridValues();
  const Extended e = ExtendedOf(2.71828174591064453125);
  Worst sine, cosine, power;
  for (Extended v : grid) {
    Real exact;
    Reference(Function::Sine, exact, v);
    ElementaryResult s = Evaluate(Function::Sine, v);
    ASSERT_EQ(s.error, 0);
    EXPECT_LE(RelativeError(s.value, exact), 0x1p-44) << Hex(v);
    sine.Note(v, s.value, exact);
    Reference(Function::Cosine, exact, v);
    ElementaryResult c = Evaluate(Function::Cosine, v);
    ASSERT_EQ(c.error, 0);
    EXPECT_LE(RelativeError(c.value, exact), 0x1p-44) << Hex(v);
    cosine.Note(v, c.value, exact);
    for (bool negative : {false, true}) {
      Extended y = v;
      if (negative) y.signExponent ^= 0x8000;
      Reference(Function::Power, exact, e, y);
      ElementaryResult p = Evaluate(Function::Power, e, y);
      ASSERT_EQ(p.error, 0);
      EXPECT_LE(RelativeError(p.value, exact), 0x1p-44) << Hex(y);
      power.Note(y, p.value, exact);
    }
  }
  sine.Report("Sine, grid");
  cosine.Report("Cosine, grid");
  power.Report("Power(e, +-y), grid", false);
}

}  // namespace
}  // namespace mirquand::test
