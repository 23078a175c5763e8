// The numeric model: Singles in storage, Extended (80-bit, 64-bit significand)
// in between, one rounding to nearest-even per operation, and the arithmetic
// faults that become run-time errors. Two engines give bit-identical results:
// the machine's x87 and a software engine built from integers; one of them is
// chosen once at start-up for the whole run.
#pragma once

#include <cstdint>
#include <exception>

namespace mirquand {

// IEEE 754 binary32, held by its bits (the order in memory is the host's).
struct Single {
  uint32_t bits = 0;
  friend bool operator==(Single, Single) = default;
};

// IEEE 754 double-extended: a 64-bit significand with an explicit leading
// bit, then the sign (bit 15) and the 15-bit exponent (bias 16383). The two
// fields lie in memory exactly as the x87 stores an 80-bit value.
struct Extended {
  uint64_t significand = 0;
  uint16_t signExponent = 0;
  friend bool operator==(Extended, Extended) = default;
};

// The settings in force for all arithmetic, in the layout of the x87 control
// word: 64-bit precision, round to nearest even, affine infinities; invalid
// operation, division by zero and overflow unmasked; denormal operand,
// underflow and inexact result masked.
inline constexpr uint16_t NumericControl = 0x1332;

// An operation that cannot do its work. Raising it never returns to the
// operation's caller; the run-time frame reports it and ends the program.
class RunTimeError : public std::exception {
 public:
  explicit RunTimeError(uint8_t code) : code_(code) {}
  uint8_t code() const { return code_; }
  const char* what() const noexcept override { return "run-time error"; }

 private:
  uint8_t code_;
};

inline constexpr uint8_t kIllegalFunctionCall = 5;
inline constexpr uint8_t kOverflow = 6;
inline constexpr uint8_t kDivisionByZero = 11;

// Fault bits, in the layout of the x87 status word.
inline constexpr unsigned kInvalidFault = 0x01;
inline constexpr unsigned kZeroDivideFault = 0x04;
inline constexpr unsigned kOverflowFault = 0x08;
inline constexpr unsigned kUnmaskedFaults = kInvalidFault | kZeroDivideFault | kOverflowFault;

// The run-time error that an unmasked fault raises: invalid operation and
// overflow are 6, division by zero 11; 0 when no unmasked fault is set.
uint8_t FaultError(unsigned faults);

enum class NumericEngine { X87, Software };

// True where the program was built with the x87 engine.
bool HaveX87();

// Chooses the engine for the run: the x87 when wanted and built, else the
// software engine. Called once by the start-up before InitNumerics.
void SelectNumericEngine(bool useCoprocessor);
NumericEngine ActiveNumericEngine();

// Establishes NumericControl, clears every fault flag and empties the
// intermediate stack of the active engine.
void InitNumerics();

// Exact widenings.
Extended Widen(Single value);
Extended Widen(double value);
Extended FromInteger(int32_t value);

// One rounding each; an unmasked fault raises RunTimeError.
Single RoundToSingle(Extended value);
double RoundToDouble(Extended value);
int32_t RoundToInteger(Extended value);  // nearest, ties to even

Extended Add(Extended a, Extended b);
Extended Subtract(Extended a, Extended b);
Extended Multiply(Extended a, Extended b);
Extended Divide(Extended a, Extended b);
Extended Negate(Extended a);  // exact: flips the sign bit

// An integer division inside an operation, truncated toward zero. A zero
// divisor, or -2^31 / -1 whose quotient no 32-bit integer holds, is the
// divide error (error 11), found here whatever the CPU would do with it:
// trap, give some value, or leave it to a run-time library routine.
int32_t DivideIntegers(int32_t dividend, int32_t divisor);

// Exact comparison. A NaN operand is an invalid operation (error 6).
enum class Ordering { Less, Equal, Greater, Unordered };
Ordering Compare(Extended a, Extended b);
bool GreaterOrEqual(Extended a, Extended b);
bool LessOrEqual(Extended a, Extended b);
bool Greater(Extended a, Extended b);

// The elementary functions (sine_cosine.h and power.h have their method and bounds).
Extended Sine(Extended x);
Extended Cosine(Extended x);
Extended Power(Extended base, Extended exponent);

// The counted loop: counter := first; while counter <= limit, counter :=
// RoundToSingle(counter + step). Every pass is carried out; returns the
// counter's final value, the first one above the limit.
Single CountedLoop(Single first, Single limit, Single step);

}  // namespace mirquand
