// The elementary functions Sine, Cosine and Power, written once over an
// ArithmeticEngine, so that the x87 and the software engine run the very same
// sequence of operations and give the same bits.
//
// Domain and results by class of argument:
//   Sine, Cosine: zero or subnormal x: Sine gives x itself, Cosine 1; normal
//     |x| <= 2^31: the value; |x| > 2^31, infinities, NaN: error 5.
//   Power(b, p): the class table in PowerSpecial below; a subnormal argument
//     counts as zero; a negative base needs an integral p with 1 <= |p| < 2^64.
//   Errors are raised after the result is formed; the caller's control word
//   is restored and every fault flag raised inside is cleared first.
//
// Method:
//   Sine, Cosine: a = |x| = q*C + r exactly, C = pi/4 rounded to Extended
//     (0xC90FDAA22168C235 * 2^-64). With C split into 32-bit halves, q*Chi and
//     q*Clo are exact for q < 2^32 and the remainder lies on the 2^-64 grid, so
//     r (and C - r, taken in odd octants as the x87 does) is exact. The
//     octant q mod 8 picks the kernel and the sign:
//       sin r = r + r^3 S(r^2),  cos r = 1 - r^2/2 + r^4 K(r^2)   (0 <= r <= C),
//     cos with the rounding error of 1 - r^2/2 carried into the tail.
//   Power: b = m * 2^k with m in [1/sqrt2, sqrt2]; s = (m-1)/(m+1) as a pair
//     s + s' (exact products of significands split into 32-bit halves);
//     log2 m = (2/ln2) s + s^3 L(s^2); log2 b and t = p * log2 b are carried
//     as hi+lo pairs. n = t rounded to nearest even, f = t - n, |f| <= 1/2;
//     2^|f| = 1 + g E(g), g = |f|, its reciprocal when f < 0; then * 2^n.
//
// Error bounds: the polynomials' approximation errors are below 2^-72 (S, K
// relative to sin and cos, L relative to log2 m) and 2^-68 (E, absolute).
// Against MPFR (tests/numeric): Sine and Cosine within 0.6 and 0.7 ulp of the
// 64-bit significand for |x| <= pi/4 (bound 2); beyond, the constant C moves
// the argument by q (C - pi/4) = q * 1.25e-20 absolute, q = floor(|x| / C),
// which dominates near the zeros. Power within 1.5 ulp for |t| <= 1 (bound 4);
// log2 b is good to about 2^-68 relative, so for larger |t| the error grows
// by up to about |t| / 16 ulp (446 ulp measured for |t| near 16384).
//
// Constants: S, K, E, L are minimax polynomials with Extended coefficients
// from sollya's fpminimax (Debian's sollya 8.0, working precision 200 bits):
//   S: fpminimax((sin(x)-x)/x^3, [|0,2,..,14|], DE, [2^-40; C], relative)
//   K: fpminimax((cos(x)-1+x^2/2)/x^4, [|0,2,..,12|], DE, [2^-40; C], relative)
//   E: fpminimax((2^x-1)/x, [|0,..,10|], DE, [2^-20; 1/2], absolute)
//   L: fpminimax((2/log(2))*(atanh(x)-x)/x^3, [|0,2,..,16|], DE,
//                [2^-10; (sqrt2-1)/(sqrt2+1) + 2^-40], relative)
// 2/ln2 as hi+lo and 4/pi are rounded from 300-bit values. Each coefficient
// is written as its exact significand and sign/exponent.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "numeric/engine.h"

