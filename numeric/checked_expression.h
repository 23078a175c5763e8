// One expression of the program evaluated on an engine, its intermediates in
// the engine's working form (x87 registers), with the errors of op-by-op
// evaluation.
//
// Between two checked operations no unmasked fault flag is set: each one
// raises and clears any that it set. An expression is therefore run first
// with its faults looked at once, at its end; only when that finds an
// unmasked fault is it run again with a test after every operation, which
// raises the error of the first operation that faults, exactly as numeric.h's
// operations one by one would. The operations are pure (the same operands
// and settings give the same bits and flags), so the second run repeats the
// first up to that fault.
//
// The expression is a generic callable taking one of the two checkers below
// and passing each operation's result through it; it returns what it stores
// (a Single, an integer, or a pair of them), never a bare working value.
#pragma once

#include <type_traits>

#include "built_engines.h"
#include "numeric/fault_check.h"
#include "numeric/format_fields.h"

namespace mirquand {

// Faults looked at after every operation.
template <ArithmeticEngine E>
struct EachOperationTested {
  static typename E::Value Tested(typename E::Value value) {
    E::Settle(value);
    RaiseOnFault<E>();
    return value;
  }
  template <class Stored>
  static Stored Tested(Stored stored) {
    RaiseOnFault<E>();
    return stored;
  }
};

// Faults left in the sticky flags for the test at the expression's end.
template <ArithmeticEngine E>
struct TestedAtEnd {
  static typename E::Value Tested(typename E::Value value) { return value; }
  template <class Stored>
  static Stored Tested(Stored stored) {
    return stored;
  }
};

template <ArithmeticEngine E, class Expression>
inline auto EvaluateChecked(Expression&& expression) {
  auto result = expression(TestedAtEnd<E>{});
  if (E::Faults() & kUnmaskedFaults) [[unlikely]] {
    E::ClearFaults();
    result = expression(EachOperationTested<E>{});
  }
  return result;
}

// A comparison of a widened Single with a value: only a NaN makes either
// operation fault (invalid, error 6), and a NaN compares unordered, so the
// flags need looking at only then.
template <ArithmeticEngine E>
inline Ordering CompareWidened(Single variable, typename E::Value bound) {
  Ordering order = E::Compare(E::FromSingle(variable), bound);
  if (order == Ordering::Unordered) [[unlikely]]
    RaiseOnFault<E>();
  return order;
}

// value / divisor where divisor is 2. A normal Extended whose exponent field
// is 2 or more halves into a normal with the same significand, exactly and
// with no fault: the software engine takes that step on the fields instead
// of a full division. Every other value, and the x87, divides.
template <ArithmeticEngine E, class Checker>
inline typename E::Value Halved(Checker c, typename E::Value value, typename E::Value divisor) {
  if constexpr (std::is_same_v<typename E::Value, Extended>) {
    const uint32_t exponent = ExponentOf(value);
    if (exponent >= 2 && exponent < kMaxExponent && (value.significand & kIntegerBit) != 0) [[likely]]
      return {value.significand, static_cast<uint16_t>(value.signExponent - 1)};
  }
  return c.Tested(E::Divide(value, divisor));
}

}  // namespace mirquand
