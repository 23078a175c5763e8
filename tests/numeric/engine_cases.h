// The engine operations that the x87 and the software engine must agree on,
// case by case: the operands of a case, its outcome (bits and faults), the
// pass over every pair of operand classes, and the operand generators of the
// differential test and of the x87 vectors.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/engine.h"
#include "numeric/format_fields.h"
#include "tests/numeric/operand_cases.h"
#include "tests/numeric/operand_classes.h"

namespace mirquand::test {

enum class Operation {
  Add,
  Subtract,
  Multiply,
  Divide,
  ToSingle,
  ToDouble,
  ToInteger,
  Compare,
  FromSingle,
  FromDouble,
  FromInteger,
  Scale,
  RoundToIntegral
};

// One case: up to two Extended operands, or raw bits for the widenings, and
// an integer for Scale.
struct Operands {
  Extended a, b;
  uint64_t bits = 0;
  int32_t n = 0;
};

// A result as bits (an Extended, a Single, a double, an integer or an
// ordering) and the faults that the three unmasked exceptions left.
struct Outcome {
  Extended value;
  unsigned faults;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <ArithmeticEngine E>
Outcome RunCase(Operation op, const Operands& in) {
  E::ClearFaults();
  auto stored = [](typename E::Value v) {
    E::Settle(v);
    return E::Store(v);
  };
  Extended value{};
  switch (op) {
    case Operation::Add: value = stored(E::Add(E::Load(in.a), E::Load(in.b))); break;
    case Operation::Subtract: value = stored(E::Subtract(E::Load(in.a), E::Load(in.b))); break;
    case Operation::Multiply: value = stored(E::Multiply(E::Load(in.a), E::Load(in.b))); break;
    case Operation::Divide: value = stored(E::Divide(E::Load(in.a), E::Load(in.b))); break;
    case Operation::ToSingle: value.significand = E::ToSingle(E::Load(in.a)).bits; break;
    case Operation::ToDouble: value.significand = std::bit_cast<uint64_t>(E::ToDouble(E::Load(in.a))); break;
    case Operation::ToInteger: value.significand = static_cast<uint32_t>(E::ToInteger(E::Load(in.a))); break;
    case Operation::Compare: value.significand = static_cast<uint64_t>(E::Compare(E::Load(in.a), E::Load(in.b))); break;
    case Operation::FromSingle: value = stored(E::FromSingle(Single{static_cast<uint32_t>(in.bits)})); break;
    case Operation::FromDouble: value = stored(E::FromDouble(std::bit_cast<double>(in.bits))); break;
    case Operation::FromInteger: value = stored(E::FromInteger(static_cast<int32_t>(in.bits))); break;
    case Operation::Scale: value = stored(E::Scale(E::Load(in.a), in.n)); break;
    case Operation::RoundToIntegral: value = stored(E::RoundToIntegral(E::Load(in.a))); break;
  }
  return {value, E::Faults() & kUnmaskedFaults};
}

// Storage-format operands: sign x exponent x fraction patterns, and random bits.
template <int FractionBits, int ExponentBits>
uint64_t StorageOperand(uint64_t index, Random& random) {
  constexpr uint64_t kMaxExponent = (uint64_t{1} << ExponentBits) - 1;
  constexpr uint64_t kFractionMask = (uint64_t{1} << FractionBits) - 1;
  if (index % 2 == 1) {
    uint64_t bits = random.Next();
    if (random.Chance(30))
      bits = (bits & ~(kMaxExponent << FractionBits)) | (random.Chance(50) ? 0 : kMaxExponent << FractionBits);
    return bits;
  }
  index /= 2;
  static const std::vector<uint64_t> fractions = [] {
    std::vector<uint64_t> list = {0,
                                  1,
                                  kFractionMask,
                                  kFractionMask - 1,
                                  uint64_t{1} << (FractionBits - 1),
                                  (uint64_t{1} << (FractionBits - 1)) | 1,
                                  (uint64_t{1} << (FractionBits - 1)) - 1};
    for (int k = 0; k < FractionBits; ++k) {
      list.push_back(uint64_t{1} << k);                      // single bit
      list.push_back((kFractionMask << k) & kFractionMask);  // leading ones
      list.push_back((uint64_t{2} << k) - 1);                // trailing ones
      list.push_back(kFractionMask & ~(uint64_t{1} << k));   // all ones but one
    }
    return list;
  }();
  const uint64_t exponents[] = {0,
                                1,
                                2,
                                3,
                                kMaxExponent / 2 - 1,
                                kMaxExponent / 2,
                                kMaxExponent / 2 + 1,
                                kMaxExponent - 2,
                                kMaxExponent - 1,
                                kMaxExponent,
                                random.Next() & kMaxExponent};
  uint64_t fraction = fractions[index % fractions.size()];
  index /= fractions.size();
  uint64_t exponent = exponents[index % std::size(exponents)];
  uint64_t sign = (index / std::size(exponents)) % 2;
  return (sign << (FractionBits + ExponentBits)) | (exponent << FractionBits) | fraction;
}

// Integers: 0, powers of two and one either side of them, the ends, random.
inline uint32_t IntegerOperand(uint64_t index, Random& random) {
  if (index % 2 == 1) return static_cast<uint32_t>(random.Next() >> random.Below(32));
  uint32_t power = uint32_t{1} << random.Below(32);
  uint32_t value = power + static_cast<uint32_t>(random.Below(3)) - 1;
  return random.Chance(50) ? value : 0u - value;
}

// Scale factors: none, small, the spans of the Extended range, the ends of
// int32, and those that put the result just into the subnormals.
inline int32_t ScaleFactor(Extended a, Random& random) {
  static constexpr int32_t kFactors[] = {0,      1,      -1,     2,      -2,      63,          64,      -63,
                                         -64,    16382,  16383,  16384,  -16382,  -16383,      -16384,  -16444,
                                         -16445, -16446, -16447, 32766,  32767,   32768,       -32766,  -32767,
                                         -32768, -32769, 65535,  -65536, INT_MAX, INT_MAX - 1, INT_MIN, INT_MIN + 1};
  switch (random.Below(4)) {
    case 0: return kFactors[random.Below(std::size(kFactors))];
    case 1: return static_cast<int32_t>(random.Below(401)) - 200;
    case 2: return static_cast<int32_t>(random.Next());
    default: {
      // Result exponent from 2 down to -66: the edge of the normals and the subnormals.
      int32_t exponent = a.signExponent & 0x7FFF;
      return 2 - static_cast<int32_t>(random.Below(69)) - exponent;
    }
  }
}

inline const char* Name(Operation op) {
  switch (op) {
    case Operation::Add: return "Add";
    case Operation::Subtract: return "Subtract";
    case Operation::Multiply: return "Multiply";
    case Operation::Divide: return "Divide";
    case Operation::ToSingle: return "ToSingle";
    case Operation::ToDouble: return "ToDouble";
    case Operation::ToInteger: return "ToInteger";
    case Operation::Compare: return "Compare";
    case Operation::FromSingle: return "FromSingle";
    case Operation::FromDouble: return "FromDouble";
    case Operation::FromInteger: return "FromInteger";
    case Operation::Scale: return "Scale";
    case Operation::RoundToIntegral: return "RoundToIntegral";
  }
  return "?";
}

// The exponents each unary operation is sensitive to.
inline std::vector<uint32_t> Focus(Operation op) {
  switch (op) {
    case Operation::ToSingle: return Around({127, 128, -126, -127, -137, -149, -150, -151});
    case Operation::ToDouble: return Around({1023, 1024, -1022, -1023, -1050, -1074, -1075, -1076});
    case Operation::ToInteger: return Around({-1, 0, 1, 30, 31, 32});
    case Operation::RoundToIntegral: return Around({-1, 0, 1, 20, 40, 61, 62, 63, 64}, 2);
    default: return {};
  }
}

inline bool IsBinary(Operation op) {
  return op == Operation::Add || op == Operation::Subtract || op == Operation::Multiply || op == Operation::Divide ||
         op == Operation::Compare;
}

// The classes of a storage format's bits, each with either sign: zero, the
// smallest and largest subnormals, the smallest normal, one, the largest
// normal, infinity, quiet and signalling NaNs.
template <class F>
std::vector<uint64_t> StorageClassMembers() {
  const uint64_t one = static_cast<uint64_t>(F::kBias) << F::kFractionBits;
  const uint64_t quiet = F::kInfinity | (uint64_t{1} << (F::kFractionBits - 1));
  const uint64_t magnitudes[] = {0,
                                 1,
                                 F::kFractionMask,
                                 F::kIntegerBit,
                                 one,
                                 F::kInfinity - 1,
                                 F::kInfinity,
                                 quiet,
                                 quiet | 1,
                                 F::kInfinity | 1,
                                 F::kInfinity | (F::kFractionMask >> 1)};
  std::vector<uint64_t> out;
  for (uint64_t m : magnitudes) {
    out.push_back(m);
    out.push_back(m | F::kSign);
  }
  return out;
}

// Every case of the pass over the operand classes, named by its classes.
struct ClassCase {
  std::string classes;
  Operands in;
};

inline std::vector<ClassCase> ClassCases(Operation op) {
  std::vector<ClassCase> cases;
  if (op == Operation::FromSingle || op == Operation::FromDouble) {
    for (uint64_t bits :
         op == Operation::FromSingle ? StorageClassMembers<SingleFormat>() : StorageClassMembers<DoubleFormat>()) {
      ClassCase c{"storage", {}};
      c.in.bits = bits;
      cases.push_back(c);
    }
    return cases;
  }
  if (op == Operation::FromInteger) {
    for (int32_t i : {0, 1, -1, 3, -3, 1 << 30, -(1 << 30), (1 << 30) + 1, INT_MAX, INT_MIN, INT_MIN + 1}) {
      ClassCase c{"integer", {}};
      c.in.bits = static_cast<uint32_t>(i);
      cases.push_back(c);
    }
    return cases;
  }
  static constexpr int32_t kScaleFactors[] = {0, 1, -1, 3, 64, -64, 16383, -16383, -16445, INT_MAX, INT_MIN};
  for (const OperandClass& first : OperandClasses()) {
    for (Extended a : SignedMembers(first)) {
      if (IsBinary(op)) {
        for (const OperandClass& second : OperandClasses()) {
          for (Extended b : SignedMembers(second))
            cases.push_back({std::string(first.name) + ", " + second.name, {a, b}});
        }
      } else if (op == Operation::Scale) {
        for (int32_t n : kScaleFactors) {
          ClassCase c{first.name, {a, {}}};
          c.in.n = n;
          cases.push_back(c);
        }
      } else {
        cases.push_back({first.name, {a, {}}});
      }
    }
  }
  return cases;
}

// The operands of a case: `a` as given, the second operand related to it,
// the storage-format bits, integer or scale factor that the operation takes
// (the storage bits from the index-th table case on even indices).
inline Operands MakeOperands(Operation op, const OperandSource& source, Extended a, uint64_t index, Random& random) {
  Operands in;
  in.a = a;
  in.b = source.Second(in.a, random);
  if (op == Operation::FromSingle) in.bits = StorageOperand<23, 8>(index, random);
  if (op == Operation::FromDouble) in.bits = StorageOperand<52, 11>(index, random);
  if (op == Operation::FromInteger) in.bits = IntegerOperand(index, random);
  if (op == Operation::Scale) in.n = ScaleFactor(in.a, random);
  return in;
}

inline constexpr Operation kEveryOperation[] = {Operation::Add,
                                                Operation::Subtract,
                                                Operation::Multiply,
                                                Operation::Divide,
                                                Operation::ToSingle,
                                                Operation::ToDouble,
                                                Operation::ToInteger,
                                                Operation::Compare,
                                                Operation::FromSingle,
                                                Operation::FromDouble,
                                                Operation::FromInteger,
                                                Operation::Scale,
                                                Operation::RoundToIntegral};

}  // namespace mirquand::test
