// Rounding at the ends of the Extended range: overflow to infinity (the
// masked response under round to nearest) and gradual underflow, where the
// value is first denormalised to the fixed exponent of the subnormals and only
// then rounded, so that it is rounded once.
#include "soft_round_pack.h"

namespace mirquand::soft {

Extended RoundPackOutOfRange(uint16_t sign, int32_t exponent, uint64_t high, uint64_t low) {
  if (exponent >= static_cast<int32_t>(kMaxExponent)) {
    Raise(kOverflowFault);
    return Infinity(sign);
  }
  // Subnormal: exponent 1 with the leading bit moved down; the encoding keeps
  // exponent 0 unless rounding carries the value back up to the smallest normal.
  Wide value = ShiftRightJamming({high, low}, static_cast<uint32_t>(1 - exponent));
  high = value.high;
  low = value.low;
  high += RoundingIncrement(high, low);
  return {high, static_cast<uint16_t>(sign | (high >> 63))};
}

}  // namespace mirquand::soft
