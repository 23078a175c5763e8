// The software engine's NaN rules, as the x87 follows them: the default NaN
// for an invalid operation, and which NaN operand comes out of an operation.
#pragma once

#include "../control_word.h"
#include "soft_context.h"
#include "soft_operand_classes.h"

namespace mirquand::soft {

inline Extended Invalid() {
  Raise(kInvalidFault);
  return kIndefinite;
}

// A NaN operand comes out quietened; a signalling one is an invalid operation.
inline Extended QuietNaN(Extended x) {
  if (!(x.significand & kQuietBit)) Raise(kInvalidFault);
  return {x.significand | kQuietBit, x.signExponent};
}

// The x87's choice when an operation meets NaNs: of two NaNs the one with the
// larger significand (the positive one on a tie), quietened; a signalling NaN
// among the operands is an invalid operation whichever NaN comes out.
inline Extended PropagateNaN(Extended a, Extended b) {
  if (IsSignalling(a) || IsSignalling(b)) Raise(kInvalidFault);
  Extended pick;
  if (!IsNaN(b)) {
    pick = a;
  } else if (!IsNaN(a)) {
    pick = b;
  } else if (a.significand != b.significand) {
    pick = a.significand > b.significand ? a : b;
  } else {
    pick = {a.significand, static_cast<uint16_t>(a.signExponent & b.signExponent)};
  }
  return {pick.significand | kQuietBit, pick.signExponent};
}

}  // namespace mirquand::soft
