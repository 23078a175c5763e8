// Operands for testing the arithmetic engines, in the way of floating-point
// conformance suites: a table of sign and exponent cases crossed with a table
// of significand patterns, interleaved with weighted random operands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "numeric/numeric.h"
#include "tests/numeric/extended_bits.h"

namespace mirquand::test {

// SplitMix64: small, fast and good enough to spread the cases.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

// Biased exponents: the ends of the range, around 1, around the integer
// range, the Single and double thresholds (largest and smallest normals,
// their subnormals and just beyond), and 2^±63, 2^±64.
inline std::vector<uint32_t> ExponentCases() {
  std::vector<uint32_t> cases = {0, 1, 2, 3, 64, 65, 0x7FFC, 0x7FFD, 0x7FFE, 0x7FFF};
  for (int k :
       {-3,   -2,   -1,   0,    1,     2,     3,     29,    30,    31,    32,    33,    62,    63,    64,     65,
        -62,  -63,  -64,  -65,                                                                 //
        126,  127,  128,  129,  -125,  -126,  -127,  -128,  -148,  -149,  -150,  -151,  -152,  //
        1022, 1023, 1024, 1025, -1021, -1022, -1023, -1024, -1073, -1074, -1075, -1076, -1077, 16382, -16381, -16382})
    cases.push_back(static_cast<uint32_t>(kBias + k));
  return cases;
}

// Significands (the leading bit is set or cleared by the exponent class):
// powers of two and one unit above, single bits, runs of leading and of
// trailing ones, all ones but one, and values exactly halfway between two
// Singles or two doubles. 0 stands for a zero or an infinity.
inline std::vector<uint64_t> SignificandPatterns() {
  std::vector<uint64_t> patterns = {0, kLead, kLead | 1, ~uint64_t{0}, ~uint64_t{0} - 1};
  for (int k = 0; k < 63; ++k) {
    patterns.push_back(kLead | (uint64_t{1} << k));                             // single bit
    patterns.push_back(~uint64_t{0} << (k + 1));                                // leading ones
    patterns.push_back(kLead | ((uint64_t{1} << k) - 1) | (uint64_t{1} << k));  // trailing ones
    patterns.push_back(~(uint64_t{1} << k));                                    // all ones but one
  }
  for (uint64_t half : {uint64_t{1} << 39, uint64_t{1} << 10}) {  // Single, double halfway
    for (uint64_t upper : {kLead, kLead | (half << 1), ~uint64_t{0}, ~uint64_t{0} - (half << 1), 0xAAAAAAAAAAAAAAAA,
                           0xD555555555555555}) {
      uint64_t kept = upper & ~((half << 1) - 1);
      patterns.push_back(kept | half);
      patterns.push_back(kept | half | 1);    // just above halfway
      patterns.push_back((kept | half) - 1);  // just below
    }
  }
  return patterns;
}

// The encodings the engines take: leading bit set exactly when the exponent is not 0.
inline Extended Canonical(Extended x, Extended otherwise) {
  bool lead = (x.significand & kLead) != 0;
  bool zeroExponent = (x.signExponent & 0x7FFF) == 0;
  return lead != zeroExponent ? x : otherwise;
}

// An Extended from its parts; exponent 0 gives a subnormal (or zero for
// pattern 0), 0x7FFF an infinity (pattern 0) or a quiet or signalling NaN.
inline Extended MakeExtended(bool negative, uint32_t exponent, uint64_t pattern, Random& random) {
  uint16_t sign = negative ? 0x8000 : 0;
  uint64_t significand;
  if (exponent == 0) {
    significand = pattern == 0 ? 0 : (pattern | kLead) >> (1 + random.Below(63));
  } else if (exponent == 0x7FFF) {
    if (pattern == 0) {
      significand = kLead;
    } else if (random.Chance(50)) {
      significand = pattern | kLead | kQuiet;
    } else {
      significand = (pattern | kLead) & ~kQuiet;
      if (significand == kLead) significand |= 1 + (random.Next() & 0x3FF);
    }
  } else {
    significand = pattern | kLead;
  }
  return {significand, static_cast<uint16_t>(sign | exponent)};
}

class OperandSource {
 public:
  // `focus`: exponents the operation is sensitive to, drawn more often.
  explicit OperandSource(std::vector<uint32_t> focus = {})
      : exponents_(ExponentCases()), patterns_(SignificandPatterns()), focus_(std::move(focus)) {}

  size_t CrossSize() const { return 2 * exponents_.size() * patterns_.size(); }

  // The index-th member of the cross product sign x exponent x pattern.
  Extended Crossed(size_t index, Random& random) const {
    index %= CrossSize();
    uint64_t pattern = patterns_[index % patterns_.size()];
    index /= patterns_.size();
    uint32_t exponent = exponents_[index % exponents_.size()];
    return MakeExtended(index / exponents_.size() != 0, exponent, pattern, random);
  }

