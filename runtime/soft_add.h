// Addition and subtraction of the software engine: the exact sum rounded once
// to 64 bits, nearest even.
//
// Method: the operand of smaller magnitude is shifted right to the exponent of
// the larger inside a 128-bit word (64 guard bits, anything further folded
// into a sticky bit); like signs add, with at most one carry to fold back;
// unlike signs subtract, and cancellation is normalised away, down to the
// subnormal range, where the difference is always exact.
#pragma once

#include <algorithm>
#include <utility>

#include "runtime/engine_soft.h"

namespace mirquand::soft {

// Finite operands as unpacked fields; `exponent` is at least 1 (a subnormal
// or zero counts with exponent 1), and the larger magnitude is normal.
struct AddOperand {
  uint64_t significand;
  int32_t exponent;
  uint16_t sign;
};

inline Extended AddFinite(AddOperand a, AddOperand b) {
  if (a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand)) std::swap(a, b);
  uint32_t distance = static_cast<uint32_t>(a.exponent - b.exponent);

  // Align b to a's exponent.
  Wide big = static_cast<Wide>(a.significand) << 64;
  Wide small;
  if (distance <= 64) [[likely]] {
    small = (static_cast<Wide>(b.significand) << 64) >> distance;
  } else if (distance < 128) {
    small = (b.significand >> (distance - 64)) | ((b.significand << (128 - distance)) != 0);
  } else {
    small = b.significand != 0;
  }

  int32_t exponent = a.exponent;
  Wide sum;
  if (a.sign == b.sign) {
    sum = big + small;
    if (sum < big) {  // carry out: one bit more, the lost bit kept as sticky
      sum = (sum >> 1) | (sum & 1) | (static_cast<Wide>(1) << 127);
      ++exponent;
    }
  } else {
    sum = big - small;
    if (sum == 0) return Zero(0);  // x - x is +0 when rounding to nearest
    int leading = std::countl_zero(static_cast<uint64_t>(sum >> 64));
    if (leading == 64) leading += std::countl_zero(static_cast<uint64_t>(sum));
    int shift = std::min(leading, exponent - 1);
    sum <<= shift;
    exponent -= shift;
    if (!(sum >> 127)) return {static_cast<uint64_t>(sum >> 64), a.sign};  // subnormal, exact
  }
  return RoundPack(a.sign, exponent, static_cast<uint64_t>(sum >> 64), static_cast<uint64_t>(sum));
}

// Infinities, NaNs, zeros and subnormals.
[[gnu::noinline]] inline Extended AddSpecial(Extended a, Extended b, uint16_t flip) {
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
inline Extended AddSigned(Extended a, Extended b, uint16_t flip) {
  if (!IsNormal(a) || !IsNormal(b)) [[unlikely]]
    return AddSpecial(a, b, flip);
  return AddFinite({a.significand, static_cast<int32_t>(ExponentOf(a)), SignOf(a)},
                   {b.significand, static_cast<int32_t>(ExponentOf(b)), static_cast<uint16_t>(SignOf(b) ^ flip)});
}

}  // namespace mirquand::soft

namespace mirquand {

inline SoftEngine::Value SoftEngine::Add(Value a, Value b) { return soft::AddSigned(a, b, 0); }
inline SoftEngine::Value SoftEngine::Sub(Value a, Value b) { return soft::AddSigned(a, b, soft::kSignBit); }

}  // namespace mirquand
