// The software engine: 64-bit-significand arithmetic from integers, with the
// x87's results and faults bit for bit (see engine.h for the contract).
#pragma once

#include <cstdint>

#include "runtime/engine.h"

namespace mirquand {

// The engine's one explicit context: the settings and the sticky faults.
struct SoftContext {
  uint16_t controlWord = NumericControl;
  unsigned faults = 0;
};

struct SoftEngine {
  using Value = Extended;

  static Value Load(Extended x) { return x; }
  static Extended Store(Value v) { return v; }
  static Value FromSingle(Single s);
  static Value FromDouble(double d);
  static Value FromInteger(int32_t i);
  static Single ToSingle(Value v);
  static double ToDouble(Value v);
  static int32_t ToInteger(Value v);
  static Value Add(Value a, Value b);
  static Value Sub(Value a, Value b);
  static Value Mul(Value a, Value b);
  static Value Div(Value a, Value b);
  static Value Neg(Value a) { return {a.significand, static_cast<uint16_t>(a.signExponent ^ 0x8000)}; }
  static Value Abs(Value a) { return {a.significand, static_cast<uint16_t>(a.signExponent & 0x7FFF)}; }
  static Value Scale(Value v, int32_t n);
  static Value RoundToIntegral(Value v);
  static Ordering Compare(Value a, Value b);
  static unsigned Faults() { return context.faults; }
  static void ClearFaults() { context.faults = 0; }
  static uint16_t ControlWord() { return context.controlWord; }
  static void SetControlWord(uint16_t cw) { context.controlWord = cw; }
  static void Reset() { context = SoftContext{}; }
  static void Settle(Value&) {}

  static inline SoftContext context;
};

static_assert(ArithmeticEngine<SoftEngine>);

}  // namespace mirquand
