// The x87 engine's counted loop, written out in hardware: every pass compares the
// counter with the widened limit (fcomi), adds the step in 80 bits (fadd m32)
// and stores the sum rounded to the Single counter (fst m32).
//
// The counter is not loaded back from memory each pass: the sum left in the
// register equals the stored Single whenever neither the addition nor the
// store rounded, and either rounding sets the sticky precision flag. So the
// fast loop runs first with the flags cleared; if it ends with the precision
// flag (or any fault) set, the register and the stored counter may have parted
// at some pass, and the loop is run again from the start by
// CountReloadingEachPass, which stores and reloads the counter every pass. The
// counted values, the passes and the faults are the same either way.
//
// While the limit is finite and the step neither negative nor NaN, a fault
// ends the loop at the next test (a NaN is unordered, an overflow gives +inf
// above the limit), so the faults are looked at once, when it ends; otherwise
// every pass looks (CountedLoopPassByPass).
#include <bit>

#include "../control_word.h"
#include "../counted_loop.h"
#include "../format_fields.h"
#include "engine_x87.h"

namespace mirquand {

namespace {

// The loop that stores and reloads the counter every pass.
Single CountReloadingEachPass(Single first, Single limit, Single step) {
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

}  // namespace

Single X87Engine::CountedLoop(Single first, Single limit, Single step) {
  using E = X87Engine;
  using F = SingleFormat;
  // An infinite or NaN limit, a negative step, or a NaN step: a signalling one
  // is an invalid operand when it is widened, before the first test, which the
  // fast loop (that loads the step only to add it) would miss.
  if ((limit.bits & F::kMagnitudeMask) >= F::kInfinity || (step.bits & F::kSign) ||
      (step.bits & F::kMagnitudeMask) > F::kInfinity)
    return CountedLoopPassByPass<E>(first, limit, step);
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
    return CountReloadingEachPass(first, limit, step);
  }
  return Single{std::bit_cast<uint32_t>(static_cast<float>(counter))};
}

}  // namespace mirquand
