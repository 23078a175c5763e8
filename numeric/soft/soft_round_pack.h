// The one rounding of every software operation: a wide significand rounded to
// 64 bits, nearest, ties to even, and packed into an Extended, with overflow
// to infinity and gradual underflow.
#pragma once

#include <cstdint>

#include "../format_fields.h"
#include "soft_context.h"
#include "soft_operand_classes.h"
#include "soft_wide.h"

namespace mirquand::soft {

// Ties to even: up when the discarded part `rest` (its top bit worth half a
// unit) is above half, or exactly half and the kept part is odd.
// That is the carry out of rest + (half - 1) + the kept part's last bit.
inline uint64_t RoundingIncrement(uint64_t kept, uint64_t rest) {
  uint64_t sum;
  return __builtin_add_overflow(rest, (kIntegerBit - 1) + (kept & 1), &sum);
}

// Overflow and gradual underflow: rounding of a result whose exponent is
// outside 1 .. 0x7FFE (see RoundPack).
Extended RoundPackOutOfRange(uint16_t sign, int32_t exponent, uint64_t high, uint64_t low);

// The value high.low x 2^(exponent - bias - 63), high carrying its leading
// bit at bit 63, becomes the nearest Extended, ties to even. Beyond the
// largest finite value it is an overflow (infinity); below the smallest
// normal it is denormalised before rounding.
inline Extended RoundPack(uint16_t sign, int32_t exponent, uint64_t high, uint64_t low) {
  if (static_cast<uint32_t>(exponent - 1) >= kMaxExponent - 1) [[unlikely]]
    return RoundPackOutOfRange(sign, exponent, high, low);
  uint64_t rounded = high + RoundingIncrement(high, low);
  if (rounded == 0) [[unlikely]] {  // all ones rounded up: the next power of two
    rounded = kIntegerBit;
    if (++exponent == static_cast<int32_t>(kMaxExponent)) {
      Raise(kOverflowFault);
      return Infinity(sign);
    }
  }
  return {rounded, static_cast<uint16_t>(sign | exponent)};
}

}  // namespace mirquand::soft
