// Sine, Cosine and Power of the numeric model, run on the engine chosen for
// the run (elementary.h has the method, the constants and the bounds).
#include "numeric/elementary.h"

#include "numeric/engine_dispatch.h"
#include "numeric/numeric.h"

namespace mirquand {

namespace {

Extended Deliver(ElementaryResult result) {
  if (result.error != 0) throw RunTimeError(result.error);
  return result.value;
}

}  // namespace

Extended Sine(Extended x) {
  return OnEngine([&]<class E>(E) { return Deliver(SineOn<E>(x)); });
}

Extended Cosine(Extended x) {
  return OnEngine([&]<class E>(E) { return Deliver(CosineOn<E>(x)); });
}

Extended Power(Extended base, Extended exponent) {
  return OnEngine([&]<class E>(E) { return Deliver(PowerOn<E>(base, exponent)); });
}

}  // namespace mirquand
