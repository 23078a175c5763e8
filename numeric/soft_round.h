// The software engine's shared pieces: its context (the settings and the
// sticky faults), the fields of an Extended, the NaN rules, and the one rounding of a wide significand to a
// 64-bit one (nearest, ties to even) with its packing, overflow and gradual
// underflow.
//
// Encodings: the engine takes and gives the canonical encodings only, the
// explicit leading bit set for a non-zero exponent and clear for exponent 0.
// It never produces an unnormal, a pseudo-NaN, a pseudo-infinity or a
// pseudo-denormal, and neither does the program, so those operands are not
// given the x87's treatment.
#pragma once

#include <bit>
#include <cstdint>

#include "numeric/numeric.h"

namespace mirquand::soft {

// The engine's one explicit context.
struct Context {
  uint16_t controlWord = NumericControl;
  unsigned faults = 0;  // x87 status-word bits
};
inline Context context;

using Wide = unsigned __int128;

inline constexpr int32_t kBias = 16383;
inline constexpr uint32_t kMaxExponent = 0x7FFF;  // infinities and NaNs
inline constexpr uint64_t kLeadingBit = 0x8000000000000000;
inline constexpr uint64_t kQuietBit = 0x4000000000000000;
inline constexpr uint16_t kSignBit = 0x8000;

// The x87's default NaN, the response to a masked invalid operation.
inline constexpr Extended kIndefinite{0xC000000000000000, 0xFFFF};

inline uint32_t ExponentOf(Extended x) { return x.signExponent & 0x7FFFu; }
inline uint16_t SignOf(Extended x) { return x.signExponent & kSignBit; }
inline bool IsNaN(Extended x) { return ExponentOf(x) == kMaxExponent && (x.significand << 1) != 0; }
inline bool IsInfinite(Extended x) { return ExponentOf(x) == kMaxExponent && (x.significand << 1) == 0; }
inline bool IsSignalling(Extended x) { return IsNaN(x) && !(x.significand & kQuietBit); }
inline bool IsZero(Extended x) { return ExponentOf(x) == 0 && x.significand == 0; }
// Neither zero, subnormal, infinite nor NaN: the hot paths take these.
inline bool IsNormal(Extended x) { return ExponentOf(x) - 1u < kMaxExponent - 1u; }

inline Extended Infinity(uint16_t sign) { return {kLeadingBit, static_cast<uint16_t>(sign | kMaxExponent)}; }
inline Extended Zero(uint16_t sign) { return {0, sign}; }

inline void Raise(unsigned fault) { context.faults |= fault; }

inline Extended Invalid() {
  Raise(kInvalidFault);
  return kIndefinite;
}

// A NaN operand comes out quietened; a signalling one is an invalid operation.
inline Extended QuietNaN(Extended x) {
  if (!(x.significand & kQuietBit)) Raise(kInvalidFault);
  return {x.significand | kQuietBit, x.signExponent};
}

// The x87's choice when an operation meets NaNs: of two NaNs the one with the
// larger significand (the positive one on a tie), quietened; a signalling NaN
// among the operands is an invalid operation whichever NaN comes out.
inline Extended PropagateNaN(Extended a, Extended b) {
  if (IsSignalling(a) || IsSignalling(b)) Raise(kInvalidFault);
  Extended pick;
  if (!IsNaN(b)) {
    pick = a;
  } else if (!IsNaN(a)) {
    pick = b;
  } else if (a.significand != b.significand) {
    pick = a.significand > b.significand ? a : b;
  } else {
    pick = {a.significand, static_cast<uint16_t>(a.signExponent & b.signExponent)};
  }
  return {pick.significand | kQuietBit, pick.signExponent};
}

// A finite operand as significand and exponent with the leading bit at bit 63,
// the exponent of a subnormal going below 1. Zero is not an operand here.
struct Unpacked {
  uint64_t significand;
  int32_t exponent;
};

inline Unpacked Normalise(Extended x) {
  int32_t exponent = static_cast<int32_t>(ExponentOf(x));
  if (exponent == 0) {
    int shift = std::countl_zero(x.significand);
    return {x.significand << shift, 1 - shift};
  }
  return {x.significand, exponent};
}

// Ties to even: up when the discarded part `rest` (its top bit worth half a
// unit) is above half, or exactly half and the kept part is odd.
// That is the carry out of rest + (half - 1) + the kept part's last bit.
inline uint64_t RoundingIncrement(uint64_t kept, uint64_t rest) {
  uint64_t sum;
  return __builtin_add_overflow(rest, (kLeadingBit - 1) + (kept & 1), &sum);
}

// Shifts a wide significand right by `shift` (any count), keeping every bit
// that falls off as a sticky bit in bit 0, so that it still rounds correctly.
inline Wide ShiftRightJamming(Wide value, uint32_t shift) {
  if (shift == 0) return value;
  if (shift >= 128) return value != 0;
  return (value >> shift) | ((value << (128 - shift)) != 0);
}

// Overflow and gradual underflow: rounding of a result whose exponent is
// outside 1 .. 0x7FFE (see RoundPack).
Extended RoundPackOutOfRange(uint16_t sign, int32_t exponent, uint64_t high, uint64_t low);

// The one rounding of every operation: the value high.low x 2^(exponent -
// bias - 63), high carrying its leading bit at bit 63, becomes the nearest
// Extended, ties to even. Beyond the largest finite value it is an overflow
// (infinity); below the smallest normal it is denormalised before rounding.
inline Extended RoundPack(uint16_t sign, int32_t exponent, uint64_t high, uint64_t low) {
  if (static_cast<uint32_t>(exponent - 1) >= kMaxExponent - 1) [[unlikely]]
    return RoundPackOutOfRange(sign, exponent, high, low);
  uint64_t rounded = high + RoundingIncrement(high, low);
  if (rounded == 0) [[unlikely]] {  // all ones rounded up: the next power of two
    rounded = kLeadingBit;
    if (++exponent == static_cast<int32_t>(kMaxExponent)) {
      Raise(kOverflowFault);
      return Infinity(sign);
    }
  }
  return {rounded, static_cast<uint16_t>(sign | exponent)};
}

}  // namespace mirquand::soft
