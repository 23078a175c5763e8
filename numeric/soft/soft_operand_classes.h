// The classes of an Extended operand as the software engine tells them apart,
// read from its fields, and the values it makes of a class.
//
// Encodings: in the canonical ones the explicit integer bit is set exactly
// when the exponent is not 0. The engine produces only those, and reads the
// others as the x87 does:
// - a pseudo-denormal (exponent 0, integer bit set) is the value the same
//   fields have with exponent 1;
// - an unsupported encoding (integer bit clear under a non-zero exponent: an
//   unnormal, a pseudo-zero, a pseudo-infinity or a pseudo-NaN) is an invalid
//   operand of every operation whatever the other operand, NaNs included, and
//   the result is the default NaN; only Load, Store, Negate and AbsoluteValue
//   take it as it is.
#pragma once

#include <cstdint>

#include "../format_fields.h"

namespace mirquand::soft {

inline bool HasIntegerBit(Extended x) { return (x.significand & kIntegerBit) != 0; }

inline bool IsUnsupported(Extended x) { return ExponentOf(x) != 0 && !HasIntegerBit(x); }
inline bool IsPseudoDenormal(Extended x) { return ExponentOf(x) == 0 && HasIntegerBit(x); }
// The classes of the canonical encodings (and of a pseudo-denormal read as the x87 reads it).
inline bool IsNaN(Extended x) { return ExponentOf(x) == kMaxExponent && x.significand > kIntegerBit; }
inline bool IsInfinite(Extended x) { return ExponentOf(x) == kMaxExponent && x.significand == kIntegerBit; }
inline bool IsSignalling(Extended x) { return IsNaN(x) && !(x.significand & kQuietBit); }
inline bool IsZero(Extended x) { return ExponentOf(x) == 0 && x.significand == 0; }
// Both operands normal: neither zero, subnormal, infinite, NaN nor a
// non-canonical encoding. The hot paths take these; each test is marked
// likely, so that the path behind them is laid out straight.
inline bool BothNormal(Extended a, Extended b) {
  return __builtin_expect(ExponentOf(a) - 1u < kMaxExponent - 1u, 1) &&
         __builtin_expect(ExponentOf(b) - 1u < kMaxExponent - 1u, 1) &&
         __builtin_expect(static_cast<int64_t>(a.significand & b.significand) < 0, 1);
}

// An operand as the x87 reads it: a pseudo-denormal with exponent 1, any
// other encoding as it is.
inline Extended AsRead(Extended x) {
  return IsPseudoDenormal(x) ? Extended{x.significand, static_cast<uint16_t>(x.signExponent | 1)} : x;
}

inline Extended Infinity(uint16_t sign) { return {kIntegerBit, static_cast<uint16_t>(sign | kMaxExponent)}; }
inline Extended Zero(uint16_t sign) { return {0, sign}; }

}  // namespace mirquand::soft
