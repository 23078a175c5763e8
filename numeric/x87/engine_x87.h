// The x87 engine: the machine's own 80-bit arithmetic (GCC's long double on
// x86). The hardware runs with every exception masked, so that a fault never
// traps in the middle of compiled code; the unmasked faults of NumericControl
// are raised instead by testing the sticky status flags after each checked
// operation. The empty asm statements keep the compiler from folding or
// moving an operation away from the hardware that must perform it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "../control_word.h"
#include "../engine.h"
#include "../format_fields.h"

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

  // A value kept in memory between uses. The 80-bit load is microcoded and
  // several times slower than a double's, so a value whose significand's top
  // 53 bits and low 11 bits are each a normal double (or zero) is kept as
  // that pair and recalled as their sum, which is the value itself: exact,
  // with no flag raised. Any other value is kept whole.
  struct Kept {
    double high = 0, low = 0;
    Extended whole{};
    bool split = false;
  };
  static Kept Keep(Value v) {
    using D = DoubleFormat;
    Kept k;
    k.whole = Store(v);
    const int32_t exponent = static_cast<int32_t>(ExponentOf(k.whole)) - kExponentBias;
    const uint64_t significand = k.whole.significand;
    // The low part is at least 2^(exponent - 63): a normal double from exponent -959 on.
    constexpr int32_t kLowest = 1 - D::kBias + 63, kHighest = D::kBias;
    if (!(significand & kIntegerBit) || exponent < kLowest || exponent > kHighest) return k;
    const uint64_t sign = SignOf(k.whole) ? D::kSign : 0;
    constexpr int kLowBits = 63 - D::kFractionBits;  // 11
    const uint64_t high = sign | (static_cast<uint64_t>(exponent + D::kBias) << D::kFractionBits) |
                          ((significand >> kLowBits) & D::kFractionMask);
    uint64_t low = 0;
    if (const uint64_t rest = significand & ((uint64_t{1} << kLowBits) - 1); rest != 0) {
      const int width = 64 - std::countl_zero(rest);  // rest x 2^(exponent - 63), its leading bit at width - 1
      low = sign | (static_cast<uint64_t>(exponent - 64 + width + D::kBias) << D::kFractionBits) |
            ((rest << (D::kFractionBits + 1 - width)) & D::kFractionMask);
    }
    k.high = std::bit_cast<double>(high);
    k.low = std::bit_cast<double>(low);
    k.split = true;
    return k;
  }
  static Value Recall(const Kept& k) {
    Value v;
    if (k.split) [[likely]] {
      asm("fldl %1\n\tfaddl %2" : "=t"(v) : "m"(k.high), "m"(k.low));
    } else {
      asm("fldt %1" : "=t"(v) : "m"(k.whole));
    }
    return v;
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

  // fcomi sets ZF, PF and CF as fcom sets the condition codes C3, C2 and C0,
  // with the same faults (invalid for any NaN), and leaves the status word
  // unread: reading it (fnstsw) waits for every x87 operation in flight.
  static Ordering Compare(Value a, Value b) {
    bool below, equal, unordered;
    asm volatile("fcomi %%st(1), %%st" : "=@ccb"(below), "=@ccz"(equal), "=@ccp"(unordered) : "t"(a), "u"(b));
    if (unordered) return Ordering::Unordered;  // all three set
    if (equal) return Ordering::Equal;
    return below ? Ordering::Less : Ordering::Greater;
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
  // The two compound operations are the plain ones in a row, the right
  // operands loaded first so that the left ones are on top and no exchange
  // is needed; the flags are sticky, so the order of the loads changes none.
  static Single SumOfSingles(Single a, Single b) {
    Value second = FromSingle(b);
    return ToSingle(Add(FromSingle(a), second));
  }
  struct ScaledAxis {};  // origin and scale are loaded as they stand
  static int32_t ScaledDifferenceToInteger(Single value, double origin, double scale, ScaledAxis&) {
    Value factor = FromDouble(scale);  // loaded first, so that each left operand is on top
    Value subtrahend = FromDouble(origin);
    return ToInteger(Multiply(Subtract(FromSingle(value), subtrahend), factor));
  }
  static Single CountedLoop(Single first, Single limit, Single step);  // x87_counted_loop.cpp
};

static_assert(ArithmeticEngine<X87Engine>);

}  // namespace mirquand
