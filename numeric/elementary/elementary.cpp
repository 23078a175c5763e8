// Sine, Cosine and Power of the numeric model, run on the engine chosen for
// the run (sine_cosine.h and power.h have the method and the bounds).
#include "elementary.h"

#include "../numeric.h"
#include "built_engines.h"

namespace mirquand {

namespace {

Extended Deliver(ElementaryResult result) {
  if (result.error != 0) throw RunTimeError(result.error);
  return result.value;
}

}  // namespace

Extended Sine(Extended x) {
  return OnActiveEngine([&]<class E>(E) { return Deliver(SineOn<E>(x)); });
}

Extended Cosine(Extended x) {
  return OnActiveEngine([&]<class E>(E) { return Deliver(CosineOn<E>(x)); });
}

Extended Power(Extended base, Extended exponent) {
  return OnActiveEngine([&]<class E>(E) { return Deliver(PowerOn<E>(base, exponent)); });
}

}  // namespace mirquand
