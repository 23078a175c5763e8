// Scaling of the software engine by a power of two: value x 2^n, exact unless
// it overflows (infinity) or falls below the normals, where it is rounded
// once, nearest even, after denormalising.
#include <algorithm>

#include "engine_soft.h"

namespace mirquand {

SoftEngine::Value SoftEngine::Scale(Value v, int32_t n) {
  using namespace soft;
  if (IsUnsupported(v)) return Invalid();
  if (IsNaN(v)) return QuietNaN(v);
  if (IsInfinite(v) || IsZero(v)) return v;
  Unpacked u = Normalise(v);
  // Far beyond either end the outcome no longer changes; the clamp keeps the
  // exponent arithmetic within 32 bits.
  int64_t exponent = std::clamp<int64_t>(int64_t{u.exponent} + n, -(int64_t{1} << 20), int64_t{1} << 20);
  return RoundPack(SignOf(v), static_cast<int32_t>(exponent), u.significand, 0);
}

}  // namespace mirquand
