// The fields of the x87 control word and status word, in which both engines
// keep their settings and sticky fault flags.
#pragma once

#include <cstdint>

#include "numeric.h"

namespace mirquand {

// Exception masks in the control word; a set mask makes the fault masked.
// The same bits of the status word are the sticky fault flags.
inline constexpr uint16_t kInvalidMask = 0x0001;
inline constexpr uint16_t kDenormalMask = 0x0002;
inline constexpr uint16_t kZeroDivideMask = 0x0004;
inline constexpr uint16_t kOverflowMask = 0x0008;
inline constexpr uint16_t kUnderflowMask = 0x0010;
inline constexpr uint16_t kPrecisionMask = 0x0020;
inline constexpr uint16_t kAllExceptionMasks = 0x003F;

// Precision control: 0x0300 is the full 64-bit significand.
inline constexpr uint16_t kPrecisionControl = 0x0300;
inline constexpr uint16_t kPrecision64 = 0x0300;
// Rounding control: 0 is to nearest, ties to even.
inline constexpr uint16_t kRoundingControl = 0x0C00;
inline constexpr uint16_t kRoundToNearest = 0x0000;
// Infinity control: set for affine infinities (+inf and -inf distinct).
inline constexpr uint16_t kInfinityControl = 0x1000;
inline constexpr uint16_t kAffineInfinities = 0x1000;

static_assert(NumericControl ==
              (kAffineInfinities | kPrecision64 | kRoundToNearest | kPrecisionMask | kUnderflowMask | kDenormalMask));

// Sticky fault flags of the status word beyond the unmasked three (numeric.h).
inline constexpr unsigned kDenormalFault = 0x02;
inline constexpr unsigned kUnderflowFault = 0x10;
inline constexpr unsigned kPrecisionFault = 0x20;
inline constexpr unsigned kAllFaults = 0x3F;

}  // namespace mirquand
