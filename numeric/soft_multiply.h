// Multiplication of the software engine: the exact 128-bit product of the
// significands, rounded once to 64 bits, nearest even.
#pragma once

#include "numeric/engine_soft.h"

namespace mirquand::soft {

// Normalised finite non-zero operands.
inline Extended MultiplyFinite(uint16_t sign, Unpacked a, Unpacked b) {
  Wide product = static_cast<Wide>(a.significand) * b.significand;  // in [2^126, 2^128)
  int32_t exponent = a.exponent + b.exponent - kExponentBias + 1;
  if (!(product >> 127)) {
    product <<= 1;
    --exponent;
  }
  return RoundPack(sign, exponent, static_cast<uint64_t>(product >> 64), static_cast<uint64_t>(product));
}

// Infinities, NaNs, zeros, subnormals and the non-canonical encodings.
[[gnu::noinline]] inline Extended MultiplySpecial(Extended a, Extended b) {
  if (IsUnsupported(a) || IsUnsupported(b)) return Invalid();
  a = AsRead(a);
  b = AsRead(b);
  if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
  uint16_t sign = SignOf(a) ^ SignOf(b);
  if (IsInfinite(a) || IsInfinite(b)) return IsZero(a) || IsZero(b) ? Invalid() : Infinity(sign);  // 0 x inf
  if (IsZero(a) || IsZero(b)) return Zero(sign);
  return MultiplyFinite(sign, Normalise(a), Normalise(b));
}

}  // namespace mirquand::soft

namespace mirquand {

inline SoftEngine::Value SoftEngine::Multiply(Value a, Value b) {
  using namespace soft;
  if (!BothNormal(a, b)) [[unlikely]]
    return MultiplySpecial(a, b);
  return MultiplyFinite(SignOf(a) ^ SignOf(b), {a.significand, static_cast<int32_t>(ExponentOf(a))},
                        {b.significand, static_cast<int32_t>(ExponentOf(b))});
}

}  // namespace mirquand
