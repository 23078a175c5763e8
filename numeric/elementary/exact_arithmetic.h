// Arithmetic that keeps what a rounding loses, for the elementary functions'
// kernels: a value carried as an unevaluated sum hi + lo, the split of an
// Extended into two 32-bit halves whose products are exact, the rounding
// error of a product, and Horner's scheme.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "../engine.h"
#include "../format_fields.h"

namespace mirquand::elementary {

// c[0] + x (c[1] + x (c[2] + ...)).
template <ArithmeticEngine E, size_t N>
typename E::Value Horner(typename E::Value x, const Extended (&c)[N]) {
  typename E::Value p = E::Load(c[N - 1]);
  for (size_t i = N - 1; i-- > 0;) p = E::Add(E::Multiply(p, x), E::Load(c[i]));
  return p;
}

// The value hi + lo, held unevaluated, |lo| far below hi's last place.
template <ArithmeticEngine E>
struct UnevaluatedSum {
  typename E::Value hi, lo;
};

// hi + lo = a + b exactly, for |a| >= |b| or a = 0.
template <ArithmeticEngine E>
UnevaluatedSum<E> FastTwoSum(typename E::Value a, typename E::Value b) {
  typename E::Value s = E::Add(a, b);
  return {s, E::Subtract(b, E::Subtract(s, a))};
}

// sign * significand * 2^(exponent - 16383 - 63) for a significand below
// 2^64 and a biased exponent of 1 or more, normalised (or subnormal).
inline Extended Pack(uint16_t sign, int exponent, uint64_t significand) {
  if (significand == 0) return Extended{0, sign};
  const int shift = std::min(std::countl_zero(significand), exponent - 1);
  significand <<= shift;
  exponent = (significand & kIntegerBit) ? exponent - shift : 0;
  return Extended{significand, static_cast<uint16_t>(sign | exponent)};
}

// a = hi + lo exactly, from the bits: hi keeps the upper 32 bits of a's
// significand, lo the lower 32, so that a product of two halves is exact.
template <ArithmeticEngine E>
UnevaluatedSum<E> Split(typename E::Value a) {
  constexpr uint64_t kUpperHalf = 0xFFFFFFFF00000000;
  const Extended x = E::Store(a);
  const int exponent = static_cast<int>(ExponentOf(x));
  const Extended hi{x.significand & kUpperHalf, x.signExponent};
  const Extended lo = Pack(SignOf(x), exponent == 0 ? 1 : exponent, x.significand & ~kUpperHalf);
  return {E::Load(hi), E::Load(lo)};
}

// a * b - p for p = a * b rounded, a and b given with their halves (Dekker;
// exact but for the last rounding of a term far below p's last place).
template <ArithmeticEngine E>
typename E::Value ProductError(typename E::Value p, UnevaluatedSum<E> a, UnevaluatedSum<E> b) {
  typename E::Value e = E::Subtract(E::Multiply(a.hi, b.hi), p);
  e = E::Add(e, E::Multiply(a.hi, b.lo));
  e = E::Add(e, E::Multiply(a.lo, b.hi));
  return E::Add(e, E::Multiply(a.lo, b.lo));
}

}  // namespace mirquand::elementary
