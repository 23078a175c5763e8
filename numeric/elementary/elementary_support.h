// What the elementary functions share: their result with its deferred error,
// the classes of an argument, and the settings in force inside a call.
#pragma once

#include <cstdint>

#include "../control_word.h"
#include "../engine.h"
#include "../format_fields.h"

namespace mirquand {

// What an elementary function produced: the value, and the run-time error to
// raise once the value is there (0 for none).
struct ElementaryResult {
  Extended value;
  uint8_t error = 0;
};

namespace elementary {

inline constexpr Extended kZero{0, 0};
inline constexpr Extended kOne{0x8000000000000000, 0x3FFF};
inline constexpr Extended kHalf{0x8000000000000000, 0x3FFE};
inline constexpr Extended kPlusInfinity{0x8000000000000000, 0x7FFF};

// The classes of an argument, read from its bits. The encodings the x87
// refuses (unnormals, pseudo-infinities, pseudo-NaNs) count as NaN.
enum class ArgumentClass { Zero, Normal, Infinite, NaN };

inline ArgumentClass ClassOf(Extended v) {
  const uint32_t exponent = ExponentOf(v);
  if (exponent == 0) return ArgumentClass::Zero;  // zero, subnormal or pseudo-denormal
  if (!(v.significand & kIntegerBit)) return ArgumentClass::NaN;
  if (exponent == kMaxExponent) return v.significand == kIntegerBit ? ArgumentClass::Infinite : ArgumentClass::NaN;
  return ArgumentClass::Normal;
}

inline bool IsNegative(Extended v) { return SignOf(v) != 0; }

// The value of a non-negative integral Extended below 2^64.
inline uint64_t IntegerOf(Extended v) {
  const int exponent = static_cast<int>(ExponentOf(v)) - kExponentBias;
  if (exponent < 0) return 0;
  return v.significand >> (63 - exponent);
}

// The settings inside the functions: 64-bit precision, nearest, affine,
// overflow, underflow and inexact masked; the other masks stay the caller's.
inline uint16_t InsideControlWord(uint16_t caller) {
  constexpr uint16_t kSet =
      kAffineInfinities | kPrecision64 | kRoundToNearest | kOverflowMask | kUnderflowMask | kPrecisionMask;
  constexpr uint16_t kReplaced =
      kInfinityControl | kRoundingControl | kPrecisionControl | kOverflowMask | kUnderflowMask | kPrecisionMask;
  return static_cast<uint16_t>((caller & ~kReplaced) | kSet);
}

template <ArithmeticEngine E>
uint16_t EnterFunction() {
  const uint16_t caller = E::ControlWord();
  E::SetControlWord(InsideControlWord(caller));
  return caller;
}

// Completes the value, gives the caller's settings back and clears the flags
// raised inside, so that a masked overflow never surfaces later.
template <ArithmeticEngine E>
Extended LeaveFunction(typename E::Value value, uint16_t caller) {
  E::Settle(value);
  E::SetControlWord(caller);
  E::ClearFaults();
  return E::Store(value);
}

}  // namespace elementary
}  // namespace mirquand