namespace mirquand {

// What an elementary function produced: the value, and the run-time error to
// raise once the value is there (0 for none).
struct ElementaryResult {
  Extended value;
  uint8_t error = 0;
};

namespace elementary {

inline constexpr Extended kZero{0, 0};
inline constexpr Extended kOne{0x8000000000000000, 0x3FFF};
inline constexpr Extended kHalf{0x8000000000000000, 0x3FFE};
inline constexpr Extended kPlusInfinity{0x8000000000000000, 0x7FFF};
inline constexpr Extended kIndefinite{0xC000000000000000, 0xFFFF};  // the x87's default NaN

// pi/4 rounded to Extended, and its two 32-bit halves (both exact).
inline constexpr Extended kQuarterPi{0xC90FDAA22168C235, 0x3FFE};
inline constexpr Extended kQuarterPiHigh{0xC90FDAA200000000, 0x3FFE};
inline constexpr Extended kQuarterPiLow{0x85A308D400000000, 0x3FDC};  // 0x2168C235 * 2^-64
inline constexpr Extended kFourOverPi{0xA2F9836E4E44152A, 0x3FFF};

// 2/ln2 = hi + lo; hi = head + tail, 32 significant bits each.
inline constexpr Extended kTwoOverLn2High{0xB8AA3B295C17F0BC, 0x4000};
inline constexpr Extended kTwoOverLn2Low{0x82F0025F2DC582EE, 0xBFBF};
inline constexpr Extended kTwoOverLn2Head{0xB8AA3B2900000000, 0x4000};
inline constexpr Extended kTwoOverLn2Tail{0xB82FE17800000000, 0x3FDF};  // 0x5C17F0BC * 2^-62

// sqrt2 rounded to 64 bits: above it the significand is halved.
inline constexpr uint64_t kSqrt2Significand = 0xB504F333F9DE6484;

// |t| at and beyond which Power saturates to 0 or +infinity.
inline constexpr Extended kPowerLimit{0xFFFF000000000000, 0x400D};  // 32767.5

// sin r = r + r^3 S(r^2), 0 <= r <= C; relative error < 2^-72.2.
inline constexpr Extended kSineCoefficients[] = {
    {0xAAAAAAAAAAAAAAAB, 0xBFFC},  // -0.166666666666666666671
    {0x88888888888889C9, 0x3FF8},  // 0.00833333333333333336
    {0xD00D00D00D064112, 0xBFF2},  // -0.000198412698412703
    {0xB8EF1D2AC0A5323E, 0x3FEC},  // 2.7557319224347e-06
    {0xD7322B541AC30F28, 0xBFE5},  // -2.5052108527272e-08
    {0xB09245F94A546933, 0x3FDE},  // 1.6059073479056e-10
    {0xD75609C85824E712, 0xBFD6},  // -7.6502746100912e-13
    {0xD3708842BA335FC9, 0x3FCE},  // 2.9343136139305e-15
};

// cos r = 1 - r^2/2 + r^4 K(r^2), 0 <= r <= C; absolute error < 2^-72.1.
inline constexpr Extended kCosineCoefficients[] = {
    {0xAAAAAAAAAAAAAAAA, 0x3FFA},  // 0.0416666666666666666
    {0xB60B60B60B60AF8E, 0xBFF5},  // -0.00138888888888888887
    {0xD00D00D00CDF80A4, 0x3FEF},  // 2.4801587301583690e-05
    {0x93F27DBB7D23387A, 0xBFE9},  // -2.7557319220870e-07
    {0x8F76C6E52DE14BBD, 0x3FE2},  // 2.0876755646951e-09
    {0xC9CA477266F5A664, 0xBFDA},  // -1.1470442171510e-11
    {0xD5B16725C1D2E97D, 0x3FD2},  // 4.7449373353941e-14
};

// 2^g = 1 + g E(g), 0 <= g <= 1/2; absolute error < 2^-68.
inline constexpr Extended kExp2Coefficients[] = {
    {0xB17217F7D1CF79AC, 0x3FFE},  // 0.693147180559945309 (ln2)
    {0xF5FDEFFC162C7419, 0x3FFC},  // 0.240226506959100722
    {0xE35846B8250754F5, 0x3FFA},  // 0.0555041086648218815
    {0x9D955B7DD1D1F11C, 0x3FF8},  // 0.00961812910761949622
    {0xAEC3FF3CA245582C, 0x3FF5},  // 0.00133335581478325848
    {0xA1848965893004A0, 0x3FF2},  // 0.000154035302644836585
    {0xFFE6064EAC5FAB3B, 0x3FEE},  // 1.52527412022370e-05
    {0xB15F210E49A427F3, 0x3FEB},  // 1.32152138755955e-06
    {0xDAB621A90BB0AD7C, 0x3FE7},  // 1.01845455875595e-07
    {0xEF284939A5239C4E, 0x3FE3},  // 6.96039547117880e-09
    {0x8F66A966B83C50DE, 0x3FE0},  // 5.21689880253402e-10
};

// log2((1+s)/(1-s)) = (2/ln2) s + s^3 L(s^2), |s| <= 0.1716; relative error < 2^-72.1.
inline constexpr Extended kLog2Coefficients[] = {
    {0xF6384EE1D01FEBA5, 0x3FFE},  // 0.961796693925975554 (2/(3 ln2))
    {0x93BB62877CDFEE3D, 0x3FFE},  // 0.577078016355585310
    {0xD30BB153D7259B8A, 0x3FFD},  // 0.412198583111215544
    {0xA42589EB9C008AA6, 0x3FFD},  // 0.320598897944365524
    {0x864D427C9F09A322, 0x3FFD},  // 0.262308194840005671
    {0xE34785D38B9E2A2A, 0x3FFC},  // 0.221952525173860021
    {0xC50259254458C13F, 0x3FFC},  // 0.192391770267101192
    {0xACAFF74C97CBC7F5, 0x3FFC},  // 0.168640007066595904
    {0xAF67779F3B04C5D7, 0x3FFC},  // 0.171293133824978822
};

// The classes of an operand, read from its bits. The encodings the x87
// refuses (unnormals, pseudo-infinities, pseudo-NaNs) count as NaN.
enum class Kind { Zero, Normal, Infinite, NaN };

inline Kind KindOf(Extended v) {
  const unsigned exponent = v.signExponent & 0x7FFF;
  if (exponent == 0) return Kind::Zero;  // zero, subnormal or pseudo-denormal
  if (!(v.significand >> 63)) return Kind::NaN;
  if (exponent == 0x7FFF) return v.significand == 0x8000000000000000 ? Kind::Infinite : Kind::NaN;
  return Kind::Normal;
}

inline bool IsNegative(Extended v) { return v.signExponent & 0x8000; }

// The value of a non-negative integral Extended below 2^64.
inline uint64_t IntegerOf(Extended v) {
  const int exponent = (v.signExponent & 0x7FFF) - 0x3FFF;
  if (exponent < 0) return 0;
  return v.significand >> (63 - exponent);
}

// The settings inside the functions: 64-bit precision, nearest, affine,
// overflow, underflow and inexact masked; the other masks stay the caller's.
inline uint16_t InsideControlWord(uint16_t caller) {
  return static_cast<uint16_t>((caller & ~0x1F38) | 0x1000 | 0x0300 | 0x0038);
}

template <ArithmeticEngine E>
uint16_t EnterFunction() {
  const uint16_t caller = E::ControlWord();
  E::SetControlWord(InsideControlWord(caller));
  return caller;
}

// Completes the value, gives the caller's settings back and clears the flags
// raised inside, so that a masked overflow never surfaces later.
template <ArithmeticEngine E>
Extended LeaveFunction(typename E::Value value, uint16_t caller) {
  E::Settle(value);
  E::SetControlWord(caller);
  E::ClearFaults();
  return E::Store(value);
}

template <ArithmeticEngine E, size_t N>
typename E::Value Horner(typename E::Value x, const Extended (&c)[N]) {
  typename E::Value p = E::Load(c[N - 1]);
  for (size_t i = N - 1; i-- > 0;) p = E::Add(E::Multiply(p, x), E::Load(c[i]));
  return p;
}

template <ArithmeticEngine E>
struct Pair {
  typename E::Value hi, lo;
};

// hi + lo = a + b exactly, for |a| >= |b| or a = 0.
template <ArithmeticEngine E>
Pair<E> FastTwoSum(typename E::Value a, typename E::Value b) {
  typename E::Value s = E::Add(a, b);
  return {s, E::Subtract(b, E::Subtract(s, a))};
}

// sign * significand * 2^(exponent - 16383 - 63) for a significand below
// 2^64 and a biased exponent of 1 or more, normalised (or subnormal).
inline Extended Pack(uint16_t sign, int exponent, uint64_t significand) {
  if (significand == 0) return Extended{0, sign};
  const int shift = std::min(std::countl_zero(significand), exponent - 1);
  significand <<= shift;
  exponent = significand >> 63 ? exponent - shift : 0;
  return Extended{significand, static_cast<uint16_t>(sign | exponent)};
}

// a = hi + lo exactly, from the bits: hi keeps the upper 32 bits of a's
// significand, lo the lower 32, so that a product of two halves is exact.
template <ArithmeticEngine E>
Pair<E> Split(typename E::Value a) {
  const Extended x = E::Store(a);
  const uint16_t sign = x.signExponent & 0x8000;
  const int exponent = x.signExponent & 0x7FFF;
  const Extended hi{x.significand & 0xFFFFFFFF00000000, x.signExponent};
  const Extended lo = Pack(sign, exponent == 0 ? 1 : exponent, x.significand & 0xFFFFFFFF);
  return {E::Load(hi), E::Load(lo)};
}

// a * b - p for p = a * b rounded, a and b given with their halves (Dekker;
// exact but for the last rounding of a term far below p's last place).
template <ArithmeticEngine E>
typename E::Value ProductError(typename E::Value p, Pair<E> a, Pair<E> b) {
  typename E::Value e = E::Subtract(E::Multiply(a.hi, b.hi), p);
  e = E::Add(e, E::Multiply(a.hi, b.lo));
  e = E::Add(e, E::Multiply(a.lo, b.hi));
  return E::Add(e, E::Multiply(a.lo, b.lo));
}

// sin r or cos r for 0 <= r <= C.
template <ArithmeticEngine E>
typename E::Value SineKernel(typename E::Value r) {
  typename E::Value z = E::Multiply(r, r);
  return E::Add(r, E::Multiply(E::Multiply(r, z), Horner<E>(z, kSineCoefficients)));
}

template <ArithmeticEngine E>
typename E::Value CosineKernel(typename E::Value r) {
  typename E::Value z = E::Multiply(r, r);
  typename E::Value hz = E::Multiply(z, E::Load(kHalf));
  typename E::Value one = E::Load(kOne);
  typename E::Value w = E::Subtract(one, hz);
  typename E::Value tail = E::Multiply(E::Multiply(z, z), Horner<E>(z, kCosineCoefficients));
  // (1 - w) - hz is the rounding error of w, exactly.
  return E::Add(w, E::Add(E::Subtract(E::Subtract(one, w), hz), tail));
}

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
  switch (KindOf(x)) {
    case Kind::Zero: return {cosine ? kOne : x, 0};
    case Kind::Infinite: return {kIndefinite, kIllegalFunctionCall};
    case Kind::NaN: return {kIndefinite, kIllegalFunctionCall};
    case Kind::Normal: break;
  }
  // |x| > 2^31: total loss of precision; the x87 leaves the operand as it is.
  const unsigned exponent = x.signExponent & 0x7FFF;
  if (exponent > 0x3FFF + 31 || (exponent == 0x3FFF + 31 && x.significand != 0x8000000000000000)) {
    return {x, kIllegalFunctionCall};
  }
  const uint16_t caller = EnterFunction<E>();
  return {LeaveFunction<E>(Circular<E>(x, cosine), caller), 0};
}

// log2 b = hi + lo for a positive normal b.
template <ArithmeticEngine E>
Pair<E> Log2(Extended b) {
  using V = typename E::Value;
  int32_t k = (b.signExponent & 0x7FFF) - 0x3FFF;
  Extended mBits{b.significand, 0x3FFF};
  if (b.significand > kSqrt2Significand) {
    mBits.signExponent = 0x3FFE;
    ++k;
  }
  const V m = E::Load(mBits);
  const V one = E::Load(kOne);
  // s = (m - 1) / (m + 1) as s + sLow. u is exact, and so are vHigh (the upper
  // half of v) and vLow = m + 1 - vHigh; the residual u - s (m + 1) is formed
  // from products of halves, exact or far below the residual's last place.
  const V u = E::Subtract(m, one);
  const V v = E::Add(m, one);
  const V vHigh = Split<E>(v).hi;
  const V vLow = E::Subtract(m, E::Subtract(vHigh, one));
  const V reciprocal = E::Divide(one, v);
  const V s = E::Multiply(u, reciprocal);
  const Pair<E> ss = Split<E>(s);
  V residual = E::Subtract(u, E::Multiply(ss.hi, vHigh));
  residual = E::Subtract(residual, E::Multiply(ss.lo, vHigh));
  residual = E::Subtract(residual, E::Multiply(ss.hi, vLow));
  residual = E::Subtract(residual, E::Multiply(ss.lo, vLow));
  const V sLow = E::Multiply(residual, reciprocal);
  const V z = E::Multiply(s, s);
  // (2/ln2)(s + sLow) + s^3 L(z), its leading product kept exactly as w + tail.
  const V kHigh = E::Load(kTwoOverLn2High);
  const V w = E::Multiply(kHigh, s);
  V tail = ProductError<E>(w, {E::Load(kTwoOverLn2Head), E::Load(kTwoOverLn2Tail)}, ss);
  tail = E::Add(tail, E::Multiply(E::Load(kTwoOverLn2Low), s));
  tail = E::Add(tail, E::Multiply(kHigh, sLow));
  tail = E::Add(tail, E::Multiply(E::Multiply(s, z), Horner<E>(z, kLog2Coefficients)));
  if (k == 0) return FastTwoSum<E>(w, tail);  // |tail| < |w| / 100
  // k + log2 m, with |k| >= 1 > |w|.
  const Pair<E> whole = FastTwoSum<E>(E::FromInteger(k), w);
  return FastTwoSum<E>(whole.hi, E::Add(whole.lo, tail));
}

// The classes of Power other than finite non-zero (normal) base and exponent.
// Returns false when both are normal.
inline bool PowerSpecial(Extended b, Extended p, ElementaryResult& out) {
  const Kind kb = KindOf(b), kp = KindOf(p);
  const ElementaryResult illegal{kIndefinite, kIllegalFunctionCall};
  const ElementaryResult overflow{kPlusInfinity, kOverflow};
  if (kb == Kind::NaN || kp == Kind::NaN) return out = illegal, true;
  if (kp == Kind::Zero) return out = (kb == Kind::Infinite ? illegal : ElementaryResult{kOne, 0}), true;
  if (kb == Kind::Zero) {
    // 0 to a positive power is 0; to a negative one a singularity.
    return out = IsNegative(p) ? ElementaryResult{kPlusInfinity, kIllegalFunctionCall} : ElementaryResult{kZero, 0},
           true;
  }
  if (kb == Kind::Infinite) {
    if (IsNegative(b)) return out = illegal, true;
    return out = IsNegative(p) ? ElementaryResult{kZero, 0} : overflow, true;
  }
  if (kp == Kind::Infinite) {
    if (IsNegative(b)) return out = illegal, true;
    // b^(+inf) grows without bound for b > 1 and vanishes for b < 1 (and the
    // other way round for -inf); 1 to any power is 1.
    if (b == kOne) return out = ElementaryResult{kOne, 0}, true;
    const bool aboveOne = (b.signExponent & 0x7FFF) >= 0x3FFF;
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
    const int exponent = (p.signExponent & 0x7FFF) - 0x3FFF;
    if (exponent < 0 || exponent >= 64) return {kIndefinite, kIllegalFunctionCall};
    const uint64_t fraction = exponent == 63 ? 0 : p.significand << (exponent + 1);
    if (fraction != 0) return {kIndefinite, kIllegalFunctionCall};
    negate = (p.significand >> (63 - exponent)) & 1;
    b.signExponent &= 0x7FFF;
  }

  const uint16_t caller = EnterFunction<E>();
  const Pair<E> logB = Log2<E>(b);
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
  const V g = E::AbsoluteValue(f);
  V y = E::Add(E::Load(kOne), E::Multiply(g, Horner<E>(g, kExp2Coefficients)));
  if (E::Compare(f, E::Load(kZero)) == Ordering::Less) y = E::Divide(E::Load(kOne), y);
  y = E::Scale(y, E::ToInteger(n));
  if (negate) y = E::Negate(y);
  const Extended result = LeaveFunction<E>(y, caller);
  // 2^n beyond the Extended range (t of about 16384 or more) is reported as
  // the overflow it is, rather than passed on as a silent infinity.
  if ((result.signExponent & 0x7FFF) == 0x7FFF) return {result, kOverflow};
  return {result, 0};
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

template <ArithmeticEngine E>
ElementaryResult PowerOn(Extended base, Extended exponent) {
  return elementary::PowerValue<E>(base, exponent);
}

}  // namespace mirquand
