// Addition and subtraction of the software engine: the exact sum rounded once
// to 64 bits, nearest even.
//
// Method: the operand of smaller magnitude is shifted right to the exponent of
// the larger into two words (64 guard bits, anything further folded into a
// sticky bit); like signs add, with at most one carry to fold back; unlike
// signs subtract, and cancellation is normalised away, down to the subnormal
// range, where the difference is always exact.
#pragma once

#include <algorithm>

#include "engine_soft.h"

namespace mirquand::soft {

// Finite operands as unpacked fields; `exponent` is at least 1 (a subnormal
// or zero counts with exponent 1), and the larger magnitude is normal.
struct AddOperand {
  uint64_t significand;
  int32_t exponent;
  uint16_t sign;
};

[[gnu::noinline]] inline Extended AddFinite(AddOperand a, AddOperand b) {
  // Larger magnitude first. Either order, like either pair of signs, is as
  // likely, so operands and results are selected by masks, not branched on.
  uint64_t swap = uint64_t{0} - static_cast<uint64_t>(MagnitudeBelow(static_cast<uint32_t>(a.exponent), a.significand,
                                                                     static_cast<uint32_t>(b.exponent), b.significand));
  uint64_t flip = (a.significand ^ b.significand) & swap;
  uint64_t big = a.significand ^ flip, small = b.significand ^ flip;
  int32_t exponentFlip = (a.exponent ^ b.exponent) & static_cast<int32_t>(swap);
  int32_t exponent = a.exponent ^ exponentFlip;
  uint32_t distance = static_cast<uint32_t>(exponent - (b.exponent ^ exponentFlip));
  uint16_t sign = a.sign ^ ((a.sign ^ b.sign) & static_cast<uint16_t>(swap));
  bool subtract = a.sign != b.sign;

  // high:low is the smaller significand aligned to the larger's exponent.
  uint64_t high, low;
  if (distance < 64) [[likely]] {
    high = small >> distance;
    low = (small << (63 - distance)) << 1;
  } else {
    Wide aligned = ShiftRightJamming({small, 0}, distance);
    high = aligned.high;
    low = aligned.low;
  }

  // The sum: at most one carry out, folded back with the lost bit as sticky.
  uint64_t sum;
  uint64_t carry = __builtin_add_overflow(big, high, &sum);
  uint64_t sumLow = (low >> carry) | (low & carry) | ((sum & carry) << 63);
  sum = (sum >> carry) | (carry << 63);

  // The difference big:0 - high:low, its leading zeros shifted out but not
  // below the subnormals' exponent.
  uint64_t differenceLow = uint64_t{0} - low;
  uint64_t difference = big - high - (low != 0);
  if (difference == 0 && subtract) [[unlikely]] {
    // The whole high word cancels: operands at most one exponent apart, whose
    // difference is exact (at most bit 63 of the low word).
    if (differenceLow == 0) return Zero(0);  // x - x is +0 when rounding to nearest
    int shift = std::min(64 + std::countl_zero(differenceLow), exponent - 1);
    uint64_t result = HighWordShiftedLeft(differenceLow, static_cast<uint32_t>(shift));
    return {result, static_cast<uint16_t>(sign | (result >> 63 ? exponent - shift : 0))};
  }
  int shift = std::min(std::countl_zero(difference | 1), exponent - 1);
  uint64_t differenceHigh = (difference << shift) | ((differenceLow >> 1) >> (63 - shift));
  differenceLow <<= shift;

  uint64_t keep = uint64_t{0} - static_cast<uint64_t>(subtract);
  uint64_t resultHigh = (differenceHigh & keep) | (sum & ~keep);
  uint64_t resultLow = (differenceLow & keep) | (sumLow & ~keep);
  exponent = subtract ? exponent - shift : exponent + static_cast<int32_t>(carry);
  if (!(resultHigh >> 63)) [[unlikely]]
    return {resultHigh, sign};  // a subnormal difference, which is exact
  return RoundPack(sign, exponent, resultHigh, resultLow);
}

// Infinities, NaNs, zeros, subnormals and the non-canonical encodings.
[[gnu::noinline]] inline Extended AddSpecial(Extended a, Extended b, uint16_t flip) {
  if (IsUnsupported(a) || IsUnsupported(b)) return Invalid();
  a = AsRead(a);
  b = AsRead(b);
  if (IsNaN(a) || IsNaN(b)) return PropagateNaN(a, b);
  uint16_t signA = SignOf(a);
  uint16_t signB = SignOf(b) ^ flip;
  if (IsInfinite(a)) return IsInfinite(b) && signA != signB ? Invalid() : a;  // inf - inf is invalid
  if (IsInfinite(b)) return Infinity(signB);
  if (ExponentOf(a) == 0 && ExponentOf(b) == 0) {
    // Both zero or subnormal: the sum is exact in 64 bits and may reach the
    // smallest normal (exponent 1, leading bit set).
    uint64_t x = a.significand, y = b.significand;
    if (signA == signB) {
      uint64_t sum = x + y;
      return {sum, static_cast<uint16_t>(signA | (sum >> 63))};
    }
    if (x == y) return Zero(0);
    return x > y ? Extended{x - y, signA} : Extended{y - x, signB};
  }
  return AddFinite({a.significand, std::max<int32_t>(ExponentOf(a), 1), signA},
                   {b.significand, std::max<int32_t>(ExponentOf(b), 1), signB});
}

// a + (b with its sign flipped by `flip`).
//
// Two normal operands less than 64 exponents apart whose result is normal
// take one straight path: the larger magnitude with its leading bit at bit 126
// of a wide word and the smaller aligned below it lose nothing, so their sum
// or difference is exact; one count of leading zeros brings the leading bit to
// bit 127 and the one rounding follows. Everything else goes to AddFinite.
inline Extended AddSigned(Extended a, Extended b, uint16_t flip) {
  if (!BothNormal(a, b)) [[unlikely]]
    return AddSpecial(a, b, flip);
  uint16_t signExponentB = b.signExponent ^ flip;
  uint32_t exponentA = ExponentOf(a), exponentB = signExponentB & kExponentMask;
  // Larger magnitude first, selected by masks: either order is as likely.
  uint64_t swap =
      uint64_t{0} - static_cast<uint64_t>(MagnitudeBelow(exponentA, a.significand, exponentB, b.significand));
  uint64_t flipSignificand = (a.significand ^ b.significand) & swap;
  uint64_t big = a.significand ^ flipSignificand, small = b.significand ^ flipSignificand;
  uint32_t flipExponent = (a.signExponent ^ signExponentB) & static_cast<uint32_t>(swap);
  uint32_t signExponent = a.signExponent ^ flipExponent;
  uint32_t exponent = signExponent & kExponentMask;
  uint32_t distance = exponent - ((signExponentB ^ flipExponent) & kExponentMask);
  uint16_t sign = signExponent & kSignBit;
  if (distance >= 64) [[unlikely]]
    return AddFinite({a.significand, static_cast<int32_t>(exponentA), SignOf(a)},
                     {b.significand, static_cast<int32_t>(exponentB), SignOf({0, signExponentB})});
  // big x 2^63 plus or minus small x 2^(63 - distance), in two words each;
  // the subtrahend is negated in two's complement.
  uint64_t negate = uint64_t{0} - ((a.signExponent ^ signExponentB) >> 15 & 1);
  uint64_t alignedHigh = ((small >> distance) >> 1) ^ negate;
  uint64_t alignedLow = (small << (63 - distance)) ^ negate;
  uint64_t low = (big << 63) + alignedLow;
  uint64_t carry = low < alignedLow;
  low -= negate;  // the +1 of the negation
  carry += low < (negate & 1);
  uint64_t high = (big >> 1) + alignedHigh + carry;
  int shift = std::countl_zero(high | 1);  // 0 on a carry, 1 for a plain sum
  if (high == 0 || static_cast<int32_t>(exponent) <= shift) [[unlikely]]
    return AddFinite({a.significand, static_cast<int32_t>(exponentA), SignOf(a)},
                     {b.significand, static_cast<int32_t>(exponentB), SignOf({0, signExponentB})});
  high = (high << shift) | ((low >> 1) >> (63 - shift));
  low <<= shift;
  return RoundPack(sign, static_cast<int32_t>(exponent) + 1 - shift, high, low);
}

}  // namespace mirquand::soft

namespace mirquand {

inline SoftEngine::Value SoftEngine::Add(Value a, Value b) { return soft::AddSigned(a, b, 0); }
inline SoftEngine::Value SoftEngine::Subtract(Value a, Value b) { return soft::AddSigned(a, b, kSignBit); }

}  // namespace mirquand
