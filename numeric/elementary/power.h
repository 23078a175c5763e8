// Power(b, p) over an ArithmeticEngine, so that the x87 and the software
// engine run the very same sequence of operations and give the same bits.
//
// Domain: the class table in PowerSpecial below; a subnormal argument counts
// as zero; a negative base needs an integral p with 1 <= |p| < 2^64, and an
// odd p negates the result. |t| = |p log2 b| >= 32767.5 saturates: 0, or
// +infinity with error 6. The error is raised after the result is formed;
// the caller's control word is restored and every fault flag raised inside is
// cleared first.
//
// Method: t = p * log2 b with log2 b as hi + lo (power_kernels.h) and the
// rounding error of p * hi carried along; n = t rounded to nearest even,
// f = t - n, |f| <= 1/2; 2^|f| from the kernel, its reciprocal when f < 0;
// then scaled by 2^n.
//
// Error bounds, against MPFR (tests/numeric): within 1.5 ulp of the 64-bit
// significand for |t| <= 1 (bound 4); log2 b is good to about 2^-68
// relative, so for larger |t| the error grows by up to about |t| / 16 ulp
// (446 ulp measured for |t| near 16384).
#pragma once

#include <cstdint>

#include "elementary_support.h"
#include "power_kernels.h"

namespace mirquand {
namespace elementary {

// |t| at and beyond which Power saturates to 0 or +infinity.
inline constexpr Extended kPowerLimit{0xFFFF000000000000, 0x400D};  // 32767.5

// The classes of Power other than finite non-zero (normal) base and exponent.
// Returns false when both are normal.
inline bool PowerSpecial(Extended b, Extended p, ElementaryResult& out) {
  const ArgumentClass kb = ClassOf(b), kp = ClassOf(p);
  const ElementaryResult illegal{kIndefinite, kIllegalFunctionCall};
  const ElementaryResult overflow{kPlusInfinity, kOverflow};
  if (kb == ArgumentClass::NaN || kp == ArgumentClass::NaN) return out = illegal, true;
  if (kp == ArgumentClass::Zero) {
    return out = (kb == ArgumentClass::Infinite ? illegal : ElementaryResult{kOne, 0}), true;
  }
  if (kb == ArgumentClass::Zero) {
    // 0 to a positive power is 0; to a negative one a singularity.
    return out = IsNegative(p) ? ElementaryResult{kPlusInfinity, kIllegalFunctionCall} : ElementaryResult{kZero, 0},
           true;
  }
  if (kb == ArgumentClass::Infinite) {
    if (IsNegative(b)) return out = illegal, true;
    return out = IsNegative(p) ? ElementaryResult{kZero, 0} : overflow, true;
  }
  if (kp == ArgumentClass::Infinite) {
    if (IsNegative(b)) return out = illegal, true;
    // b^(+inf) grows without bound for b > 1 and vanishes for b < 1 (and the
    // other way round for -inf); 1 to any power is 1.
    if (b == kOne) return out = ElementaryResult{kOne, 0}, true;
    const bool aboveOne = static_cast<int32_t>(ExponentOf(b)) >= kExponentBias;
    return out = (aboveOne != IsNegative(p)) ? overflow : ElementaryResult{kZero, 0}, true;
  }
  return false;
}

template <ArithmeticEngine E>
ElementaryResult PowerValue(Extended b, Extended p) {
  using V = typename E::Value;
  ElementaryResult special;
  if (PowerSpecial(b, p, special)) return special;

  // A negative base needs an integral exponent, 1 <= |p| < 2^64, read from
  // its significand; an odd one negates the result.
  bool negate = false;
  if (IsNegative(b)) {
    const int exponent = static_cast<int>(ExponentOf(p)) - kExponentBias;
    if (exponent < 0 || exponent >= 64) return {kIndefinite, kIllegalFunctionCall};
    const uint64_t fraction = exponent == 63 ? 0 : p.significand << (exponent + 1);
    if (fraction != 0) return {kIndefinite, kIllegalFunctionCall};
    negate = (p.significand >> (63 - exponent)) & 1;
    b.signExponent &= kExponentMask;
  }

  const uint16_t caller = EnterFunction<E>();
  const UnevaluatedSum<E> logB = Log2<E>(b);
  const V pv = E::Load(p);
  const V t = E::Multiply(pv, logB.hi);
  if (E::Compare(E::AbsoluteValue(t), E::Load(kPowerLimit)) != Ordering::Less) {
    // Far beyond the range either way: 0, or +infinity with an overflow.
    if (IsNegative(E::Store(t))) return {LeaveFunction<E>(E::Load(kZero), caller), 0};
    return {LeaveFunction<E>(E::Load(kPlusInfinity), caller), kOverflow};
  }
  // f = t - n with the rest of p * log2 b that t's rounding left out.
  const V n = E::RoundToIntegral(t);
  const V rest = E::Add(ProductError<E>(t, Split<E>(pv), Split<E>(logB.hi)), E::Multiply(pv, logB.lo));
  const V f = E::Add(E::Subtract(t, n), rest);
  V y = Exp2Kernel<E>(E::AbsoluteValue(f));
  if (E::Compare(f, E::Load(kZero)) == Ordering::Less) y = E::Divide(E::Load(kOne), y);
  y = E::Scale(y, E::ToInteger(n));
  if (negate) y = E::Negate(y);
  const Extended result = LeaveFunction<E>(y, caller);
  // 2^n beyond the Extended range (t of about 16384 or more) is reported as
  // the overflow it is, rather than passed on as a silent infinity.
  if (ExponentOf(result) == kMaxExponent) return {result, kOverflow};
  return {result, 0};
}

}  // namespace elementary

template <ArithmeticEngine E>
ElementaryResult PowerOn(Extended base, Extended exponent) {
  return elementary::PowerValue<E>(base, exponent);
}

}  // namespace mirquand
