// The software engine's 128-bit integers: two 64-bit words and the few
// operations done on them (a product, a quotient, shifts that keep a sticky
// bit, an order), in portable C++ so that every CPU's compiler builds them.
// Where the compiler has 128-bit integers (64-bit CPUs), the product, the
// quotient and the order use them (one or two instructions against a dozen,
// and the order one fewer on the addition's path); tests check those forms
// against the portable ones. WebAssembly (wasm32) has 128-bit integers only
// as calls of general routines through memory: there the product and the
// quotient take the portable forms, quicker and 3 KB smaller in the page.
#pragma once

#include <bit>
#include <cstdint>

namespace mirquand::soft {

// high x 2^64 + low.
struct Wide {
  uint64_t high;
  uint64_t low;
  friend bool operator==(Wide, Wide) = default;
};

// The exact product of two 64-bit integers from four 32-bit partial products.
inline Wide MultiplyWidePortable(uint64_t a, uint64_t b) {
  constexpr uint64_t kLow32 = 0xFFFFFFFF;
  const uint64_t aLow = a & kLow32, aHigh = a >> 32, bLow = b & kLow32, bHigh = b >> 32;
  const uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh, highLow = aHigh * bLow, highHigh = aHigh * bHigh;
  // Below 3 x 2^32: the middle column with the low product's carry.
  const uint64_t middle = (lowLow >> 32) + (lowHigh & kLow32) + (highLow & kLow32);
  return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32), (middle << 32) | (lowLow & kLow32)};
}

inline Wide MultiplyWide(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__) && !defined(__wasm__)
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return {static_cast<uint64_t>(product >> 64), static_cast<uint64_t>(product)};
#else
  return MultiplyWidePortable(a, b);
#endif
}

struct QuotientRemainder {
  uint64_t quotient;
  uint64_t remainder;
  friend bool operator==(QuotientRemainder, QuotientRemainder) = default;
};

// (high:low) / divisor for high < divisor, so that the quotient fits 64 bits:
// long division in base 2^32 with the divisor normalised (its top bit set), each
// quotient digit estimated from the top two digits and corrected at most twice
// (Knuth, TAOCP vol. 2, 4.3.1, algorithm D). Products and sums beyond 64 bits
// wrap, as the algorithm allows.
inline QuotientRemainder DivideWidePortable(uint64_t high, uint64_t low, uint64_t divisor) {
  constexpr uint64_t kBase = uint64_t{1} << 32;
  const int shift = std::countl_zero(divisor);
  divisor <<= shift;
  const uint64_t divisorHigh = divisor >> 32, divisorLow = divisor & (kBase - 1);
  const uint64_t top = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
  const uint64_t bottom = low << shift;
  const uint64_t digit1 = bottom >> 32, digit0 = bottom & (kBase - 1);

  uint64_t quotientHigh = top / divisorHigh, rest = top - quotientHigh * divisorHigh;
  while (quotientHigh >= kBase || quotientHigh * divisorLow > kBase * rest + digit1) {
    --quotientHigh;
    rest += divisorHigh;
    if (rest >= kBase) break;
  }
  const uint64_t middle = top * kBase + digit1 - quotientHigh * divisor;
  uint64_t quotientLow = middle / divisorHigh;
  rest = middle - quotientLow * divisorHigh;
  while (quotientLow >= kBase || quotientLow * divisorLow > kBase * rest + digit0) {
    --quotientLow;
    rest += divisorHigh;
    if (rest >= kBase) break;
  }
  return {quotientHigh * kBase + quotientLow, (middle * kBase + digit0 - quotientLow * divisor) >> shift};
}

inline QuotientRemainder DivideWide(uint64_t high, uint64_t low, uint64_t divisor) {
#if defined(__x86_64__)
  // The machine's integer divide does the whole 128-by-64 division in one
  // instruction; the compiler would call a general 128-by-128 routine.
  uint64_t quotient, remainder;
  asm("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor) : "cc");
  return {quotient, remainder};
#elif defined(__SIZEOF_INT128__) && !defined(__wasm__)
  const unsigned __int128 dividend = (static_cast<unsigned __int128>(high) << 64) | low;
  return {static_cast<uint64_t>(dividend / divisor), static_cast<uint64_t>(dividend % divisor)};
#else
  return DivideWidePortable(high, low, divisor);
#endif
}

// value x 2^-shift (any count), every bit that falls off kept as a sticky bit
// in bit 0, so that the result still rounds correctly.
inline Wide ShiftRightJamming(Wide value, uint32_t shift) {
  if (shift == 0) return value;
  if (shift < 64)
    return {value.high >> shift,
            (value.high << (64 - shift)) | (value.low >> shift) | ((value.low << (64 - shift)) != 0)};
  if (shift == 64) return {0, value.high | (value.low != 0)};
  if (shift < 128) return {0, (value.high >> (shift - 64)) | (((value.high << (128 - shift)) | value.low) != 0)};
  return {0, (value.high | value.low) != 0};
}

// The high word of value x 2^shift, for a shift of 0 to 127.
inline uint64_t HighWordShiftedLeft(uint64_t value, uint32_t shift) {
  if (shift == 0) return 0;
  if (shift < 64) return value >> (64 - shift);
  return value << (shift - 64);
}

// Whether exponentA:significandA is below exponentB:significandB, exponents
// below 2^31: the borrow of the low words taken into the difference of the
// exponents, without a branch.
inline bool MagnitudeBelowPortable(uint32_t exponentA, uint64_t significandA, uint32_t exponentB,
                                   uint64_t significandB) {
  const int64_t borrow = significandA < significandB;
  return static_cast<int64_t>(exponentA) - static_cast<int64_t>(exponentB) - borrow < 0;
}

inline bool MagnitudeBelow(uint32_t exponentA, uint64_t significandA, uint32_t exponentB, uint64_t significandB) {
#if defined(__SIZEOF_INT128__)
  using Native = unsigned __int128;  // one subtraction with borrow
  return ((static_cast<Native>(exponentA) << 64) | significandA) <
         ((static_cast<Native>(exponentB) << 64) | significandB);
#else
  return MagnitudeBelowPortable(exponentA, significandA, exponentB, significandB);
#endif
}

}  // namespace mirquand::soft
