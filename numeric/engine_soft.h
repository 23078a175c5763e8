// The software engine: 64-bit-significand arithmetic from integers, with the
// x87's results and faults bit for bit (see engine.h for the contract). Each
// operation has its own file (soft_*.h, soft_*.cpp); the frequent ones are
// inline so that a checked operation compiles to one straight path.
//
// It computes with the settings the program uses, 64-bit precision and
// rounding to nearest even; the control word is kept for the callers that
// save and restore it, but no other precision or rounding is carried out.
#pragma once

#include <cstdint>

#include "numeric/engine.h"
#include "numeric/format_fields.h"
#include "numeric/soft_context.h"
#include "numeric/soft_nan.h"
#include "numeric/soft_operand_classes.h"
#include "numeric/soft_round_pack.h"
#include "numeric/soft_unpack.h"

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
  static Single CountedLoop(Single first, Single limit, Single step);
};

static_assert(ArithmeticEngine<SoftEngine>);

}  // namespace mirquand

#include "numeric/soft_add.h"
#include "numeric/soft_compare.h"
#include "numeric/soft_convert.h"
#include "numeric/soft_divide.h"
#include "numeric/soft_multiply.h"
