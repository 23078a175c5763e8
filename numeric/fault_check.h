// The run-time error of an unmasked fault that an engine operation set.
#pragma once

#include "engine.h"

namespace mirquand {

// Raises the run-time error of an unmasked fault in the engine's sticky
// flags, clearing the flags first; returns when there is none.
template <ArithmeticEngine E>
inline void RaiseOnFault() {
  unsigned faults = E::Faults();
  if (faults & kUnmaskedFaults) [[unlikely]] {
    E::ClearFaults();
    throw RunTimeError(FaultError(faults));
  }
}

// Delivers an engine result as an Extended, or raises the run-time error of
// an unmasked fault that its computation set.
template <ArithmeticEngine E>
inline Extended StoreChecked(typename E::Value result) {
  E::Settle(result);
  RaiseOnFault<E>();
  return E::Store(result);
}

}  // namespace mirquand
