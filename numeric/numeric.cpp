// The checked operations of the numeric model, each run on the engine chosen
// for the run (built_engines.h, the one of x87/ or no_x87/ that the build picks).
#include "numeric.h"

#include "built_engines.h"
#include "fault_check.h"
#include "format_fields.h"

namespace mirquand {

namespace detail {
// Holds a usable engine even before SelectNumericEngine runs: the x87 where it is built, otherwise
// the software engine.
NumericEngine activeEngine = kX87Built ? NumericEngine::X87 : NumericEngine::Software;
}

// The order of the tests decides when several bits are set: faults 0x05, invalid with zero divide,
// gives 6 and not 11. Masked bits alone give 0.
uint8_t FaultError(unsigned faults) {
  if (faults & kInvalidFault) return kOverflow;
  if (faults & kZeroDivideFault) return kDivisionByZero;
  if (faults & kOverflowFault) return kOverflow;
  return 0;
}

bool HaveX87() { return kX87Built; }

int32_t DivideIntegers(int32_t dividend, int32_t divisor) {
  // Both cases must be caught before the division, since C++ leaves their result undefined.
  if (divisor == 0 || (divisor == -1 && dividend == INT32_MIN)) throw RunTimeError(kDivisionByZero);
  return dividend / divisor;
}

void SelectNumericEngine(bool useCoprocessor) {
  // A request for the x87 in a build without it falls back to the software engine without an
  // error.
  detail::activeEngine = useCoprocessor && HaveX87() ? NumericEngine::X87 : NumericEngine::Software;
}

NumericEngine ActiveNumericEngine() { return detail::activeEngine; }

void InitNumerics() {
  // The engine object passed in serves only to carry its type E; the work is done by static
  // members.
  OnActiveEngine([]<class E>(E) { E::Reset(); });
}

Extended Widen(Single value) {
  return OnActiveEngine([&]<class E>(E) { return StoreChecked<E>(E::FromSingle(value)); });
}

Extended Widen(double value) {
  return OnActiveEngine([&]<class E>(E) { return StoreChecked<E>(E::FromDouble(value)); });
}

Extended FromInteger(int32_t value) {
  // No fault check is needed: a 64-bit significand holds every 32-bit integer exactly.
  return OnActiveEngine([&]<class E>(E) { return E::Store(E::FromInteger(value)); });
}

Single RoundToSingle(Extended value) {
  return OnActiveEngine([&]<class E>(E) {
    // The narrowing itself can fault, so the check follows it: 2^200 fits an Extended but
    // overflows a Single, which raises error 6.
    Single s = E::ToSingle(E::Load(value));
    RaiseOnFault<E>();
    return s;
  });
}

double RoundToDouble(Extended value) {
  return OnActiveEngine([&]<class E>(E) {
    double d = E::ToDouble(E::Load(value));
    RaiseOnFault<E>();
    return d;
  });
}

int32_t RoundToInteger(Extended value) {
  return OnActiveEngine([&]<class E>(E) {
    // Ties go to even, so 2.5 gives 2 and 3.5 gives 4.
    int32_t i = E::ToInteger(E::Load(value));
    RaiseOnFault<E>();
    return i;
  });
}

Extended Add(Extended a, Extended b) {
  return OnActiveEngine([&]<class E>(E) { return StoreChecked<E>(E::Add(E::Load(a), E::Load(b))); });
}

Extended Subtract(Extended a, Extended b) {
  return OnActiveEngine([&]<class E>(E) { return StoreChecked<E>(E::Subtract(E::Load(a), E::Load(b))); });
}

Extended Multiply(Extended a, Extended b) {
  return OnActiveEngine([&]<class E>(E) { return StoreChecked<E>(E::Multiply(E::Load(a), E::Load(b))); });
}

Extended Divide(Extended a, Extended b) {
  // 1/0 is a zero divide, error 11, while 0/0 is an invalid operation, error 6.
  return OnActiveEngine([&]<class E>(E) { return StoreChecked<E>(E::Divide(E::Load(a), E::Load(b))); });
}

Extended Negate(Extended a) { return {a.significand, static_cast<uint16_t>(a.signExponent ^ kSignBit)}; }

Ordering Compare(Extended a, Extended b) {
  return OnActiveEngine([&]<class E>(E) {
    Ordering order = E::Compare(E::Load(a), E::Load(b));
    // A NaN operand throws here, so the comparisons built on this one need no case for Unordered.
    RaiseOnFault<E>();
    return order;
  });
}

bool GreaterOrEqual(Extended a, Extended b) {
  Ordering order = Compare(a, b);
  return order == Ordering::Greater || order == Ordering::Equal;
}

bool LessOrEqual(Extended a, Extended b) {
  Ordering order = Compare(a, b);
  return order == Ordering::Less || order == Ordering::Equal;
}

bool Greater(Extended a, Extended b) { return Compare(a, b) == Ordering::Greater; }

Single CountedLoop(Single first, Single limit, Single step) {
  // The engine is picked once for the whole loop, not on each pass. From 1 to 3 by 1 the result is
  // 4.
  return OnActiveEngine([&]<class E>(E) { return E::CountedLoop(first, limit, step); });
}

}  // namespace mirquand