  Extended Tabled(Random& random) const { return Crossed(random.Next() % CrossSize(), random); }

  uint64_t RandomSignificand(Random& random) const {
    switch (random.Below(4)) {
      case 0: return random.Next() & random.Next() & random.Next();  // sparse
      case 1: return random.Next() | random.Next() | random.Next();  // dense
      default: return random.Next();
    }
  }

  // Weighted random: any exponent, around 1, near the ends, or the focus.
  Extended Weighted(Random& random) const {
    uint32_t exponent;
    uint32_t pick = random.Below(100);
    if (!focus_.empty() && pick < 35) {
      exponent = focus_[random.Below(static_cast<uint32_t>(focus_.size()))];
    } else if (pick < 60) {
      exponent = random.Below(0x8000);
    } else if (pick < 85) {
      exponent = static_cast<uint32_t>(kBias - 70 + static_cast<int32_t>(random.Below(141)));
    } else if (pick < 93) {
      exponent = random.Below(70);
    } else {
      exponent = 0x7FFF - random.Below(70);
    }
    uint64_t pattern = RandomSignificand(random);
    if (pattern == 0) pattern = 1;
    return MakeExtended(random.Chance(50), exponent, pattern, random);
  }

  // A first operand for case `index`: the cross product in turn on even
  // cases, weighted random ones in between.
  Extended First(size_t index, Random& random) const {
    return index % 2 == 0 ? Crossed(index / 2, random) : Weighted(random);
  }

  // A second operand, related to the first in the ways that stress an
  // operation: equal or opposite, one unit away, exponents close or far apart.
  Extended Second(Extended a, Random& random) const {
    uint32_t kind = random.Below(10);
    if (kind < 3) return Tabled(random);
    if (kind < 5) return Weighted(random);
    if (kind == 5) {
      uint16_t sign = static_cast<uint16_t>(random.Below(2) << 15);
      switch (random.Below(3)) {
        case 0: return {a.significand, static_cast<uint16_t>(a.signExponent ^ sign)};  // equal or opposite
        case 1: return Canonical({a.significand + 1, static_cast<uint16_t>(a.signExponent ^ sign)}, a);
        default: return Canonical({a.significand - 1, static_cast<uint16_t>(a.signExponent ^ sign)}, a);
      }
    }
    static constexpr int kDistances[] = {0, 1, 2, 3, 31, 32, 40, 41, 62, 63, 64, 65, 66, 67, 127, 128, 129, 200};
    int distance = kDistances[random.Below(sizeof kDistances / sizeof kDistances[0])];
    if (random.Chance(50)) distance = -distance;
    int32_t exponent = static_cast<int32_t>(a.signExponent & 0x7FFF) + distance;
    if (exponent < 0) exponent = 0;
    if (exponent > 0x7FFF) exponent = 0x7FFF;
    uint64_t pattern =
        kind < 8 ? patterns_[random.Below(static_cast<uint32_t>(patterns_.size()))] : RandomSignificand(random);
    if (exponent == 0x7FFF && pattern == 0 && random.Chance(50)) pattern = 1;
    return MakeExtended(random.Chance(50), static_cast<uint32_t>(exponent), pattern, random);
  }

 private:
  std::vector<uint32_t> exponents_;
  std::vector<uint64_t> patterns_;
  std::vector<uint32_t> focus_;
};

// A random encoding that is not canonical: a pseudo-denormal (exponent 0,
// integer bit set), or an unsupported one with the integer bit clear under a
// non-zero exponent (an unnormal, a pseudo-zero, a pseudo-infinity or a
// pseudo-NaN).
inline Extended NonCanonical(Random& random) {
  uint16_t sign = random.Chance(50) ? 0x8000 : 0;
  uint64_t significand = random.Next() >> random.Below(64);
  uint32_t exponent;
  switch (random.Below(4)) {
    case 0: return {significand | kLead, sign};  // pseudo-denormal
    case 1: exponent = 0x7FFF; break;            // pseudo-infinity or pseudo-NaN
    case 2: exponent = 1 + random.Below(70); break;
    default: exponent = 1 + random.Below(0x7FFE); break;
  }
  if (random.Chance(10)) significand = 0;  // pseudo-zero or pseudo-infinity
  return {significand & ~kLead, static_cast<uint16_t>(sign | exponent)};
}

// Biased exponents close to those of the given unbiased exponents.
inline std::vector<uint32_t> Around(std::initializer_list<int> centres, int radius = 3) {
  std::vector<uint32_t> out;
  for (int c : centres)
    for (int k = -radius; k <= radius; ++k) out.push_back(static_cast<uint32_t>(kBias + c + k));
  return out;
}

}  // namespace mirquand::test
