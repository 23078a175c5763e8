// Sine and Cosine over an ArithmeticEngine, so that the x87 and the software
// engine run the very same sequence of operations and give the same bits.
//
// Domain: zero or subnormal x: Sine gives x itself, Cosine 1; normal
// |x| <= 2^31: the value; |x| > 2^31, infinities, NaN: error 5. The error is
// raised after the result is formed; the caller's control word is restored
// and every fault flag raised inside is cleared first.
//
// Method: a = |x| = q*C + r exactly, C = pi/4 rounded to Extended
// (0xC90FDAA22168C235 * 2^-64). With C split into 32-bit halves, q*Chi and
// q*Clo are exact for q < 2^32 and the remainder lies on the 2^-64 grid, so r
// (and C - r, taken in odd octants as the x87 does) is exact. The octant
// q mod 8 picks the kernel (sine_cosine_kernels.h) and the sign.
//
// Error bounds, against MPFR (tests/numeric): within 0.6 (Sine) and 0.7
// (Cosine) ulp of the 64-bit significand for |x| <= pi/4 (bound 2); beyond,
// the constant C moves the argument by q (C - pi/4) = q * 1.25e-20 absolute,
// q = floor(|x| / C), which dominates near the zeros.
//
// Constants: 4/pi is rounded from a 300-bit value; the halves of C are exact.
#pragma once

#include <cstdint>

#include "elementary_support.h"
#include "sine_cosine_kernels.h"

namespace mirquand {
namespace elementary {

// pi/4 rounded to Extended, and its two 32-bit halves (both exact).
inline constexpr Extended kQuarterPi{0xC90FDAA22168C235, 0x3FFE};
inline constexpr Extended kQuarterPiHigh{0xC90FDAA200000000, 0x3FFE};
inline constexpr Extended kQuarterPiLow{0x85A308D400000000, 0x3FDC};  // 0x2168C235 * 2^-64
inline constexpr Extended kFourOverPi{0xA2F9836E4E44152A, 0x3FFF};

// |x| = 2^31, the largest argument reduced.
inline constexpr Extended kLargestReduced{0x8000000000000000, 0x3FFF + 31};

// Sine or Cosine of a normal x with |x| <= 2^31.
template <ArithmeticEngine E>
typename E::Value Circular(Extended x, bool cosine) {
  using V = typename E::Value;
  const V a = E::AbsoluteValue(E::Load(x));
  const V quarterPi = E::Load(kQuarterPi);
  uint64_t q = 0;
  V r = a;
  if (E::Compare(a, quarterPi) != Ordering::Less) {
    // q estimated as floor(a / C), then corrected by one either way; each
    // remainder below is exact (see the header).
    V qv = E::RoundToIntegral(E::Subtract(E::Multiply(a, E::Load(kFourOverPi)), E::Load(kHalf)));
    r = E::Subtract(E::Subtract(a, E::Multiply(qv, E::Load(kQuarterPiHigh))), E::Multiply(qv, E::Load(kQuarterPiLow)));
    q = IntegerOf(E::Store(qv));
    if (E::Compare(r, E::Load(kZero)) == Ordering::Less) {
      --q;
      r = E::Add(r, quarterPi);
    } else if (E::Compare(r, quarterPi) != Ordering::Less) {
      ++q;
      r = E::Subtract(r, quarterPi);
    }
  }
  const unsigned octant = q & 7;
  if (octant & 1) r = E::Subtract(quarterPi, r);
  // Octants 1, 2, 5, 6 use the other kernel.
  const bool swap = (octant + 1) & 2;
  V v = (swap != cosine) ? CosineKernel<E>(r) : SineKernel<E>(r);
  const bool negative = cosine ? ((octant + 2) & 4) : ((octant & 4) != 0) != IsNegative(x);
  return negative ? E::Negate(v) : v;
}

template <ArithmeticEngine E>
ElementaryResult CircularOn(Extended x, bool cosine) {
  switch (ClassOf(x)) {
    case ArgumentClass::Zero: return {cosine ? kOne : x, 0};
    case ArgumentClass::Infinite: return {kIndefinite, kIllegalFunctionCall};
    case ArgumentClass::NaN: return {kIndefinite, kIllegalFunctionCall};
    case ArgumentClass::Normal: break;
  }
  // |x| > 2^31: total loss of precision; the x87 leaves the operand as it is.
  const uint32_t exponent = ExponentOf(x);
  const uint32_t largest = ExponentOf(kLargestReduced);
  if (exponent > largest || (exponent == largest && x.significand != kLargestReduced.significand)) {
    return {x, kIllegalFunctionCall};
  }
  const uint16_t caller = EnterFunction<E>();
  return {LeaveFunction<E>(Circular<E>(x, cosine), caller), 0};
}

}  // namespace elementary

template <ArithmeticEngine E>
ElementaryResult SineOn(Extended x) {
  return elementary::CircularOn<E>(x, false);
}

template <ArithmeticEngine E>
ElementaryResult CosineOn(Extended x) {
  return elementary::CircularOn<E>(x, true);
}

}  // namespace mirquand
