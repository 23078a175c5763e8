// The one way the numeric tests run a case on each engine: a fixture
// parameterised by engine that chooses it as the start-up does (the x87
// cases skip, visibly, where the build has no x87 engine). A case that needs
// the engine's type runs its body through OnActiveEngine, as the program's
// own generic code does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "built_engines.h"
#include "numeric/numeric.h"
#include "tests/numeric/error_of.h"

namespace mirquand {

class OnEachEngine : public ::testing::TestWithParam<NumericEngine> {
 protected:
  void SetUp() override {
    if (GetParam() == NumericEngine::X87 && !HaveX87()) GTEST_SKIP() << "no x87 engine in this build";
    SelectNumericEngine(GetParam() == NumericEngine::X87);
    InitNumerics();
  }
};

// For INSTANTIATE_TEST_SUITE_P(Engines, Suite, EachEngine(), EngineName).
inline auto EachEngine() { return ::testing::Values(NumericEngine::X87, NumericEngine::Software); }
inline std::string EngineName(const ::testing::TestParamInfo<NumericEngine>& info) {
  return info.param == NumericEngine::X87 ? "X87" : "Software";
}

}  // namespace mirquand
