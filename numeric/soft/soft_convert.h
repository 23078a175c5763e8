// Conversions of the software engine between Extended and the Single and
// double storage formats and 32-bit integers. Widening is exact; narrowing
// rounds once, nearest even, with gradual underflow into the narrow format's
// subnormals and overflow to infinity.
//
// A NaN keeps its sign and the top of its significand (the x87 truncates the
// payload when it narrows and pads it with zeros when it widens); it comes
// out quietened, and a signalling one is an invalid operation both ways.
#pragma once

#include "../format_fields.h"
#include "engine_soft.h"

namespace mirquand::soft {

template <class F>
[[gnu::noinline]] inline Extended WidenSpecial(uint64_t bits) {
  uint16_t sign = (bits & F::kSign) ? kSignBit : 0;
  uint32_t exponent = static_cast<uint32_t>(bits >> F::kFractionBits) & F::kMaxExponent;
  uint64_t fraction = bits & F::kFractionMask;
  if (exponent == F::kMaxExponent) {
    if (fraction == 0) return Infinity(sign);
    return QuietNaN({kIntegerBit | (fraction << F::kDrop), static_cast<uint16_t>(sign | kMaxExponent)});
  }
  if (fraction == 0) return Zero(sign);
  // Subnormal: normalised, since every value of the format is normal in Extended.
  int shift = std::countl_zero(fraction);
  int32_t biased = 1 - F::kBias - F::kFractionBits - shift + 63 + kExponentBias;
  return {fraction << shift, static_cast<uint16_t>(sign | biased)};
}

template <class F>
inline Extended Widen(uint64_t bits) {
  uint32_t exponent = static_cast<uint32_t>(bits >> F::kFractionBits) & F::kMaxExponent;
  if (exponent - 1 >= F::kMaxExponent - 1) [[unlikely]]
    return WidenSpecial<F>(bits);
  uint16_t sign = (bits & F::kSign) ? kSignBit : 0;
  uint64_t significand = kIntegerBit | ((bits & F::kFractionMask) << F::kDrop);
  return {significand, static_cast<uint16_t>(sign | (exponent - F::kBias + kExponentBias))};
}

// An unsupported encoding: the invalid operation's default NaN, narrowed.
template <class F>
[[gnu::noinline, gnu::cold]] inline uint64_t NarrowUnsupported() {
  Raise(kInvalidFault);
  return (SignOf(kIndefinite) ? F::kSign : 0) | F::kInfinity |
         ((kIndefinite.significand >> F::kDrop) & F::kFractionMask);
}

template <class F>
[[gnu::noinline]] inline uint64_t NarrowSpecial(Extended x) {
  if (IsUnsupported(x)) return NarrowUnsupported<F>();
  uint64_t sign = SignOf(x) ? F::kSign : 0;
  if (IsNaN(x)) return sign | F::kInfinity | ((QuietNaN(x).significand >> F::kDrop) & F::kFractionMask);
  if (IsInfinite(x)) return sign | F::kInfinity;
  int32_t exponent = static_cast<int32_t>(ExponentOf(x)) - kExponentBias + F::kBias;
  if (exponent >= static_cast<int32_t>(F::kMaxExponent)) {
    Raise(kOverflowFault);
    return sign | F::kInfinity;
  }
  // Below the format's normals (zeros and Extended subnormals among them):
  // denormalised to its exponent 1, then rounded; a carry gives its smallest normal.
  uint32_t shift = static_cast<uint32_t>(F::kDrop + 1 - exponent);
  Wide value = ShiftRightJamming({x.significand, 0}, shift);
  return sign | (value.high + RoundingIncrement(value.high, value.low));
}

template <class F>
inline uint64_t Narrow(Extended x) {
  int32_t exponent = static_cast<int32_t>(ExponentOf(x)) - kExponentBias + F::kBias;
  // Normal in the narrow format; ExponentOf 0 and 0x7FFF are far outside it.
  if (static_cast<uint32_t>(exponent - 1) >= F::kMaxExponent - 1) [[unlikely]]
    return NarrowSpecial<F>(x);
  if (!HasIntegerBit(x)) [[unlikely]]
    return NarrowUnsupported<F>();
  uint64_t sign = SignOf(x) ? F::kSign : 0;
  uint64_t kept = x.significand >> F::kDrop;
  uint64_t rest = x.significand << (F::kFractionBits + 1);
  // The leading bit of `kept` adds one to the exponent field, hence exponent - 1;
  // a rounding carry moves on into the exponent and may reach infinity.
  uint64_t bits = (static_cast<uint64_t>(exponent - 1) << F::kFractionBits) + kept + RoundingIncrement(kept, rest);
  if (bits >= F::kInfinity) [[unlikely]] {
    Raise(kOverflowFault);
    bits = F::kInfinity;
  }
  return sign | bits;
}

inline constexpr int32_t kIndefiniteInteger = INT32_MIN;

// An unsupported encoding with an exponent from one half to below 2^32.
[[gnu::noinline, gnu::cold]] inline int32_t IntegerOfUnsupported() {
  Raise(kInvalidFault);
  return kIndefiniteInteger;
}

// Below one half, from 2^32 up, a NaN, an infinity or an unsupported encoding.
[[gnu::noinline]] inline int32_t NarrowToIntegerSpecial(Extended x) {
  // Zeros, subnormals, pseudo-denormals and normals below one half round to 0.
  const bool belowHalf = static_cast<int32_t>(ExponentOf(x)) < kExponentBias - 1;
  if (belowHalf && !IsUnsupported(x)) return 0;
  Raise(kInvalidFault);
  return kIndefiniteInteger;
}

// Nearest even integer; beyond the 32-bit range, a NaN, an infinity or an
// unsupported encoding: invalid, and the x87's "integer indefinite" 0x80000000.
inline int32_t NarrowToInteger(Extended x) {
  int32_t exponent = static_cast<int32_t>(ExponentOf(x)) - kExponentBias;
  // Normal, from one half to below 2^32.
  if (static_cast<uint32_t>(exponent + 1) > 32) [[unlikely]]
    return NarrowToIntegerSpecial(x);
  if (!HasIntegerBit(x)) [[unlikely]]
    return IntegerOfUnsupported();
  uint32_t shift = static_cast<uint32_t>(63 - exponent);  // 32 to 64
  uint64_t kept = shift == 64 ? 0 : x.significand >> shift;
  uint64_t rest = shift == 64 ? x.significand : x.significand << (64 - shift);
  uint64_t magnitude = kept + RoundingIncrement(kept, rest);
  if (magnitude > (SignOf(x) ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) {
    Raise(kInvalidFault);
    return kIndefiniteInteger;
  }
  return SignOf(x) ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

}  // namespace mirquand::soft

namespace mirquand {

inline SoftEngine::Value SoftEngine::FromSingle(Single s) { return soft::Widen<SingleFormat>(s.bits); }

inline SoftEngine::Value SoftEngine::FromDouble(double d) {
  return soft::Widen<DoubleFormat>(std::bit_cast<uint64_t>(d));
}

inline SoftEngine::Value SoftEngine::FromInteger(int32_t i) {
  if (i == 0) return {0, 0};
  uint64_t magnitude = i < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(i)) : static_cast<uint64_t>(i);
  int shift = std::countl_zero(magnitude);
  uint16_t sign = i < 0 ? kSignBit : 0;
  return {magnitude << shift, static_cast<uint16_t>(sign | (kExponentBias + 63 - shift))};
}

inline Single SoftEngine::ToSingle(Value v) { return Single{static_cast<uint32_t>(soft::Narrow<SingleFormat>(v))}; }

inline double SoftEngine::ToDouble(Value v) { return std::bit_cast<double>(soft::Narrow<DoubleFormat>(v)); }

inline int32_t SoftEngine::ToInteger(Value v) { return soft::NarrowToInteger(v); }

}  // namespace mirquand
