// The software engine: 64-bit-significand arithmetic from integers, with the
// x87's results and faults bit for bit (see engine.h for the contract). Each
// operation has its own file (soft_*.h, soft_*.cpp); the frequent ones are
// inline so that a checked operation compiles to one straight path.
//
// It computes with the settings the program uses, 64-bit precision and
// rounding to nearest even; the control word is kept for the callers that
// save and restore it, but no other precision or rounding is carried out.
#pragma once

#include <bit>
#include <cstdint>

#include "../engine.h"
#include "../format_fields.h"
#include "combined/soft_scaled_difference.h"
#include "combined/soft_single_sum.h"
#include "combined/soft_stored_product.h"
#include "soft_context.h"
#include "soft_nan.h"
#include "soft_operand_classes.h"
#include "soft_round_pack.h"
#include "soft_unpack.h"

namespace mirquand {

struct SoftEngine {
  using Value = Extended;
  using Kept = Extended;

  static Kept Keep(Value v) { return v; }
  static Value Recall(const Kept& k) { return k; }
  static Value Load(Extended x) { return x; }
  static Extended Store(Value v) { return v; }
  static inline Value FromSingle(Single s);
  static inline Value FromDouble(double d);
  static inline Value FromInteger(int32_t i);
  static inline Single ToSingle(Value v);
  static inline double ToDouble(Value v);
  static inline int32_t ToInteger(Value v);
  static inline Value Add(Value a, Value b);
  static inline Value Subtract(Value a, Value b);
  static inline Value Multiply(Value a, Value b);
  static inline Value Divide(Value a, Value b);
  static Value Negate(Value a) { return {a.significand, static_cast<uint16_t>(a.signExponent ^ kSignBit)}; }
  static Value AbsoluteValue(Value a) { return {a.significand, static_cast<uint16_t>(a.signExponent & kExponentMask)}; }
  static Value Scale(Value v, int32_t n);
  static Value RoundToIntegral(Value v);
  static inline Ordering Compare(Value a, Value b);
  static unsigned Faults() { return soft::context.faults; }
  static void ClearFaults() { soft::context.faults = 0; }
  static uint16_t ControlWord() { return soft::context.controlWord; }
  static void SetControlWord(uint16_t cw) { soft::context.controlWord = cw; }
  static void Reset() { soft::context = soft::Context{}; }
  static void Settle(Value&) {}
  // The two compound operations: the usual case in one pass of integer
  // arithmetic with the same bits (combined/soft_single_sum.h,
  // combined/soft_scaled_difference.h), the rest by the operations above.
  static inline Single SumOfSingles(Single a, Single b);
  using ScaledAxis = soft::ScaledAxis;
  static inline int32_t ScaledDifferenceToInteger(Single value, double origin, double scale, ScaledAxis& axis);
#if defined(__wasm__)
  // ToSingle(Multiply(a, b)), mostly in doubles (combined/soft_stored_product.h): only
  // in WebAssembly, where it is the quicker way.
  static inline Single StoredProduct(Value a, Value b);
#endif
  static Single CountedLoop(Single first, Single limit, Single step);

 private:
  // Out of line, so that the usual cases stay short where they are used.
  [[gnu::noinline]] static Single SumOfSinglesApart(Single a, Single b) {
    return ToSingle(Add(FromSingle(a), FromSingle(b)));
  }
  [[gnu::noinline]] static int32_t ScaledDifferenceApart(Single value, double origin, double scale) {
    return ToInteger(Multiply(Subtract(FromSingle(value), FromDouble(origin)), FromDouble(scale)));
  }
#if defined(__wasm__)
  [[gnu::noinline]] static int32_t ScaledDifferenceOtherwise(Single value, double origin, double scale,
                                                             ScaledAxis& axis, bool prepared) {
    if (!prepared) axis = soft::PrepareScaledAxis(origin, scale);
    int32_t result;
    if (soft::ScaledDifferenceToInteger(value, axis, result)) return result;
    return ScaledDifferenceApart(value, origin, scale);
  }
#endif
};

static_assert(ArithmeticEngine<SoftEngine>);

}  // namespace mirquand

#include "soft_add.h"
#include "soft_compare.h"
#include "soft_convert.h"
#include "soft_divide.h"
#include "soft_multiply.h"

namespace mirquand {

inline Single SoftEngine::SumOfSingles(Single a, Single b) {
  Single sum;
  if (soft::SumOfSingles(a, b, sum)) [[likely]]
    return sum;
  return SumOfSinglesApart(a, b);
}

#if defined(__wasm__)
inline Single SoftEngine::StoredProduct(Value a, Value b) {
  Single stored;
  if (soft::StoredProductClearly(a, b, stored)) [[likely]]
    return stored;
  return ToSingle(Multiply(a, b));
}
#endif

inline int32_t SoftEngine::ScaledDifferenceToInteger(Single value, double origin, double scale, ScaledAxis& axis) {
  const bool prepared =
      std::bit_cast<uint64_t>(origin) == axis.originBits && std::bit_cast<uint64_t>(scale) == axis.scaleBits;
#if defined(__wasm__)
  // The doubles' path alone inline, its result in a local: the rest, out of
  // line, keeps its records on the stack of memory that wasm has for them.
  int32_t clear;
  if (prepared && soft::ScaledDifferenceClearly(value, axis, clear)) [[likely]]
    return clear;
  return ScaledDifferenceOtherwise(value, origin, scale, axis, prepared);
#else
  if (!prepared) [[unlikely]]
    axis = soft::PrepareScaledAxis(origin, scale);
  int32_t result;
  if (soft::ScaledDifferenceToInteger(value, axis, result)) [[likely]]
    return result;
  return ScaledDifferenceApart(value, origin, scale);
#endif
}

}  // namespace mirquand
