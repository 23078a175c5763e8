// Every class of 80-bit encoding an engine can be given, each with a few
// members at its edges and inside it, for a deterministic pass over every
// pair of classes. Beside the canonical classes (zeros, subnormals, normals
// at either end of the range and around 1, infinities, quiet and signalling
// NaNs) come the encodings the x87 reads in its own way: the pseudo-denormals
// (exponent 0 with the integer bit set) and the unsupported ones with the
// integer bit clear under a non-zero exponent (unnormals, pseudo-zeros,
// pseudo-infinities, pseudo-NaNs).
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/numeric.h"

namespace mirquand::test {

struct OperandClass {
  const char* name;
  std::vector<Extended> members;  // each is taken with both signs
};

inline const std::vector<OperandClass>& OperandClasses() {
  static const std::vector<OperandClass> classes = {
      {"zero", {{0, 0x0000}}},
      {"subnormal",
       {{0x0000000000000001, 0x0000},
        {0x0000000100000000, 0x0000},
        {0x4000000000000000, 0x0000},
        {0x7FFFFFFFFFFFFFFF, 0x0000}}},
      {"smallest normals", {{0x8000000000000000, 0x0001}, {0xFFFFFFFFFFFFFFFF, 0x0001}, {0x8000000000000001, 0x0002}}},
      {"normal",
       {{0x8000000000000000, 0x3FFF},
        {0xC000000000000000, 0x3FFF},
        {0xFFFFFFFFFFFFFFFF, 0x3FFE},
        {0x8000000000000000, 0x3FFE},
        {0xA000000000000000, 0x4000},
        {0xFFFFFFFF00000000, 0x401D},
        {0x8000000000000000, 0x401E},
        {0xD555555555555555, 0x403E}}},
      {"largest normals", {{0xFFFFFFFFFFFFFFFF, 0x7FFE}, {0x8000000000000000, 0x7FFE}, {0xC000000000000001, 0x7FFD}}},
      {"infinity", {{0x8000000000000000, 0x7FFF}}},
      {"quiet NaN", {{0xC000000000000000, 0x7FFF}, {0xC000000000000001, 0x7FFF}, {0xFFFFFFFFFFFFFFFF, 0x7FFF}}},
      {"signalling NaN", {{0x8000000000000001, 0x7FFF}, {0xBFFFFFFFFFFFFFFF, 0x7FFF}}},
      {"pseudo-denormal",
       {{0x8000000000000000, 0x0000},
        {0x8000000000000005, 0x0000},
        {0xC000000000000000, 0x0000},
        {0xFFFFFFFFFFFFFFFF, 0x0000}}},
      {"unnormal",
       {{0x4000000000000000, 0x3FFF},
        {0x0000000000000001, 0x0001},
        {0x7FFFFFFFFFFFFFFF, 0x7FFE},
        {0x0000000000000001, 0x4000},
        {0x4000000000000000, 0x0002}}},
      {"pseudo-zero", {{0, 0x3FFF}, {0, 0x0001}, {0, 0x7FFE}}},
      {"pseudo-infinity", {{0, 0x7FFF}}},
      {"pseudo-NaN", {{0x4000000000000000, 0x7FFF}, {0x7FFFFFFFFFFFFFFF, 0x7FFF}, {0x0000000000000001, 0x7FFF}}},
  };
  return classes;
}

// The members of a class, each with either sign.
inline std::vector<Extended> SignedMembers(const OperandClass& c) {
  std::vector<Extended> out;
  for (Extended m : c.members) {
    out.push_back(m);
    out.push_back({m.significand, static_cast<uint16_t>(m.signExponent | 0x8000)});
  }
  return out;
}

}  // namespace mirquand::test
