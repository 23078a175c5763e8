// The software engine's mapping of a world coordinate to a pixel in one pass
// of integer arithmetic: (value - origin) x scale rounded to a 32-bit integer,
// with the bits that FromSingle, FromDouble, Subtract, Multiply and ToInteger
// give one after another.
//
// It takes a normal or zero Single value, an origin that holds a Single value
// (a double whose low 29 significand bits are zero, in the Single exponent
// range, or zero), their exponents at most 39 apart, a normal scale, and a
// product whose magnitude rounds below 2^31; for anything else it returns
// false and the caller runs the engine's operations.
//
// Why it gives the same bits. Over the unit u = 2^(e - 150), e the smaller
// of the two biased Single exponents, value and origin are integers whose
// magnitudes are 24-bit significands shifted left by at most 39: each is
// below 2^63, so their difference D is an integer below 2^64 in magnitude,
// held exactly by a 64-bit significand, and the Extended subtraction, which
// rounds its exact result to 64 bits, leaves it as it is. The scale is its
// 53-bit significand S times a power of two, so D x S, at most 117 bits, is
// the exact product in a 128-bit integer. From there the two roundings are
// those of the engine: to a 64-bit significand, nearest even (the Extended
// multiplication), and to an integer, nearest even (the conversion). Both are
// needed: a product just beside a half-integer can round to 64 bits onto the
// half-integer itself, which then goes to the even neighbour. No fault can
// arise: nothing overflows, nothing is invalid, and the conversion is in
// range.
#pragma once

#include <bit>
#include <cstdint>

#include "../../format_fields.h"
#include "../../numeric.h"
#include "../soft_round_pack.h"

