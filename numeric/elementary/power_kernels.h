// The kernels of Power: log2 of a positive normal base as an unevaluated sum,
// and 2^g for 0 <= g <= 1/2.
//
// log2: b = m * 2^k with m in [1/sqrt2, sqrt2]; s = (m-1)/(m+1) as a pair
// s + s' (exact products of significands split into 32-bit halves);
//   log2 m = (2/ln2) s + s^3 L(s^2)      relative error of L below 2^-72.1
// and k + log2 m carried as hi + lo, good to about 2^-68 relative.
// exp2: 2^g = 1 + g E(g)                 absolute error of E below 2^-68.
//
// L and E are minimax polynomials with Extended coefficients from sollya's
// fpminimax (Debian's sollya 8.0, working precision 200 bits):
//   E: fpminimax((2^x-1)/x, [|0,..,10|], DE, [2^-20; 1/2], absolute)
//   L: fpminimax((2/log(2))*(atanh(x)-x)/x^3, [|0,2,..,16|], DE,
//                [2^-10; (sqrt2-1)/(sqrt2+1) + 2^-40], relative)
// 2/ln2 as hi + lo is rounded from a 300-bit value. Each coefficient is
// written as its exact significand and sign/exponent.
#pragma once

#include <cstdint>

#include "elementary_support.h"
#include "exact_arithmetic.h"

namespace mirquand::elementary {

// 2/ln2 = hi + lo; hi = head + tail, 32 significant bits each.
inline constexpr Extended kTwoOverLn2High{0xB8AA3B295C17F0BC, 0x4000};
inline constexpr Extended kTwoOverLn2Low{0x82F0025F2DC582EE, 0xBFBF};
inline constexpr Extended kTwoOverLn2Head{0xB8AA3B2900000000, 0x4000};
inline constexpr Extended kTwoOverLn2Tail{0xB82FE17800000000, 0x3FDF};  // 0x5C17F0BC * 2^-62

// sqrt2 rounded to 64 bits: above it the significand is halved.
inline constexpr uint64_t kSqrt2Significand = 0xB504F333F9DE6484;

// log2((1+s)/(1-s)) = (2/ln2) s + s^3 L(s^2), |s| <= 0.1716.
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

// 2^g = 1 + g E(g), 0 <= g <= 1/2.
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

// log2 b = hi + lo for a positive normal b.
template <ArithmeticEngine E>
UnevaluatedSum<E> Log2(Extended b) {
  using V = typename E::Value;
  int32_t k = static_cast<int32_t>(ExponentOf(b)) - kExponentBias;
  Extended mBits{b.significand, kExponentBias};  // m in [1, 2)
  if (b.significand > kSqrt2Significand) {
    mBits.signExponent = kExponentBias - 1;  // m in [1/sqrt2, 1)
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
  const UnevaluatedSum<E> ss = Split<E>(s);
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
  const UnevaluatedSum<E> whole = FastTwoSum<E>(E::FromInteger(k), w);
  return FastTwoSum<E>(whole.hi, E::Add(whole.lo, tail));
}

// 2^g for 0 <= g <= 1/2.
template <ArithmeticEngine E>
typename E::Value Exp2Kernel(typename E::Value g) {
  return E::Add(E::Load(kOne), E::Multiply(g, Horner<E>(g, kExp2Coefficients)));
}

}  // namespace mirquand::elementary
