// Shared by the numeric tests: a fixture that runs each case on the chosen
// engine, and the run-time error an operation raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "numeric/numeric.h"

namespace mirquand {

// Parameterised by engine; skips the x87 cases where the build has no x87.
class OnEachEngine : public ::testing::TestWithParam<NumericEngine> {
 protected:
  void SetUp() override {
    if (GetParam() == NumericEngine::X87 && !HaveX87()) GTEST_SKIP() << "no x87 engine in this build";
    SelectNumericEngine(GetParam() == NumericEngine::X87);
    InitNumerics();
  }
};

// The code of the RunTimeError that operation raises; 0 when it raises none.
inline uint8_t ErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RunTimeError& error) {
    return error.code();
  }
  return 0;
}

}  // namespace mirquand
