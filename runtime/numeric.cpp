// The checked operations of the numeric model, each run on the engine chosen
// for the run.
#include "runtime/numeric.h"

#include "runtime/engine_dispatch.h"

namespace mirquand {

namespace detail {
NumericEngine activeEngine = MIRQUAND_HAVE_X87 ? NumericEngine::X87 : NumericEngine::Software;
}

// The order of the tests decides when several faults are set: invalid together with zero-divide
// gives kOverflow, not kDivisionByZero. Invalid shares its code with overflow, and 0 means that
// none of the three is set.
uint8_t FaultError(unsigned faults) {
  if (faults & kInvalidFault) return kOverflow;
  if (faults & kZeroDivideFault) return kDivisionByZero;
  if (faults & kOverflowFault) return kOverflow;
  return 0;
}

bool HaveX87() { return MIRQUAND_HAVE_X87; }

void SelectNumericEngine(bool useCoprocessor) {
  // A request for the coprocessor in a build without x87 support falls back to software silently;
  // ActiveNumericEngine tells which engine was taken.
  detail::activeEngine = useCoprocessor && HaveX87() ? NumericEngine::X87 : NumericEngine::Software;
}

NumericEngine ActiveNumericEngine() { return detail::activeEngine; }

void InitNumerics() {
  // Resets only the engine active at this moment, so the selection has to come first.
  OnEngine([]<class E>(E) { E::Reset(); });
}

Extended Widen(Single value) {
  return OnEngine([&]<class E>(E) { return Checked<E>(E::FromSingle(value)); });
}

Extended Widen(double value) {
  return OnEngine([&]<class E>(E) { return Checked<E>(E::FromDouble(value)); });
}

Extended FromInteger(int32_t value) {
  // No fault check is needed: every 32-bit integer fits a 64-bit significand exactly.
  return OnEngine([&]<class E>(E) { return E::Store(E::FromInteger(value)); });
}

Single RoundToSingle(Extended value) {
  return OnEngine([&]<class E>(E) {
    Single s = E::ToSingle(E::Load(value));
    // The check follows the conversion because the rounding itself can fault, as when an Extended
    // is too large for a Single.
    RaiseOnFault<E>();
    return s;
  });
}

double RoundToDouble(Extended value) {
  return OnEngine([&]<class E>(E) {
    double d = E::ToDouble(E::Load(value));
    RaiseOnFault<E>();
    return d;
  });
}

int32_t RoundToInteger(Extended value) {
  return OnEngine([&]<class E>(E) {
    int32_t i = E::ToInteger(E::Load(value));
    RaiseOnFault<E>();
    return i;
  });
}

Extended Add(Extended a, Extended b) {
  return OnEngine([&]<class E>(E) { return Checked<E>(E::Add(E::Load(a), E::Load(b))); });
}

Extended Subtract(Extended a, Extended b) {
  return OnEngine([&]<class E>(E) { return Checked<E>(E::Sub(E::Load(a), E::Load(b))); });
}

Extended Multiply(Extended a, Extended b) {
  return OnEngine([&]<class E>(E) { return Checked<E>(E::Mul(E::Load(a), E::Load(b))); });
}

Extended Divide(Extended a, Extended b) {
  return OnEngine([&]<class E>(E) { return Checked<E>(E::Div(E::Load(a), E::Load(b))); });
}

// Flips the sign bit without an engine, so it cannot fault; +0 becomes -0.
Extended Negate(Extended a) { return {a.significand, static_cast<uint16_t>(a.signExponent ^ 0x8000)}; }

Ordering Compare(Extended a, Extended b) {
  return OnEngine([&]<class E>(E) {
    Ordering order = E::Compare(E::Load(a), E::Load(b));
    RaiseOnFault<E>();
    return order;
  });
}

bool GreaterOrEqual(Extended a, Extended b) {
  Ordering order = Compare(a, b);
  // Names both accepted outcomes instead of excluding Less, so an unordered result counts as
  // false.
  return order == Ordering::Greater || order == Ordering::Equal;
}

bool LessOrEqual(Extended a, Extended b) {
  Ordering order = Compare(a, b);
  return order == Ordering::Less || order == Ordering::Equal;
}

bool Greater(Extended a, Extended b) { return Compare(a, b) == Ordering::Greater; }

namespace {

// The counter lives in memory, as the program's variable does, and every
// pass goes through the engine's operations, which the compiler cannot see
// through: no pass can be folded away.
template <ArithmeticEngine E>
Single CountOn(Single first, Single limit, Single step) {
  volatile uint32_t counter = first.bits;
  const typename E::Value limitValue = E::FromSingle(limit);
  const typename E::Value stepValue = E::FromSingle(step);
  for (;;) {
    typename E::Value count = E::FromSingle(Single{counter});
    Ordering order = E::Compare(count, limitValue);
    if (order != Ordering::Less && order != Ordering::Equal) break;
    // Storing the bits rounds the count to Single on each pass, so no extra precision carries
    // over.
    counter = E::ToSingle(E::Add(count, stepValue)).bits;
  }
  // One check after the loop is enough because faults are sticky.
  RaiseOnFault<E>();
  return Single{counter};
}

}  // namespace

Single CountedLoop(Single first, Single limit, Single step) {
  return OnEngine([&]<class E>(E) { return CountOn<E>(first, limit, step); });
}

}  // namespace mirquand
