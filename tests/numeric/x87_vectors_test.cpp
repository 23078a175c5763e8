// The x87's results kept in x87_vectors.txt.gz (see x87_vectors.h), replayed
// operation by operation: the software engine must give the same bits and
// faults on every machine; where the build has an x87 engine, it must still
// give them too, which keeps the file true to the hardware.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numeric/soft/engine_soft.h"
#include "tests/numeric/x87_vectors.h"
#if MIRQUAND_HAVE_X87
#include "numeric/x87/engine_x87.h"
#endif

namespace mirquand::test {
namespace {

const std::vector<VectorCase>& Vectors() {
  static const std::vector<VectorCase> cases = [] {
    std::vector<VectorCase> read;
    std::string reason;
    if (!ReadVectors(MIRQUAND_X87_VECTORS, read, reason)) {
      ADD_FAILURE() << reason;
      read.clear();
    }
    return read;
  }();
  return cases;
}

TEST(X87VectorFile, HoldsEveryOperation) {
  std::vector<std::string> names = VectorNames();
  std::vector<int> counts(names.size());
  for (const VectorCase& c : Vectors())
    for (size_t k = 0; k < names.size(); ++k) counts[k] += names[k] == VectorName(c);
  for (size_t k = 0; k < names.size(); ++k) EXPECT_GE(counts[k], 400) << names[k];
}

template <ArithmeticEngine E>
void ExpectReproduced(const std::string& operation) {
  E::Reset();
  int cases = 0, differences = 0;
  for (const VectorCase& c : Vectors()) {
    if (operation != VectorName(c)) continue;
    ++cases;
    Outcome actual = Replay<E>(c);
    if (actual == c.expected) [[likely]]
      continue;
    if (++differences <= 12)
      ADD_FAILURE() << FormatCase(c) << "  a " << Hex(c.in.a) << "  b " << Hex(c.in.b) << "  bits " << std::hex
                    << c.in.bits << std::dec << "  n " << c.in.n << "\n  x87 " << Hex(c.expected.value) << " faults "
                    << c.expected.faults << "\n  got " << Hex(actual.value) << " faults " << actual.faults;
  }
  E::Reset();
  SelectNumericEngine(HaveX87());
  EXPECT_GT(cases, 0);
  EXPECT_EQ(differences, 0) << "of " << cases << " cases";
}

TEST(X87VectorFile, TheX87EngineStillGivesThem) {
#if MIRQUAND_HAVE_X87
  for (const std::string& name : VectorNames()) {
    SCOPED_TRACE(name);
    ExpectReproduced<X87Engine>(name);
  }
#else
  GTEST_SKIP() << "no x87 engine in this build";
#endif
}

class X87Vectors : public ::testing::TestWithParam<std::string> {};

TEST_P(X87Vectors, SoftwareEngineReproducesThem) { ExpectReproduced<SoftEngine>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryOperation, X87Vectors, ::testing::ValuesIn(VectorNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace mirquand::test
