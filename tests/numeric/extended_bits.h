// Extended values written by their bits for the numeric tests, and printed
// the same way when a test fails. The fields are spelled out here rather than
// taken from the code under test, so that an expected value stays independent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "numeric/numeric.h"

namespace mirquand::test {

inline constexpr int32_t kBias = 16383;
inline constexpr uint64_t kLead = 0x8000000000000000;   // the explicit integer bit
inline constexpr uint64_t kQuiet = 0x4000000000000000;  // a quiet NaN's bit

// sign * significand/2^63 * 2^(exponent - 16383), the sign/exponent word written out.
constexpr Extended Bits(uint16_t signExponent, uint64_t significand) { return {significand, signExponent}; }

// x with its sign bit flipped.
constexpr Extended Negated(Extended x) { return Bits(static_cast<uint16_t>(x.signExponent ^ 0x8000), x.significand); }

// "SSSS:MMMMMMMMMMMMMMMM": the sign/exponent word, then the significand.
inline std::string Hex(Extended x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016llX", x.signExponent, static_cast<unsigned long long>(x.significand));
  return text;
}

}  // namespace mirquand::test
