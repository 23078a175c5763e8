// The software engine's one explicit context: the settings in force, in the
// layout of the x87 control word, and the sticky fault flags, in the layout
// of its status word.
#pragma once

#include <cstdint>

#include "../numeric.h"

namespace mirquand::soft {

struct Context {
  uint16_t controlWord = NumericControl;
  unsigned faults = 0;
};
inline Context context;

inline void Raise(unsigned fault) { context.faults |= fault; }

}  // namespace mirquand::soft
