// What an arithmetic engine offers. The elementary functions and the checked
// operations of numeric.cpp are written once over this shape; X87Engine
// (x87/engine_x87.h) and SoftEngine (soft/engine_soft.h) provide it.
//
// Every operation rounds once, to the precision and rounding of the engine's
// control word (the program only ever uses 64 bits, nearest even), never
// throws, and delivers the x87's masked response to a fault (infinity,
// the default NaN, ...) while setting the fault in the engine's sticky flags
// (x87 status-word bits: kInvalidFault, kZeroDivideFault, kOverflowFault).
// Only those three flags are kept exactly; the masked ones may be absent.
//
//   using Value;                               the engine's working form
//   using Kept;                                a Value kept in memory between uses
//   static Kept Keep(Value);                   exact
//   static Value Recall(const Kept&);          exact, no flag raised
//   static Value Load(Extended);               exact, any encoding held as is (an unsupported one is an
//                                              invalid operand of every later operation but Store,
//                                              Negate and AbsoluteValue; a pseudo-denormal is read
//                                              with exponent 1)
//   static Extended Store(Value);              exact
//   static Value FromSingle(Single);           exact; a signalling NaN is quietened (invalid)
//   static Value FromDouble(double);           exact; likewise
//   static Value FromInteger(int32_t);         exact
//   static Single ToSingle(Value);             one rounding; overflow, invalid for a signalling NaN
//   static double ToDouble(Value);             one rounding; likewise
//   static int32_t ToInteger(Value);           nearest even; NaN or out of range: invalid, INT32_MIN
//   static Value Add(Value, Value);            and Subtract, Multiply, Divide
//   static Value Negate(Value);                exact sign flip
//   static Value AbsoluteValue(Value);         exact sign clear
//   static Value Scale(Value, int32_t n);      value x 2^n, one rounding (overflow, gradual underflow)
//   static Value RoundToIntegral(Value);       nearest even integer, as a Value
//   static Ordering Compare(Value, Value);     exact; Unordered and invalid for a NaN operand
//   static unsigned Faults();                  the sticky fault flags
//   static void ClearFaults();
//   static uint16_t ControlWord();             the settings in force (x87 control-word layout)
//   static void SetControlWord(uint16_t);
//   static void Reset();                       fresh state: NumericControl, no flags, empty stack
//   static void Settle(Value&);                orders the computation of a value before a later Faults()
//   static Single SumOfSingles(Single a, Single b);
//                                              ToSingle(Add(FromSingle(a), FromSingle(b))): its bits and flags
//   using ScaledAxis;                          an axis's origin and scale in the engine's own form
//   static int32_t ScaledDifferenceToInteger(Single value, double origin, double scale, ScaledAxis& axis);
//                                              ToInteger(Multiply(Subtract(FromSingle(value), FromDouble(origin)),
//                                              FromDouble(scale))): its bits and flags; the caller keeps the
//                                              axis between calls (value-initialised at first) and the engine
//                                              takes origin and scale apart into it again when they change
//   static Single CountedLoop(Single first, Single limit, Single step);
//                                              numeric.h's counted loop in the engine's fastest form;
//                                              unlike the rest it raises the run-time error of a fault
#pragma once

#include <concepts>

#include "numeric.h"

namespace mirquand {

template <class E>
concept ArithmeticEngine = requires(typename E::Value v, Extended x, Single s, double d, int32_t i, uint16_t w,
                                    typename E::ScaledAxis& axis) {
  { E::Keep(v) } -> std::same_as<typename E::Kept>;
  { E::Recall(E::Keep(v)) } -> std::same_as<typename E::Value>;
  { E::Load(x) } -> std::same_as<typename E::Value>;
  { E::Store(v) } -> std::same_as<Extended>;
  { E::FromSingle(s) } -> std::same_as<typename E::Value>;
  { E::FromDouble(d) } -> std::same_as<typename E::Value>;
  { E::FromInteger(i) } -> std::same_as<typename E::Value>;
  { E::ToSingle(v) } -> std::same_as<Single>;
  { E::ToDouble(v) } -> std::same_as<double>;
  { E::ToInteger(v) } -> std::same_as<int32_t>;
  { E::Add(v, v) } -> std::same_as<typename E::Value>;
  { E::Subtract(v, v) } -> std::same_as<typename E::Value>;
  { E::Multiply(v, v) } -> std::same_as<typename E::Value>;
  { E::Divide(v, v) } -> std::same_as<typename E::Value>;
  { E::Negate(v) } -> std::same_as<typename E::Value>;
  { E::AbsoluteValue(v) } -> std::same_as<typename E::Value>;
  { E::Scale(v, i) } -> std::same_as<typename E::Value>;
  { E::RoundToIntegral(v) } -> std::same_as<typename E::Value>;
  { E::Compare(v, v) } -> std::same_as<Ordering>;
  { E::Faults() } -> std::same_as<unsigned>;
  E::ClearFaults();
  { E::ControlWord() } -> std::same_as<uint16_t>;
  E::SetControlWord(w);
  E::Reset();
  E::Settle(v);
  { E::SumOfSingles(s, s) } -> std::same_as<Single>;
  { E::ScaledDifferenceToInteger(s, d, d, axis) } -> std::same_as<int32_t>;
  { E::CountedLoop(s, s, s) } -> std::same_as<Single>;
};

}  // namespace mirquand
