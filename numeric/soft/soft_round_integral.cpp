// Rounding of the software engine to an integral value, nearest even, kept in
// the Extended format. The sign survives a result of zero (-0.3 gives -0, and
// so does a negative pseudo-denormal).
#include <bit>

#include "engine_soft.h"

namespace mirquand {

SoftEngine::Value SoftEngine::RoundToIntegral(Value v) {
  using namespace soft;
  if (IsUnsupported(v)) return Invalid();
  if (IsNaN(v)) return QuietNaN(v);
  int32_t exponent = static_cast<int32_t>(ExponentOf(v)) - kExponentBias;
  if (exponent >= 63) return v;                           // infinities and every value from 2^63 up are integral
  if (exponent < -1) return Zero(SignOf(v));              // below one half: zeros and subnormals among them
  uint32_t shift = static_cast<uint32_t>(63 - exponent);  // the fraction bits, 1 to 64
  uint64_t kept = shift == 64 ? 0 : v.significand >> shift;
  uint64_t rest = shift == 64 ? v.significand : v.significand << (64 - shift);
  uint64_t integer = kept + RoundingIncrement(kept, rest);
  if (integer == 0) return Zero(SignOf(v));
  int leading = std::countl_zero(integer);
  return {integer << leading, static_cast<uint16_t>(SignOf(v) | (kExponentBias + 63 - leading))};
}

}  // namespace mirquand
