// The run-time error an operation raises, for tests of every layer.
#pragma once

#include <cstdint>

#include "numeric/numeric.h"

namespace mirquand {

// The code of the RunTimeError that operation raises; 0 when it raises none.
template <class Operation>
uint8_t ErrorOf(Operation&& operation) {
  try {
    operation();
  } catch (const RunTimeError& error) {
    return error.code();
  }
  return 0;
}

}  // namespace mirquand
