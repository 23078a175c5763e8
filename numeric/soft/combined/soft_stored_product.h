// The software engine's product of two values stored to a Single:
// ToSingle(Multiply(a, b)), with the bits and the faults of the two
// operations one after the other.
//
// In WebAssembly, which has no 64 x 64 -> 128-bit product, the exact product
// costs four multiplications and their carries; there the product of doubles
// decides wherever it lies clearly off the middle between two Singles. For
// normal a and b, the doubles that keep their top 53 significand bits are
// a (1 - s) and b (1 - t), 0 <= s, t < 2^-52, and their rounded product q is
// ab (1 + d), |d| < 2^-50.6: within 6 units in the last place of q of ab,
// and of the engine's 64-bit rounding of ab, 2^-64 ab from it. Where q lies
// more than 8 of its units from the middle between two Singles, q and the
// engine's product round to the same Single, ties never arising. The store
// of a normal Single, its field 2 to 253, raises no fault, and neither does
// the multiplication before it.
#pragma once

#include <bit>
#include <cstdint>

#include "../../format_fields.h"
#include "../../numeric.h"

namespace mirquand::soft {

#if defined(__wasm__)
// A normal Extended as a double of its top 53 significand bits, for an
// exponent within the doubles' normal range; false otherwise.
inline bool TruncatedToDouble(Extended x, double& d) {
  using D = DoubleFormat;
  const int32_t exponent = static_cast<int32_t>(ExponentOf(x)) - kExponentBias + D::kBias;
  if (exponent < 1 || exponent >= static_cast<int32_t>(D::kMaxExponent) || !(x.significand & kIntegerBit)) return false;
  const uint64_t fraction = (x.significand >> (63 - D::kFractionBits)) & D::kFractionMask;
  d = std::bit_cast<double>((static_cast<uint64_t>(SignOf(x)) << 48) |
                            (static_cast<uint64_t>(exponent) << D::kFractionBits) | fraction);
  return true;
}

inline bool StoredProductClearly(Extended a, Extended b, Single& result) {
  using S = SingleFormat;
  constexpr int kBelowSingle = DoubleFormat::kFractionBits - S::kFractionBits;  // 29
  constexpr uint64_t kMiddle = uint64_t{1} << (kBelowSingle - 1);
  constexpr uint64_t kMargin = 8;  // units in the last place of q
  double da, db;
  if (!TruncatedToDouble(a, da) || !TruncatedToDouble(b, db)) return false;
  const double q = da * db;
  const uint64_t below = std::bit_cast<uint64_t>(q) & ((uint64_t{1} << kBelowSingle) - 1);
  if (below - (kMiddle - kMargin) <= 2 * kMargin) return false;  // within the margin of the middle
  const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(q));
  const uint32_t field = (bits >> S::kFractionBits) & S::kMaxExponent;
  if (field - 2 > S::kMaxExponent - 4) return false;  // 2 to 253 only: no underflow, no overflow
  result = Single{bits};
  return true;
}
#endif

}  // namespace mirquand::soft
