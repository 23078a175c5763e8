// Comparison of the software engine: exact, the two zeros equal; a NaN
// operand, quiet or signalling, makes the comparison unordered and invalid,
// as the x87's ordered compare does.
#pragma once

#include "numeric/engine_soft.h"

namespace mirquand {

inline Ordering SoftEngine::Compare(Value a, Value b) {
  using namespace soft;
  if (IsNaN(a) || IsNaN(b)) [[unlikely]] {
    Raise(kInvalidFault);
    return Ordering::Unordered;
  }
  // In the canonical encodings the magnitude orders as exponent, then significand.
  Wide magnitudeA = (static_cast<Wide>(ExponentOf(a)) << 64) | a.significand;
  Wide magnitudeB = (static_cast<Wide>(ExponentOf(b)) << 64) | b.significand;
  bool negative = SignOf(a) != 0;
  if (SignOf(a) != SignOf(b)) {
    if ((magnitudeA | magnitudeB) == 0) return Ordering::Equal;  // +0 and -0
    return negative ? Ordering::Less : Ordering::Greater;
  }
  if (magnitudeA == magnitudeB) return Ordering::Equal;
  return (magnitudeA < magnitudeB) != negative ? Ordering::Less : Ordering::Greater;
}

}  // namespace mirquand
