// Runs a generic operation on the engine chosen for the run.
#pragma once

#include "numeric/engine_soft.h"
#if MIRQUAND_HAVE_X87
#include "numeric/engine_x87.h"
#endif

namespace mirquand {

namespace detail {
extern NumericEngine activeEngine;
}

template <class F>
inline decltype(auto) OnEngine(F&& operation) {
#if MIRQUAND_HAVE_X87
  if (detail::activeEngine == NumericEngine::X87) return operation(X87Engine{});
#endif
  return operation(SoftEngine{});
}

// Delivers an engine result, or raises the run-time error of an unmasked
// fault that the operation set (clearing the flags first).
template <ArithmeticEngine E>
inline void RaiseOnFault() {
  unsigned faults = E::Faults();
  if (faults & kUnmaskedFaults) [[unlikely]] {
    E::ClearFaults();
    throw RunTimeError(FaultError(faults));
  }
}

template <ArithmeticEngine E>
inline Extended Checked(typename E::Value result) {
  E::Settle(result);
  RaiseOnFault<E>();
  return E::Store(result);
}

}  // namespace mirquand
