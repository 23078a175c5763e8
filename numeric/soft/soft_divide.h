// Division of the software engine: the quotient rounded once to 64 bits,
// nearest even.
//
// Method: with both significands normalised, the dividend is placed so that
// one 128-by-64-bit integer division yields exactly 64 quotient bits, leading
// bit set; twice the remainder against the divisor tells whether the rest is
// zero, below, at or above half a unit, which is all the rounding needs.
#pragma once

#include "engine_soft.h"

namespace mirquand::soft {

// Normalised finite non-zero operands.
inline Extended DivideFinite(uint16_t sign, Unpacked a, Unpacked b) {
  int32_t exponent = a.exponent - b.exponent + kExponentBias;
  // The quotient of the significands is in (1/2, 2); a dividend below the
  // divisor is taken one bit further to keep 64 quotient bits.
  uint64_t high = a.significand, low = 0;
  if (a.significand >= b.significand) {
    low = a.significand << 63;
    high = a.significand >> 1;
  } else {
    --exponent;
  }
  QuotientRemainder q = DivideWide(high, low, b.significand);
  // The rest as a fraction of a unit: exact at 0 and 1/2, elsewhere only its
  // side of 1/2 matters, and a sticky bit keeps it off the exact values.
  uint64_t half = b.significand - q.remainder;
  uint64_t rest = q.remainder == 0 ? 0 : q.remainder < half ? 1 : q.remainder == half ? kIntegerBit : kIntegerBit | 1;
  return RoundPack(sign, exponent, q.quotient, rest);
}

// Infinities, NaNs, zeros, subnormals and the non-canonical encodings (an
// unsupported divisor must not reach the division: its significand is below
// the dividend's top word).
[[gnu::noinline]] inline Extended DivideSpecial(Extended a, Extended b) {
  if (IsUnsupported(a) || IsUnsupported(b)) return Invalid();
  a = AsRead(a);
  b = AsRead(b);
  if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
  uint16_t sign = SignOf(a) ^ SignOf(b);
  if (IsInfinite(a)) return IsInfinite(b) ? Invalid() : Infinity(sign);  // inf / inf
  if (IsInfinite(b)) return Zero(sign);
  if (IsZero(b)) {
    if (IsZero(a)) return Invalid();  // 0 / 0
    Raise(kZeroDivideFault);
    return Infinity(sign);
  }
  if (IsZero(a)) return Zero(sign);
  return DivideFinite(sign, Normalise(a), Normalise(b));
}

}  // namespace mirquand::soft

namespace mirquand {

inline SoftEngine::Value SoftEngine::Divide(Value a, Value b) {
  using namespace soft;
  if (!BothNormal(a, b)) [[unlikely]]
    return DivideSpecial(a, b);
  return DivideFinite(SignOf(a) ^ SignOf(b), {a.significand, static_cast<int32_t>(ExponentOf(a))},
                      {b.significand, static_cast<int32_t>(ExponentOf(b))});
}

}  // namespace mirquand
