// The software engine against the x87, operation by operation: every case
// must give the same bits and the same faults (invalid, zero divide,
// overflow) on both. The x87 is the reference, so these tests skip where the
// build has no x87 engine.
//
// Two passes per operation: one over every pair of operand classes (each
// member of each class, for a binary operation against each member of each
// class), the non-canonical encodings among them, and a random one. 10^6
// random cases per operation in the normal run, and a tenth as many again
// with a non-canonical operand. The long run, 10^8 per operation:
//   MIRQUAND_LONG_TESTS=1 ./engine_differential_test
// from the build's tests/numeric folder (or MIRQUAND_LONG_TESTS=1 ctest -R Differential).
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "numeric/soft/engine_soft.h"
#include "tests/numeric/engine_cases.h"
#if MIRQUAND_HAVE_X87
#include "numeric/x87/engine_x87.h"
#endif

namespace mirquand {
namespace {

using test::ClassCase;
using test::ClassCases;
using test::Focus;
using test::Hex;
using test::IntegerOperand;
using test::Name;
using test::Operands;
using test::OperandSource;
using test::Operation;
using test::Outcome;
using test::Random;
using test::RunCase;
using test::ScaleFactor;
using test::StorageOperand;

[[maybe_unused]] uint64_t CaseCount() {
  const char* text = std::getenv("MIRQUAND_LONG_TESTS");
  return text != nullptr && std::string(text) == "1" ? 100'000'000 : 1'000'000;
}

[[maybe_unused]] void ReportDifference(const char* name, const std::string& what, const Operands& in,
                                       const Outcome& expected, const Outcome& actual) {
  ADD_FAILURE() << name << " " << what << ": a " << Hex(in.a) << "  b " << Hex(in.b) << "  bits " << std::hex << in.bits
                << std::dec << "  n " << in.n << "\n  x87      " << Hex(expected.value) << " faults " << expected.faults
                << "\n  software " << Hex(actual.value) << " faults " << actual.faults;
}

class EngineDifferential : public ::testing::TestWithParam<Operation> {};

TEST_P(EngineDifferential, SoftwareMatchesX87OnEveryPairOfOperandClasses) {
#if !MIRQUAND_HAVE_X87
  GTEST_SKIP() << "no x87 engine in this build: nothing to compare against";
#else
  const Operation op = GetParam();
  X87Engine::Reset();
  SoftEngine::Reset();
  const std::vector<ClassCase> cases = ClassCases(op);
  uint64_t differences = 0;
  for (const ClassCase& c : cases) {
    Outcome expected = RunCase<X87Engine>(op, c.in);
    Outcome actual = RunCase<SoftEngine>(op, c.in);
    if (expected == actual) continue;
    if (++differences <= 12) ReportDifference(Name(op), "(" + c.classes + ")", c.in, expected, actual);
  }
  X87Engine::Reset();
  EXPECT_EQ(differences, 0u) << "of " << cases.size() << " cases";
#endif
}

TEST_P(EngineDifferential, SoftwareMatchesX87) {
#if !MIRQUAND_HAVE_X87
  GTEST_SKIP() << "no x87 engine in this build: nothing to compare against";
#else
  const Operation op = GetParam();
  const OperandSource source(Focus(op));
  const uint64_t cases = CaseCount();
  Random random(0x5EED0000 + static_cast<uint64_t>(op));
  X87Engine::Reset();
  SoftEngine::Reset();
  uint64_t differences = 0;
  for (uint64_t i = 0; i < cases; ++i) {
    Operands in;
    in.a = source.First(i, random);
    in.b = source.Second(in.a, random);
    if (op == Operation::FromSingle) in.bits = StorageOperand<23, 8>(i, random);
    if (op == Operation::FromDouble) in.bits = StorageOperand<52, 11>(i, random);
    if (op == Operation::FromInteger) in.bits = IntegerOperand(i, random);
    if (op == Operation::Scale) in.n = ScaleFactor(in.a, random);
    Outcome expected = RunCase<X87Engine>(op, in);
    Outcome actual = RunCase<SoftEngine>(op, in);
    if (expected == actual) [[likely]]
      continue;
    if (++differences <= 12) ReportDifference(Name(op), "case " + std::to_string(i), in, expected, actual);
  }
  // A tenth as many again with a non-canonical operand, either one of a
  // binary operation, beside an operand of the source.
  const bool takesExtended = op != Operation::FromSingle && op != Operation::FromDouble && op != Operation::FromInteger;
  const uint64_t nonCanonicalCases = takesExtended ? cases / 10 : 0;
  Random nonCanonical(0xC0DE0000 + static_cast<uint64_t>(op));
  for (uint64_t i = 0; i < nonCanonicalCases; ++i) {
    Operands in;
    in.a = test::NonCanonical(nonCanonical);
    in.b = source.Second(in.a, nonCanonical);
    if (nonCanonical.Chance(50)) std::swap(in.a, in.b);
    if (op == Operation::Scale) in.n = ScaleFactor(in.a, nonCanonical);
    Outcome expected = RunCase<X87Engine>(op, in);
    Outcome actual = RunCase<SoftEngine>(op, in);
    if (expected == actual) [[likely]]
      continue;
    if (++differences <= 12)
      ReportDifference(Name(op), "non-canonical case " + std::to_string(i), in, expected, actual);
  }
  X87Engine::Reset();
  EXPECT_EQ(differences, 0u) << "of " << cases + nonCanonicalCases << " cases";
#endif
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, EngineDifferential,
                         ::testing::Values(Operation::Add, Operation::Subtract, Operation::Multiply, Operation::Divide,
                                           Operation::ToSingle, Operation::ToDouble, Operation::ToInteger,
                                           Operation::Compare, Operation::FromSingle, Operation::FromDouble,
                                           Operation::FromInteger, Operation::Scale, Operation::RoundToIntegral),
                         [](const ::testing::TestParamInfo<Operation>& info) { return std::string(Name(info.param)); });

}  // namespace
}  // namespace mirquand
