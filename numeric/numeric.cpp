// The checked operations of the numeric model, each run on the engine chosen
// for the run.
#include "numeric/numeric.h"

#include <bit>

#include "numeric/control_word.h"
#include "numeric/engine_dispatch.h"
#include "numeric/format_fields.h"

namespace mirquand {

namespace detail {
NumericEngine activeEngine = MIRQUAND_HAVE_X87 ? NumericEngine::X87 : NumericEngine::Software;
}

uint8_t FaultError(unsigned faults) {
  if (faults & kInvalidFault) return kOverflow;
  if (faults & kZeroDivideFault) return kDivisionByZero;
  if (faults & kOverflowFault) return kOverflow;
  return 0;
}

bool HaveX87() { return MIRQUAND_HAVE_X87; }

void SelectNumericEngine(bool useCoprocessor) {
  detail::activeEngine = useCoprocessor && HaveX87() ? NumericEngine::X87 : NumericEngine::Software;
}

NumericEngine ActiveNumericEngine() { return detail::activeEngine; }

void InitNumerics() {
  OnEngine([]<class E>(E) { E::Reset(); });
}

Extended Widen(Single value) {
  return OnEngine([&]<class E>(E) { return Checked<E>(E::FromSingle(value)); });
}

Extended Widen(double value) {
  return OnEngine([&]<class E>(E) { return Checked<E>(E::FromDouble(value)); });
}

Extended FromInteger(int32_t value) {
  return OnEngine([&]<class E>(E) { return E::Store(E::FromInteger(value)); });
}

Single RoundToSingle(Extended value) {
  return OnEngine([&]<class E>(E) {
    Single s = E::ToSingle(E::Load(value));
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
  return OnEngine([&]<class E>(E) { return Checked<E>(E::Subtract(E::Load(a), E::Load(b))); });
}

Extended Multiply(Extended a, Extended b) {
  return OnEngine([&]<class E>(E) { return Checked<E>(E::Multiply(E::Load(a), E::Load(b))); });
}

Extended Divide(Extended a, Extended b) {
  return OnEngine([&]<class E>(E) { return Checked<E>(E::Divide(E::Load(a), E::Load(b))); });
}

Extended Negate(Extended a) { return {a.significand, static_cast<uint16_t>(a.signExponent ^ kSignBit)}; }

Ordering Compare(Extended a, Extended b) {
  return OnEngine([&]<class E>(E) {
    Ordering order = E::Compare(E::Load(a), E::Load(b));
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

namespace {

// The counted loop, one pass after another as the model runs it: widen the
// counter, compare it with the limit, add the step in Extended, round to
// Single and store. The counter lives in memory, as the program's variable
// does, and every operation goes through an engine that the compiler cannot
// see through, so no pass can be folded away. A fault raises its error in the
// pass that makes it.
template <ArithmeticEngine E>
bool CountPass(volatile uint32_t& counter, typename E::Value limit, typename E::Value step) {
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
Single CountOn(Single first, Single limit, Single step) {
  volatile uint32_t counter = first.bits;
  const typename E::Value limitValue = E::FromSingle(limit);
  const typename E::Value stepValue = E::FromSingle(step);
  RaiseOnFault<E>();
  while (CountPass<E>(counter, limitValue, stepValue)) {
  }
  return Single{counter};
}

// A Single by its bits, ordered as the values are (the two zeros alike);
// for anything but a NaN.
int32_t OrderKey(uint32_t bits) {
  return bits >> 31 ? -static_cast<int32_t>(bits & 0x7FFFFFFF) : static_cast<int32_t>(bits);
}

// The software engine's loop. While the counter and the step are positive
// normal Singles whose exponents differ by at most 39, their exact sum has
// at most 64 significant bits, so adding them in Extended is exact and the
// rounding to Single is the only one: the pass does the two in one step on
// the Single fields. Any other pass goes through the engine as above.
Single CountOnSoftware(Single first, Single limit, Single step) {
  using E = SoftEngine;
  const uint32_t stepExponent = step.bits >> 23;
  if (stepExponent - 1 >= 254 || (limit.bits & 0x7FFFFFFF) > 0x7F800000)  // not a positive normal step, or a NaN limit
    return CountOn<E>(first, limit, step);
  const int32_t limitKey = OrderKey(limit.bits);
  const uint64_t stepAligned = static_cast<uint64_t>((step.bits & 0x7FFFFF) | 0x800000) << 39;
  const E::Value limitValue = E::FromSingle(limit);
  const E::Value stepValue = E::FromSingle(step);
  volatile uint32_t counter = first.bits;
  // Within one binade of the counter the aligned step is the same every pass:
  // its part at or above the counter's last place adds to the counter's bits,
  // and the part below is the same rounding remainder each time. It is worked
  // out once per binade (a counter at most 32 exponents above the step, so
  // that nothing of the step falls below the 32 bits of remainder).
  uint32_t binade = 0xFFFFFFFF;  // none yet
  uint32_t stepHigh = 0, roundUp = 0, tieMask = 0;
  for (;;) {
    uint32_t bits = counter;
    uint32_t exponent = bits >> 23;  // a negative counter comes out above 255
    if (exponent != binade && exponent - stepExponent <= 32 && exponent <= 254) [[unlikely]] {
      uint64_t aligned = (stepAligned >> 7) >> (exponent - stepExponent);  // step in 2^-32 counter units
      uint32_t remainder = static_cast<uint32_t>(aligned);
      stepHigh = static_cast<uint32_t>(aligned >> 32);
      roundUp = remainder > 0x80000000u;
      tieMask = remainder == 0x80000000u;
      binade = exponent;
    }
    if (exponent == binade) [[likely]] {
      if (static_cast<int32_t>(bits) > limitKey) break;
      uint32_t kept = bits + stepHigh;
      if (!((kept ^ bits) >> 23)) [[likely]] {  // the sum stays in the counter's binade
        // Nearest even; a carry out of the fraction is the next binade's encoding.
        uint32_t result = kept + (roundUp | (kept & tieMask));
        if (result >= 0x7F800000) [[unlikely]]
          throw RunTimeError(FaultError(kOverflowFault));
        counter = result;
        continue;
      }
    }
    if (exponent - stepExponent <= 39 && exponent <= 254) [[likely]] {
      if (static_cast<int32_t>(bits) > limitKey) break;
      uint64_t sum = (static_cast<uint64_t>((bits & 0x7FFFFF) | 0x800000) << 39) +
                     (stepAligned >> (exponent - stepExponent));
      uint32_t carry = static_cast<uint32_t>(sum >> 63);
      uint32_t shift = 39 + carry;
      uint64_t kept = sum >> shift;
      uint64_t rounded = kept + soft::RoundingIncrement(kept, sum << (64 - shift));
      uint32_t result = ((exponent - 1 + carry) << 23) + static_cast<uint32_t>(rounded);
      if (result >= 0x7F800000) [[unlikely]]
        throw RunTimeError(FaultError(kOverflowFault));  // the sum is too large for a Single
      counter = result;
    } else if (!CountPass<E>(counter, limitValue, stepValue)) {
      break;
    }
  }
  return Single{counter};
}

#if MIRQUAND_HAVE_X87
// The x87 engine's loop, written out in hardware: every pass compares the
// counter with the widened limit (fcomi), adds the step in 80 bits (fadd m32)
// and stores the sum rounded to the Single counter (fst m32).
//
// The counter is not loaded back from memory each pass: the sum left in the
// register equals the stored Single whenever neither the addition nor the
// store rounded, and either rounding sets the sticky precision flag. So the
// fast loop runs first with the flags cleared; if it ends with the precision
// flag (or any fault) set, the register and the stored counter may have parted
// at some pass, and the loop is run again from the start by LoadedLoop, which
// stores and reloads the counter every pass. The counted values, the passes
// and the faults are the same either way.
//
// While the limit is finite and the step not negative, a fault ends the loop
// at the next test (a NaN is unordered, an overflow gives +inf above the
// limit), so the faults are looked at once, when it ends; otherwise every pass
// looks (CountOn).
Single LoadedLoop(Single first, Single limit, Single step) {
  float counter = std::bit_cast<float>(first.bits);
  const float limitValue = std::bit_cast<float>(limit.bits);
  const float stepValue = std::bit_cast<float>(step.bits);
  asm volatile(
      "flds %[limit]\n\t"
      "1:\n\t"
      "flds %[counter]\n\t"
      "fcomi %%st(1), %%st\n\t"
      "jp 2f\n\t"  // unordered
      "ja 2f\n\t"  // above the limit
      "fadds %[step]\n\t"
      "fstps %[counter]\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)"
      : [counter] "+m"(counter)
      : [limit] "m"(limitValue), [step] "m"(stepValue)
      : "cc", "st", "st(1)");
  RaiseOnFault<X87Engine>();
  return Single{std::bit_cast<uint32_t>(counter)};
}

Single CountOnX87(Single first, Single limit, Single step) {
  using E = X87Engine;
  if ((limit.bits & 0x7FFFFFFF) >= 0x7F800000 || step.bits >> 31) return CountOn<E>(first, limit, step);
  volatile float counter = std::bit_cast<float>(first.bits);
  const float limitValue = std::bit_cast<float>(limit.bits);
  const float stepValue = std::bit_cast<float>(step.bits);
  uint16_t status;
  asm volatile(
      "fnclex\n\t"
      "flds %[limit]\n\t"
      "flds %[counter]\n\t"
      "1:\n\t"
      "fcomi %%st(1), %%st\n\t"
      "jp 2f\n\t"  // unordered
      "ja 2f\n\t"  // above the limit
      "fadds %[step]\n\t"
      "fsts %[counter]\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "fstp %%st(0)\n\t"
      "fstp %%st(0)\n\t"
      "fnstsw %[status]"
      : [counter] "+m"(counter), [status] "=a"(status)
      : [limit] "m"(limitValue), [step] "m"(stepValue)
      : "cc", "st", "st(1)");
  if (status & (kUnmaskedFaults | kPrecisionFault)) {
    E::ClearFaults();
    return LoadedLoop(first, limit, step);
  }
  return Single{std::bit_cast<uint32_t>(static_cast<float>(counter))};
}
#endif

}  // namespace

Single CountedLoop(Single first, Single limit, Single step) {
#if MIRQUAND_HAVE_X87
  if (detail::activeEngine == NumericEngine::X87) return CountOnX87(first, limit, step);
#endif
  return CountOnSoftware(first, limit, step);
}

}  // namespace mirquand
