// Multiplication of the software engine: the exact 128-bit product of the
// significands, rounded once to 64 bits, nearest even.
#pragma once

#include "engine_soft.h"

namespace mirquand::soft {

// Normalised finite non-zero operands.
inline Extended MultiplyFinite(uint16_t sign, Unpacked a, Unpacked b) {
  const Wide product = MultiplyWide(a.significand, b.significand);  // in [2^126, 2^128)
  uint64_t high = product.high, low = product.low;
  int32_t exponent = a.exponent + b.exponent - kExponentBias + 1;
  if (!(high >> 63)) {
    high = (high << 1) | (low >> 63);
    low <<= 1;
    --exponent;
  }
  return RoundPack(sign, exponent, high, low);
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
