// Single values written as floats and read back as floats by their bits, for
// the tests that state a Single's expected value as a float.
#pragma once

#include <cstring>

#include "numeric/numeric.h"

namespace mirquand::test {

inline Single SingleOf(float value) {
  Single s;
  std::memcpy(&s.bits, &value, 4);
  return s;
}

inline float FloatOf(Single s) {
  float value;
  std::memcpy(&value, &s.bits, 4);
  return value;
}

}  // namespace mirquand::test
