// The software engine's counted loop. While the counter and the step are
// positive normal Singles whose exponents differ by at most 39, their exact
// sum has at most 64 significant bits, so adding them in Extended is exact
// and the rounding to Single is the only one: the pass does the two in one
// step on the Single fields. Any other pass goes through the engine as
// CountOnePass does.
#include <algorithm>

#include "../counted_loop.h"
#include "../format_fields.h"
#include "engine_soft.h"

namespace mirquand {

namespace {

using F = SingleFormat;

// A Single by its bits, ordered as the values are (the two zeros alike);
// for anything but a NaN.
int32_t OrderKey(uint32_t bits) {
  return (bits & F::kSign) ? -static_cast<int32_t>(bits & F::kMagnitudeMask) : static_cast<int32_t>(bits);
}

// The largest exponent field of a normal Single.
constexpr uint32_t kLargestNormalExponent = F::kMaxExponent - 1;
// Significands are placed with their leading bit at bit 62 (24 bits shifted
// by 39), one below the top, so that a sum's carry still fits.
constexpr uint32_t kAlignment = 39;
// The rounding remainder of a pass is kept in 32 bits below the counter's last place.
constexpr uint32_t kRemainderBits = 32;
constexpr uint32_t kHalfRemainder = 0x80000000;

uint32_t SignificandOf(uint32_t bits) { return static_cast<uint32_t>((bits & F::kFractionMask) | F::kIntegerBit); }

Single CountedLoopOnFields(Single first, Single limit, Single step) {
  using E = SoftEngine;
  const uint32_t stepExponent = step.bits >> F::kFractionBits;
  if (stepExponent - 1 >= kLargestNormalExponent || (limit.bits & F::kMagnitudeMask) > F::kInfinity)
    return CountedLoopPassByPass<E>(first, limit, step);  // not a positive normal step, or a NaN limit
  const int32_t limitKey = OrderKey(limit.bits);
  const uint64_t stepAligned = static_cast<uint64_t>(SignificandOf(step.bits)) << kAlignment;
  const E::Value limitValue = E::FromSingle(limit);
  const E::Value stepValue = E::FromSingle(step);
  volatile uint32_t counter = first.bits;
  // Within one binade of the counter the aligned step is the same every pass:
  // its part at or above the counter's last place adds to the counter's bits,
  // and the part below is the same rounding remainder each time. It is worked
  // out once per binade (a counter at most 32 exponents above the step, so
  // that nothing of the step falls below the 32 bits of remainder).
  uint32_t binade = 0xFFFFFFFF;  // none yet
  uint32_t stepHigh = 0, roundUp = 0, tieMask = 0;
  for (;;) {
    uint32_t bits = counter;
    uint32_t exponent = bits >> F::kFractionBits;  // a negative counter comes out above 255
    if (exponent != binade && exponent - stepExponent <= kRemainderBits && exponent <= kLargestNormalExponent)
        [[unlikely]] {
      // The step in units of 2^-32 of the counter's last place.
      uint64_t aligned = (stepAligned >> (kAlignment - kRemainderBits)) >> (exponent - stepExponent);
      uint32_t remainder = static_cast<uint32_t>(aligned);
      stepHigh = static_cast<uint32_t>(aligned >> kRemainderBits);
      roundUp = remainder > kHalfRemainder;
      tieMask = remainder == kHalfRemainder;
      binade = exponent;
    }
    if (exponent == binade && tieMask == 0 && exponent < kLargestNormalExponent) [[likely]] {
      // No pass of this binade ends on a tie, so every pass adds the same
      // increment, the rounded step, while the truncated sum stays in the
      // binade: up to the last counter below the next binade's start less the
      // step's part. A carry out of the fraction is still the next binade's
      // encoding, and below the top binade none reaches infinity.
      const uint32_t increment = stepHigh + roundUp;
      const int32_t lastInBinade = static_cast<int32_t>(((exponent + 1) << F::kFractionBits) - stepHigh) - 1;
      const int32_t stop = std::min(limitKey, lastInBinade);
      while (static_cast<int32_t>(bits) <= stop) {
        bits += increment;
        counter = bits;
      }
      if (static_cast<int32_t>(bits) > limitKey) break;
      if (bits >> F::kFractionBits != binade) continue;  // the next binade, its step worked out anew
      // Else this pass leaves the binade: the general pass below.
    }
    if (exponent == binade) [[likely]] {
      if (static_cast<int32_t>(bits) > limitKey) break;
      uint32_t kept = bits + stepHigh;
      if (!((kept ^ bits) >> F::kFractionBits)) [[likely]] {  // the sum stays in the counter's binade
        // Nearest even; a carry out of the fraction is the next binade's encoding.
        uint32_t result = kept + (roundUp | (kept & tieMask));
        if (result >= F::kInfinity) [[unlikely]]
          throw RunTimeError(FaultError(kOverflowFault));
        counter = result;
        continue;
      }
    }
    if (exponent - stepExponent <= kAlignment && exponent <= kLargestNormalExponent) [[likely]] {
      if (static_cast<int32_t>(bits) > limitKey) break;
      uint64_t sum =
          (static_cast<uint64_t>(SignificandOf(bits)) << kAlignment) + (stepAligned >> (exponent - stepExponent));
      uint32_t carry = static_cast<uint32_t>(sum >> 63);
      uint32_t shift = kAlignment + carry;
      uint64_t kept = sum >> shift;
      uint64_t rounded = kept + soft::RoundingIncrement(kept, sum << (64 - shift));
      uint32_t result = ((exponent - 1 + carry) << F::kFractionBits) + static_cast<uint32_t>(rounded);
      if (result >= F::kInfinity) [[unlikely]]
        throw RunTimeError(FaultError(kOverflowFault));  // the sum is too large for a Single
      counter = result;
    } else if (!CountOnePass<E>(counter, limitValue, stepValue)) {
      break;
    }
  }
  return Single{counter};
}

}  // namespace

// The loop has internal linkage and is inlined here, which lets the compiler
// keep the binade's pass in one straight run of instructions.
Single SoftEngine::CountedLoop(Single first, Single limit, Single step) {
  return CountedLoopOnFields(first, limit, step);
}

}  // namespace mirquand
