// The bit fields of the formats the numeric model works with, named once:
// Extended (sign and 15-bit exponent in one 16-bit word, then a 64-bit
// significand whose leading bit, the integer bit, is explicit) and the IEEE
// storage formats Single and double.
#pragma once

#include <cstdint>

#include "numeric.h"

namespace mirquand {

// Extended's sign/exponent word.
inline constexpr uint16_t kSignBit = 0x8000;
inline constexpr uint16_t kExponentMask = 0x7FFF;
inline constexpr uint32_t kMaxExponent = kExponentMask;  // the exponent of infinities and NaNs
inline constexpr int32_t kExponentBias = 0x3FFF;         // 16383

// Extended's significand.
inline constexpr uint64_t kIntegerBit = 0x8000000000000000;  // set in every normal value
inline constexpr uint64_t kQuietBit = 0x4000000000000000;    // set in a quiet NaN

// The x87's default NaN, its response to a masked invalid operation.
inline constexpr Extended kIndefinite{kIntegerBit | kQuietBit, kSignBit | kExponentMask};

inline uint32_t ExponentOf(Extended x) { return x.signExponent & kExponentMask; }
inline uint16_t SignOf(Extended x) { return x.signExponent & kSignBit; }

// An IEEE binary storage format by its number of stored fraction bits and
// exponent bits, and where its fields lie against Extended's.
template <int FractionBits, int ExponentBits>
struct StorageFormat {
  static constexpr int kFractionBits = FractionBits;
  static constexpr uint64_t kFractionMask = (uint64_t{1} << FractionBits) - 1;
  static constexpr uint32_t kMaxExponent = (1u << ExponentBits) - 1;
  static constexpr int32_t kBias = static_cast<int32_t>(kMaxExponent >> 1);
  static constexpr uint64_t kSign = uint64_t{1} << (FractionBits + ExponentBits);
  static constexpr uint64_t kMagnitudeMask = kSign - 1;
  static constexpr uint64_t kInfinity = static_cast<uint64_t>(kMaxExponent) << FractionBits;
  // The integer bit, implicit in the encoding.
  static constexpr uint64_t kIntegerBit = uint64_t{1} << FractionBits;
  // The number of Extended significand bits below the format's.
  static constexpr int kDrop = 63 - FractionBits;
};
using SingleFormat = StorageFormat<23, 8>;
using DoubleFormat = StorageFormat<52, 11>;

}  // namespace mirquand
