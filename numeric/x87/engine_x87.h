// The x87 engine: the machine's own 80-bit arithmetic (GCC's long double on
// x86). The hardware runs with every exception masked, so that a fault never
// traps in the middle of compiled code; the unmasked faults of NumericControl
// are raised instead by testing the sticky status flags after each checked
// operation. The empty asm statements keep the compiler from folding or
// moving an operation away from the hardware that must perform it.
#pragma once

#include <cstdint>
#include <cstring>

#include "numeric/control_word.h"
#include "numeric/engine.h"

namespace mirquand {

struct X87Engine {
  using Value = long double;

  static inline uint16_t controlWord = NumericControl;

  // Extended lies in memory exactly as an 80-bit x87 value, so it is loaded
  // and stored whole (a load assembled from smaller stores stalls).
  static Value Load(const Extended& x) {
    Value v;
    asm("fldt %1" : "=t"(v) : "m"(x));
    return v;
  }
  static Extended Store(Value v) {
    Extended x;
    asm("fstpt %0" : "=m"(x) : "t"(v) : "st");
    return x;
  }

  static Value FromSingle(Single s) {
    float f;
    std::memcpy(&f, &s.bits, 4);
    Value v;
    asm volatile("flds %1" : "=t"(v) : "m"(f));
    return v;
  }
  static Value FromDouble(double d) {
    Value v;
    asm volatile("fldl %1" : "=t"(v) : "m"(d));
    return v;
  }
  static Value FromInteger(int32_t i) {
    Value v;
    asm volatile("fildl %1" : "=t"(v) : "m"(i));
    return v;
  }

  static Single ToSingle(Value v) {
    float f;
    asm volatile("fstps %0" : "=m"(f) : "t"(v) : "st");
    Single s;
    std::memcpy(&s.bits, &f, 4);
    return s;
  }
  static double ToDouble(Value v) {
    double d;
    asm volatile("fstpl %0" : "=m"(d) : "t"(v) : "st");
    return d;
  }
  static int32_t ToInteger(Value v) {
    int32_t i;
    asm volatile("fistpl %0" : "=m"(i) : "t"(v) : "st");
    return i;
  }

  static Value Add(Value a, Value b) {
    asm volatile("" : "+t"(a), "+u"(b));
    return a + b;
  }
  static Value Subtract(Value a, Value b) {
    asm volatile("" : "+t"(a), "+u"(b));
    return a - b;
  }
  static Value Multiply(Value a, Value b) {
    asm volatile("" : "+t"(a), "+u"(b));
    return a * b;
  }
  static Value Divide(Value a, Value b) {
    asm volatile("" : "+t"(a), "+u"(b));
    return a / b;
  }
  static Value Negate(Value a) {
    asm volatile("fchs" : "+t"(a));
    return a;
  }
  static Value AbsoluteValue(Value a) {
    asm volatile("fabs" : "+t"(a));
    return a;
  }
  static Value Scale(Value v, int32_t n) {
    Value s = FromInteger(n);
    asm volatile("fscale" : "+t"(v) : "u"(s));
    return v;
  }
  static Value RoundToIntegral(Value v) {
    asm volatile("frndint" : "+t"(v));
    return v;
  }

  // The condition codes C3, C2 and C0 of the status word tell a comparison's outcome.
  static constexpr uint16_t kConditionC0 = 0x0100;
  static constexpr uint16_t kConditionC2 = 0x0400;
  static constexpr uint16_t kConditionC3 = 0x4000;
  static Ordering Compare(Value a, Value b) {
    uint16_t sw;
    asm volatile("fcom %%st(1)\n\tfnstsw %0" : "=a"(sw) : "t"(a), "u"(b));
    switch (sw & (kConditionC3 | kConditionC2 | kConditionC0)) {
      case 0: return Ordering::Greater;
      case kConditionC0: return Ordering::Less;
      case kConditionC3: return Ordering::Equal;
      default: return Ordering::Unordered;  // all three set
    }
  }

  static unsigned Faults() {
    uint16_t sw;
    asm volatile("fnstsw %0" : "=a"(sw));
    return sw & kAllFaults;
  }
  static void ClearFaults() { asm volatile("fnclex"); }
  // The settings as the program sees them; the hardware gets the same
  // precision and rounding with every exception masked.
  static uint16_t ControlWord() { return controlWord; }
  static void SetControlWord(uint16_t cw) {
    controlWord = cw;
    uint16_t hardware = cw | kAllExceptionMasks;
    asm volatile("fldcw %0" : : "m"(hardware));
  }
  static void Reset() {
    asm volatile("fninit");
    SetControlWord(NumericControl);
  }
  static void Settle(Value& v) { asm volatile("" : "+t"(v)); }
  static Single CountedLoop(Single first, Single limit, Single step);  // x87_counted_loop.cpp
};

static_assert(ArithmeticEngine<X87Engine>);

}  // namespace mirquand
