// The classes of an Extended operand as the software engine tells them apart,
// read from its fields, and the values it makes of a class.
//
// Encodings: the engine takes and gives the canonical encodings only, the
// explicit integer bit set for a non-zero exponent and clear for exponent 0.
// It never produces an unnormal, a pseudo-NaN, a pseudo-infinity or a
// pseudo-denormal, and neither does the program, so those operands are not
// given the x87's treatment.
#pragma once

#include <cstdint>

#include "numeric/format_fields.h"

namespace mirquand::soft {

inline bool IsNaN(Extended x) { return ExponentOf(x) == kMaxExponent && (x.significand << 1) != 0; }
inline bool IsInfinite(Extended x) { return ExponentOf(x) == kMaxExponent && (x.significand << 1) == 0; }
inline bool IsSignalling(Extended x) { return IsNaN(x) && !(x.significand & kQuietBit); }
inline bool IsZero(Extended x) { return ExponentOf(x) == 0 && x.significand == 0; }
// Neither zero, subnormal, infinite nor NaN: the hot paths take these.
inline bool IsNormal(Extended x) { return ExponentOf(x) - 1u < kMaxExponent - 1u; }

inline Extended Infinity(uint16_t sign) { return {kIntegerBit, static_cast<uint16_t>(sign | kMaxExponent)}; }
inline Extended Zero(uint16_t sign) { return {0, sign}; }

}  // namespace mirquand::soft
