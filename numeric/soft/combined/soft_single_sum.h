// The software engine's sum of two Singles stored to a Single in one pass of
// integer arithmetic: RoundToSingle(a + b) with the bits that FromSingle,
// Add and ToSingle give one after another.
//
// It takes two normal Singles whose exponents are at most 39 apart and a sum
// that is zero or a normal Single; for anything else it returns false and the
// caller runs the engine's operations.
//
// Why it gives the same bits. Over the unit 2^(e - 150), e the smaller of the
// two biased exponents, both operands are integers below 2^63 (24-bit
// significands shifted left by at most 39), so their exact sum is an integer
// below 2^64 in magnitude: the Extended addition, which rounds to 64 bits,
// leaves it as it is, and the store rounds it once to 24 bits, nearest even.
// An exact zero is +0, as rounding to nearest gives it. No fault can arise:
// the sum neither overflows nor leaves the normal range.
#pragma once

#include <bit>
#include <cstdint>

#include "../../format_fields.h"
#include "../../numeric.h"
#include "../soft_round_pack.h"

namespace mirquand::soft {

inline bool SumOfSingles(Single a, Single b, Single& result) {
  using F = SingleFormat;
  constexpr uint32_t kLargestNormalExponent = F::kMaxExponent - 1;
  constexpr uint32_t kMostApart = 39;
  constexpr int kSignificandBits = F::kFractionBits + 1;
  const uint32_t exponentA = (a.bits >> F::kFractionBits) & F::kMaxExponent;
  const uint32_t exponentB = (b.bits >> F::kFractionBits) & F::kMaxExponent;
  if (exponentA - 1 >= kLargestNormalExponent || exponentB - 1 >= kLargestNormalExponent)
    return false;  // zero, subnormal, infinite or NaN
  // The operand of the larger magnitude first.
  const bool swap = (a.bits & F::kMagnitudeMask) < (b.bits & F::kMagnitudeMask);
  const uint32_t large = swap ? b.bits : a.bits, small = swap ? a.bits : b.bits;
  const uint32_t exponent = swap ? exponentB : exponentA;
  const uint32_t distance = exponent - (swap ? exponentA : exponentB);
  if (distance > kMostApart) return false;
  const uint64_t largeUnits = ((large & F::kFractionMask) | F::kIntegerBit) << distance;
  const uint64_t smallUnits = (small & F::kFractionMask) | F::kIntegerBit;
  // |large| >= |small|, so the difference of opposite signs is not negative.
  const uint64_t sum = ((large ^ small) & F::kSign) ? largeUnits - smallUnits : largeUnits + smallUnits;
  if (sum == 0) {
    result = Single{0};
    return true;
  }
  // sum x 2^(exponent - distance - 150) as a 24-bit significand. The rounded
  // significand's leading bit adds one to the exponent field, hence the field
  // one below the exponent; a carry out of it moves on into the exponent.
  const int width = 64 - std::countl_zero(sum);
  const int32_t field = static_cast<int32_t>(exponent - distance) + width - kSignificandBits - 1;
  uint64_t significand;
  if (width > kSignificandBits) {
    const int drop = width - kSignificandBits;
    const uint64_t kept = sum >> drop;
    significand = kept + RoundingIncrement(kept, sum << (64 - drop));
  } else {
    significand = sum << (kSignificandBits - width);
  }
  if (field < 0 || field >= static_cast<int32_t>(kLargestNormalExponent)) return false;  // leaves the normal range
  const uint32_t bits = (static_cast<uint32_t>(field) << F::kFractionBits) + static_cast<uint32_t>(significand);
  if (bits >= F::kInfinity) return false;  // the carry reached infinity
  result = Single{bits | (large & static_cast<uint32_t>(F::kSign))};
  return true;
}

}  // namespace mirquand::soft
