// The counted loop pass by pass, on any engine: the form every engine falls
// back on where its own fast loop does not apply.
#pragma once

#include <cstdint>

#include "engine.h"
#include "fault_check.h"

namespace mirquand {

// One pass as the model runs it: widen the counter, compare it with the
// limit, add the step in Extended, round to Single and store. The counter
// lives in memory, as the program's variable does, and every operation goes
// through an engine that the compiler cannot see through, so no pass can be
// folded away. A fault raises its error in the pass that makes it. Returns
// false once the counter is above the limit.
template <ArithmeticEngine E>
bool CountOnePass(volatile uint32_t& counter, typename E::Value limit, typename E::Value step) {
  typename E::Value count = E::FromSingle(Single{counter});
  Ordering order = E::Compare(count, limit);
  RaiseOnFault<E>();
  if (order != Ordering::Less && order != Ordering::Equal) return false;
  typename E::Value sum = E::Add(count, step);
  E::Settle(sum);
  RaiseOnFault<E>();
  counter = E::ToSingle(sum).bits;
  RaiseOnFault<E>();
  return true;
}

template <ArithmeticEngine E>
Single CountedLoopPassByPass(Single first, Single limit, Single step) {
  volatile uint32_t counter = first.bits;
  const typename E::Value limitValue = E::FromSingle(limit);
  const typename E::Value stepValue = E::FromSingle(step);
  RaiseOnFault<E>();
  while (CountOnePass<E>(counter, limitValue, stepValue)) {
  }
  return Single{counter};
}

}  // namespace mirquand
