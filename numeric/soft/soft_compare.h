// Comparison of the software engine: exact, the two zeros equal; a NaN
// operand, quiet or signalling, or an unsupported encoding makes the
// comparison unordered and invalid, as the x87's ordered compare does; a
// pseudo-denormal compares as the value it is read as.
#pragma once

#include "engine_soft.h"

namespace mirquand::soft {

// In the canonical encodings the magnitude orders as exponent, then significand.
inline Ordering CompareCanonical(Extended a, Extended b) {
  const uint32_t exponentA = ExponentOf(a), exponentB = ExponentOf(b);
  bool negative = SignOf(a) != 0;
  if (SignOf(a) != SignOf(b)) {
    if ((exponentA | exponentB | a.significand | b.significand) == 0) return Ordering::Equal;  // +0 and -0
    return negative ? Ordering::Less : Ordering::Greater;
  }
  if (exponentA == exponentB && a.significand == b.significand) return Ordering::Equal;
  return MagnitudeBelow(exponentA, a.significand, exponentB, b.significand) != negative ? Ordering::Less
                                                                                        : Ordering::Greater;
}

// Zeros, subnormals, infinities, NaNs and the non-canonical encodings.
[[gnu::noinline]] inline Ordering CompareSpecial(Extended a, Extended b) {
  if (IsUnsupported(a) || IsUnsupported(b) || IsNaN(a) || IsNaN(b)) {
    Raise(kInvalidFault);
    return Ordering::Unordered;
  }
  return CompareCanonical(AsRead(a), AsRead(b));
}

}  // namespace mirquand::soft

namespace mirquand {

inline Ordering SoftEngine::Compare(Value a, Value b) {
  using namespace soft;
  if (!BothNormal(a, b)) [[unlikely]]
    return CompareSpecial(a, b);
  return CompareCanonical(a, b);
}

}  // namespace mirquand
