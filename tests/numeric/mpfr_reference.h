// Exact values and reference results from MPFR, and the measures of error
// that the elementary-function tests use: units in the last place of a 64-bit
// significand, and error relative to the exact value.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include <mpfr.h>
#include <stdint.h>  // before mpfr.h, for the intmax_t functions

#include "numeric/numeric.h"
#include "tests/numeric/operand_cases.h"

namespace mirquand::test {

inline constexpr mpfr_prec_t kReferencePrecision = 256;

// An MPFR number that cleans up after itself.
class Real {
 public:
  Real() { mpfr_init2(v_, kReferencePrecision); }
  explicit Real(Extended x) : Real() { Set(x); }
  Real(const Real&) = delete;
  Real& operator=(const Real&) = delete;
  ~Real() { mpfr_clear(v_); }
  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }

  // The exact value of a finite Extended (subnormals included).
  void Set(Extended x) {
    unsigned exponent = x.signExponent & 0x7FFF;
    mpfr_set_uj_2exp(v_, x.significand, (exponent == 0 ? 1 : static_cast<long>(exponent)) - 16383 - 63, MPFR_RNDN);
    if (x.signExponent & 0x8000) mpfr_neg(v_, v_, MPFR_RNDN);
  }
  double ToDouble() const { return mpfr_get_d(v_, MPFR_RNDN); }

 private:
  mpfr_t v_;
};

// |computed - exact| in units of the last place of the 64-bit significand of
// the exact value (a zero exact value counts 2^-16445 as its unit).
inline double UlpError(Extended computed, const Real& exact) {
  Real c(computed), d, unit;
  mpfr_sub(d.get(), c.get(), exact.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  long e = mpfr_zero_p(exact.get()) ? -16445 + 63 : mpfr_get_exp(exact.get()) - 1;  // exact in [2^e, 2^(e+1))
  mpfr_set_ui_2exp(unit.get(), 1, e - 63, MPFR_RNDN);
  mpfr_div(d.get(), d.get(), unit.get(), MPFR_RNDN);
  return d.ToDouble();
}

// |computed - exact| / |exact|.
inline double RelativeError(Extended computed, const Real& exact) {
  Real c(computed), d;
  mpfr_sub(d.get(), c.get(), exact.get(), MPFR_RNDN);
  mpfr_div(d.get(), d.get(), exact.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  return d.ToDouble();
}

// |computed - exact|.
inline double AbsoluteError(Extended computed, const Real& exact) {
  Real c(computed), d;
  mpfr_sub(d.get(), c.get(), exact.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  return d.ToDouble();
}

// The Extended equal to a finite double, built from its bits (no engine involved).
inline Extended ExtendedOf(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const uint16_t sign = (bits >> 63) ? 0x8000 : 0;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (exponent == 0 && fraction == 0) return Extended{0, sign};
  uint64_t significand;
  if (exponent == 0) {  // subnormal: normalise
    int shift = __builtin_clzll(fraction);
    significand = fraction << shift;
    exponent = 1 - (shift - 11);
  } else {
    significand = (uint64_t{1} << 63) | (fraction << 11);
  }
  return Extended{significand, static_cast<uint16_t>(sign | (exponent - 1023 + 16383))};
}

}  // namespace mirquand::test
