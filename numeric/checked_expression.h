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

#include <climits>
#include <cstdint>
#include <type_traits>

#include "built_engines.h"
#include "control_word.h"
#include "fault_check.h"
#include "format_fields.h"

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

// Faults leave a trace in what is stored. Under rounding to nearest the
// masked response to each unmasked fault is a NaN (invalid operation), an
// infinity (overflow, division by zero) or, for a conversion to an integer,
// the integer indefinite INT32_MIN. Addition, subtraction, multiplication and
// division by a finite non-zero constant carry a NaN or infinite operand to a
// NaN or infinite result (an infinity times zero is a NaN), the store to a
// Single keeps it, and the conversion to an integer turns it into the integer
// indefinite. So when an expression made of those operations alone stores a
// finite Single, or an integer other than INT32_MIN, none of its operations
// faulted, and its flags need no look: on the x87, reading them (fnstsw)
// waits for every operation in flight. (A division by a variable can hide an
// infinity, x / inf = 0; such an expression takes EvaluateChecked.)
inline bool MayShowFault(Single stored) { return (stored.bits & SingleFormat::kInfinity) == SingleFormat::kInfinity; }
inline bool MayShowFault(int32_t stored) { return stored == INT32_MIN; }

template <ArithmeticEngine E>
inline bool RoundsToNearest() {
  return (E::ControlWord() & kRoundingControl) == kRoundToNearest;
}

template <ArithmeticEngine E, class Expression>
inline auto EvaluateCheckedByResult(Expression&& expression) {
  auto result = expression(TestedAtEnd<E>{});
  if (MayShowFault(result) || !RoundsToNearest<E>()) [[unlikely]] {
    if (E::Faults() & kUnmaskedFaults) {
      E::ClearFaults();
      result = expression(EachOperationTested<E>{});
    }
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

// A comparison of two widened Singles. Two Singles that are not NaNs order
// as their bits do, read as sign and magnitude (the two zeros equal): that is
// the exact order of their values, which the engine's comparison gives, and
// no fault arises. A NaN goes to the engine, which raises.
template <ArithmeticEngine E>
inline Ordering CompareSingles(Single a, Single b) {
  using F = SingleFormat;
  auto isNaN = [](Single s) { return (s.bits & F::kMagnitudeMask) > F::kInfinity; };
  if (isNaN(a) || isNaN(b)) [[unlikely]]
    return CompareWidened<E>(a, E::FromSingle(b));
  auto key = [](Single s) {
    return (s.bits & F::kSign) ? -static_cast<int32_t>(s.bits & F::kMagnitudeMask) : static_cast<int32_t>(s.bits);
  };
  const int32_t keyA = key(a), keyB = key(b);
  return keyA < keyB ? Ordering::Less : keyA == keyB ? Ordering::Equal : Ordering::Greater;
}

// value / divisor where divisor is 2. Dividing by 2 and multiplying by 0.5
// round the same exact value once, fault alike (invalid for a signalling NaN
// or an unsupported encoding, never otherwise) and see a denormal operand
// alike, so they give the same bits and flags; the x87 multiplies, which is
// quicker than its division. A normal Extended whose exponent field is 2 or
// more halves into a normal with the same significand, exactly and with no
// fault: the software engine takes that step on the fields, and divides for
// every other value.
template <ArithmeticEngine E, class Checker>
inline typename E::Value Halved(Checker c, typename E::Value value, typename E::Value divisor) {
  if constexpr (std::is_same_v<typename E::Value, Extended>) {
    const uint32_t exponent = ExponentOf(value);
    if (exponent >= 2 && exponent < kMaxExponent && (value.significand & kIntegerBit) != 0) [[likely]]
      return {value.significand, static_cast<uint16_t>(value.signExponent - 1)};
    return c.Tested(E::Divide(value, divisor));
  } else {
    constexpr Single kHalf{0x3F000000};
    return c.Tested(E::Multiply(value, E::FromSingle(kHalf)));
  }
}

// The half of a factor that a product is to be halved after, when the
// halving is exact: a normal Extended whose exponent field is 2 or more. Then
// factor x value / 2 and (factor / 2) x value, each rounded to Single, store
// the same Single and raise the same error. Where factor x value rounds to a
// normal Extended of exponent field 2 or more, both are that value halved
// (scaling by 1/2 moves the 64-bit grid onto itself there), with the same
// flags. Where it overflows, the first raises error 6 at the multiplication
// and the second, if its product is still finite, at the store, which no
// Single that large survives either. Where it is smaller, both store a zero
// of the product's sign, far below the Single range, and underflow is masked.
// A NaN or an infinity goes through both alike.
template <ArithmeticEngine E>
inline bool HalfIfExact(typename E::Value factor, typename E::Value& half) {
  const Extended x = E::Store(factor);
  const uint32_t exponent = ExponentOf(x);
  if (exponent < 2 || exponent >= kMaxExponent || (x.significand & kIntegerBit) == 0) return false;
  half = E::Load(Extended{x.significand, static_cast<uint16_t>(x.signExponent - 1)});
  return true;
}

}  // namespace mirquand