namespace mirquand::soft {

// The origin and the scale of one axis taken apart once: the origin as a
// Single's significand (0 for zero), biased exponent and sign, the scale as
// its 53-bit significand, biased exponent and sign.
struct ScaledAxis {
  uint64_t originBits = 0, scaleBits = 0;  // the doubles it was prepared from
  bool usable = false;                     // the origin holds a Single value, the scale is normal
  bool originNegative = false, scaleNegative = false;
  uint64_t originSignificand = 0, scaleSignificand = 0;
  int32_t originExponent = 0;
  int32_t scaleExponent = 0;
};

inline ScaledAxis PrepareScaledAxis(double origin, double scale) {
  using S = SingleFormat;
  using D = DoubleFormat;
  constexpr int kBelowSingle = D::kFractionBits - S::kFractionBits;  // 29 bits a Single lacks
  ScaledAxis axis;
  axis.originBits = std::bit_cast<uint64_t>(origin);
  axis.scaleBits = std::bit_cast<uint64_t>(scale);
  axis.originNegative = (axis.originBits & D::kSign) != 0;
  axis.scaleNegative = (axis.scaleBits & D::kSign) != 0;
  if (axis.originBits & ((uint64_t{1} << kBelowSingle) - 1)) return axis;  // more bits than a Single holds
  axis.originSignificand = (axis.originBits >> kBelowSingle) & S::kFractionMask;
  const int32_t originExponent = static_cast<int32_t>((axis.originBits >> D::kFractionBits) & D::kMaxExponent);
  if (originExponent == 0) {
    if (axis.originSignificand != 0) return axis;  // subnormal
  } else {
    axis.originExponent = originExponent - D::kBias + S::kBias;
    if (axis.originExponent < 1 || axis.originExponent >= static_cast<int32_t>(S::kMaxExponent)) return axis;
    axis.originSignificand |= S::kIntegerBit;
  }
  axis.scaleExponent = static_cast<int32_t>((axis.scaleBits >> D::kFractionBits) & D::kMaxExponent);
  if (axis.scaleExponent == 0 || axis.scaleExponent == static_cast<int32_t>(D::kMaxExponent))
    return axis;  // zero, subnormal, infinite or NaN
  axis.scaleSignificand = (axis.scaleBits & D::kFractionMask) | D::kIntegerBit;
  axis.usable = true;
  return axis;
}

#if defined(__wasm__)
// WebAssembly has no 64 x 64 -> 128-bit product, so the integer path below
// costs four multiplications, their carries and branches on the signs; the
// same rounding in doubles decides wherever the value lies clearly off a
// half-integer. There q = fl(fl(v - origin) x scale) is the exact value P
// times (1 + d), |d| < 2^-51.9, and the engine's 64-bit roundings of the
// difference and the product give P times (1 + e), |e| < 2^-63; for |q|
// below 2^31 - 1 both lie within 2^-20.9 of P. Where q is farther than
// 2^-20 from every half-integer, they round to the same integer, and no tie
// arises. Otherwise, and for what the integer path declines, false.
inline bool ScaledDifferenceClearly(Single value, const ScaledAxis& axis, int32_t& result) {
  using S = SingleFormat;
  constexpr double kMargin = 0x1p-20, kLargest = 0x7FFFFFFE;
  constexpr double kRounder = 0x1p52;  // adding it rounds a value below 2^52 to an integer, nearest even
  constexpr int32_t kMostApart = 39;   // as the integer path, so that both take the same operands
  const int32_t exponent = static_cast<int32_t>((value.bits >> S::kFractionBits) & S::kMaxExponent);
  if (!axis.usable || exponent == static_cast<int32_t>(S::kMaxExponent) ||
      (exponent == 0 && (value.bits & S::kFractionMask) != 0))
    return false;
  if (exponent != 0 && axis.originSignificand != 0 &&
      (exponent - axis.originExponent > kMostApart || axis.originExponent - exponent > kMostApart))
    return false;
  const double q = (static_cast<double>(std::bit_cast<float>(value.bits)) - std::bit_cast<double>(axis.originBits)) *
                   std::bit_cast<double>(axis.scaleBits);
  const double magnitude = __builtin_fabs(q);
  if (!(magnitude < kLargest)) return false;
  const double nearest = (magnitude + kRounder) - kRounder;
  if (__builtin_fabs(magnitude - nearest) > 0.5 - kMargin) return false;  // the difference is exact (Sterbenz)
  result = static_cast<int32_t>(__builtin_copysign(nearest, q));
  return true;
}
#endif

// The integer path.
inline bool ScaledDifferenceExactly(Single value, const ScaledAxis& axis, int32_t& result) {
  using S = SingleFormat;
  using D = DoubleFormat;
  if (!axis.usable) return false;
  // The value: a 24-bit significand and its biased exponent, or zero.
  const int32_t valueExponent = static_cast<int32_t>((value.bits >> S::kFractionBits) & S::kMaxExponent);
  uint64_t valueSignificand = value.bits & S::kFractionMask;
  if (valueExponent == static_cast<int32_t>(S::kMaxExponent) || (valueExponent == 0 && valueSignificand != 0))
    return false;  // NaN, infinite, subnormal
  if (valueExponent != 0) valueSignificand |= S::kIntegerBit;

  // A zero takes the other operand's exponent; two zeros differ by zero.
  if (valueSignificand == 0 && axis.originSignificand == 0) {
    result = 0;
    return true;
  }
  const int32_t valueE = valueSignificand != 0 ? valueExponent : axis.originExponent;
  const int32_t originE = axis.originSignificand != 0 ? axis.originExponent : valueE;
  const int32_t smaller = valueE < originE ? valueE : originE;
  constexpr uint32_t kMostApart = 39;
  const uint32_t valueShift = static_cast<uint32_t>(valueE - smaller);
  const uint32_t originShift = static_cast<uint32_t>(originE - smaller);
  if (valueShift > kMostApart || originShift > kMostApart) return false;

  // D in units of 2^(smaller - 150), as sign and magnitude.
  const uint64_t valueUnits = valueSignificand << valueShift, originUnits = axis.originSignificand << originShift;
  const bool valueNegative = (value.bits & S::kSign) != 0;
  uint64_t magnitude;
  bool negative;
  if (valueNegative != axis.originNegative) {
    magnitude = valueUnits + originUnits;
    negative = valueNegative;
  } else if (valueUnits >= originUnits) {
    magnitude = valueUnits - originUnits;
    negative = valueNegative;
  } else {
    magnitude = originUnits - valueUnits;
    negative = !valueNegative;
  }
  if (magnitude == 0) {
    result = 0;
    return true;
  }
  negative ^= axis.scaleNegative;

  // The product is magnitude x scaleSignificand x 2^-point, below 2^117.
  const int32_t point = (S::kBias + S::kFractionBits - smaller) + (D::kBias + D::kFractionBits - axis.scaleExponent);
  const Wide product = MultiplyWide(magnitude, axis.scaleSignificand);
  const uint64_t high = product.high, low = product.low;
  // Rounded to a 64-bit significand m (the Extended product): the value is
  // m x 2^-shift.
  uint64_t m;
  int32_t shift;
  if (high != 0) {
    const int lead = std::countl_zero(high);  // the product has 128 - lead bits
    const uint64_t kept = (high << lead) | ((low >> 1) >> (63 - lead));
    const uint64_t rest = low << lead;
    m = kept + RoundingIncrement(kept, rest);
    shift = point - (64 - lead);
    if (m == 0) {  // all ones rounded up: the next power of two
      m = kIntegerBit;
      --shift;
    }
  } else {
    const int lead = std::countl_zero(low);  // exact in 64 bits
    m = low << lead;
    shift = point + lead;
  }
  // Rounded to an integer (the conversion), below 2^31 when shift >= 33. From
  // shift 64 on the value is below 1: it rounds to 1 above one half, else to 0.
  if (shift < 33) return false;
  uint64_t rounded;
  if (shift < 64) {
    const uint64_t whole = m >> shift;
    rounded = whole + RoundingIncrement(whole, m << (64 - shift));
    if (rounded > 0x7FFFFFFF) return false;
  } else {
    rounded = shift == 64 && m > kIntegerBit;
  }
  result = negative ? -static_cast<int32_t>(rounded) : static_cast<int32_t>(rounded);
  return true;
}

inline bool ScaledDifferenceToInteger(Single value, const ScaledAxis& axis, int32_t& result) {
#if defined(__wasm__)
  if (ScaledDifferenceClearly(value, axis, result)) [[likely]]
    return true;
#endif
  return ScaledDifferenceExactly(value, axis, result);
}

// The same for an origin and a scale given as they are.
inline bool ScaledDifferenceToInteger(Single value, double origin, double scale, int32_t& result) {
  return ScaledDifferenceToInteger(value, PrepareScaledAxis(origin, scale), result);
}

}  // namespace mirquand::soft
