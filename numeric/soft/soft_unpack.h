// A finite non-zero operand of the software engine unpacked for the core
// arithmetic: significand and exponent with the leading bit at bit 63, the
// exponent of a subnormal going below 1.
#pragma once

#include <bit>
#include <cstdint>

#include "../format_fields.h"

namespace mirquand::soft {

struct Unpacked {
  uint64_t significand;
  int32_t exponent;
};

inline Unpacked Normalise(Extended x) {
  int32_t exponent = static_cast<int32_t>(ExponentOf(x));
  if (exponent == 0) {
    int shift = std::countl_zero(x.significand);
    return {x.significand << shift, 1 - shift};
  }
  return {x.significand, exponent};
}

}  // namespace mirquand::soft
