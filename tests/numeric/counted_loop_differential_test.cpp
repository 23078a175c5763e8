// The software counted loop against the x87's: the same final counter and the
// same error for positive counters and steps whose exponents lie 0 to 24
// apart (the passes where the sum is worked out once per binade of the
// counter), with the limit a few thousand steps on, across binades, through
// ties and rounding carries and up to overflow at the top of the range.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numeric/numeric.h"
#include "tests/numeric/error_of.h"

namespace mirquand {
namespace {

struct Outcome {
  uint32_t end = 0;
  int error = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome RunLoop(NumericEngine engine, Single first, Single limit, Single step) {
  SelectNumericEngine(engine == NumericEngine::X87);
  InitNumerics();
  Outcome outcome;
  outcome.error = ErrorOf([&] { outcome.end = CountedLoop(first, limit, step).bits; });
  return outcome;
}

// Whether the loop ends within 20,000 passes, decided with the host's Single
// additions (the exact sum rounded once, which is also the model's pass): a
// step too small for the counter's last place would run forever.
bool Ends(uint32_t first, uint32_t limit, uint32_t step) {
  volatile float counter = std::bit_cast<float>(first);
  const float end = std::bit_cast<float>(limit), increment = std::bit_cast<float>(step);
  for (int pass = 0; pass < 20000; ++pass) {
    if (!(counter <= end)) return true;
    float next = counter + increment;
    if (std::isinf(next)) return true;  // an overflow, which ends it with an error
    if (next == counter) return false;
    counter = next;
  }
  return false;
}

class CountedLoopAgainstX87 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveX87()) GTEST_SKIP() << "no x87 engine in this build";
  }
  void TearDown() override { SelectNumericEngine(HaveX87()); }

  void Expect(uint32_t first, uint32_t limit, uint32_t step) {
    ASSERT_TRUE(Ends(first, limit, step)) << std::hex << first << " " << limit << " " << step;
    Outcome hardware = RunLoop(NumericEngine::X87, Single{first}, Single{limit}, Single{step});
    Outcome software = RunLoop(NumericEngine::Software, Single{first}, Single{limit}, Single{step});
    EXPECT_EQ(software, hardware) << std::hex << "first " << first << " limit " << limit << " step " << step
                                  << ": software " << software.end << "/" << software.error << ", x87 " << hardware.end
                                  << "/" << hardware.error;
  }
};

uint64_t Next(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// A step `distance` exponents below the counter, and a limit about `passes` steps on.
TEST_F(CountedLoopAgainstX87, RandomRuns) {
  uint64_t state = 0x9E3779B97F4A7C15;
  int runs = 0;
  for (int i = 0; i < 3000; ++i) {
    uint32_t distance = static_cast<uint32_t>(Next(state) % 25);
    uint32_t exponent = 25 + static_cast<uint32_t>(Next(state) % 200);
    uint32_t first = (exponent << 23) | static_cast<uint32_t>(Next(state) & 0x7FFFFF);
    // Short fractions make exact ties and sums that end on a binade's edge.
    uint32_t fraction = static_cast<uint32_t>(Next(state) & 0x7FFFFF);
    if (i % 3 == 0) fraction &= 0x7F0000;
    uint32_t step = ((exponent - distance) << 23) | fraction;
    int passes = 1 + static_cast<int>(Next(state) % 3000);
    double limit = std::bit_cast<float>(first) + passes * static_cast<double>(std::bit_cast<float>(step));
    uint32_t limitBits = std::bit_cast<uint32_t>(static_cast<float>(limit));
    if (!Ends(first, limitBits, step)) continue;
    ++runs;
    Expect(first, limitBits, step);
  }
  EXPECT_GT(runs, 2000);  // most cases end and are compared
}

// Counters in the top binade run into overflow; the limit is the largest
// finite Single or infinity.
TEST_F(CountedLoopAgainstX87, RunsIntoOverflow) {
  uint64_t state = 0x0123456789ABCDEF;
  int runs = 0;
  for (int i = 0; i < 300; ++i) {
    uint32_t distance = static_cast<uint32_t>(Next(state) % 25);
    uint32_t first = 0x7F7FFFFF - static_cast<uint32_t>(Next(state) % 4000);
    uint32_t step = ((254 - distance) << 23) | static_cast<uint32_t>(Next(state) & 0x7FFFFF);
    if (distance > 12) step = ((254 - distance) << 23) | 0x7FFFFF;  // several passes to the top
    uint32_t limit = i % 2 ? 0x7F7FFFFF : 0x7F800000;
    if (!Ends(first, limit, step)) continue;
    ++runs;
    Expect(first, limit, step);
  }
  EXPECT_GT(runs, 200);
}

// Hand-picked: equal exponents (every sum leaves the binade), the step worth
// exactly half the counter's last place (ties both ways).
TEST_F(CountedLoopAgainstX87, Edges) {
  Expect(0x3F800000, 0x3F800000, 0x3F800000);             // 1 + 1
  Expect(0x3FC00000, 0x41200000, 0x3FC00000);             // 1.5 by 1.5 to 10
  Expect(0x4B800000, 0x4B800010, 0x3F800000 + 0x800000);  // 2^24 by 2: exact
  Expect(0x4B000001, 0x4B000101, 0x3FC00000);             // 2^23 + 1 by 1.5: ties
}

// A NaN step, on every engine built, with answers worked out from the model:
// the step is widened before the first test, which makes a signalling NaN an
// invalid operation (error 6) even when the counter starts above the limit; a
// quiet one is no fault there, and once added it makes the counter a NaN,
// which the next test finds unordered (error 6).
TEST(CountedLoopNaNStep, AllEnginesGiveTheModelsAnswer) {
  struct Case {
    uint32_t first, limit, step;
    Outcome expected;
  };
  const Case cases[] = {
      {0x40000000, 0x3F800000, 0x7FA00000, {0, 6}},           // 2 to 1, signalling NaN step
      {0x40000000, 0x3F800000, 0x7F800001, {0, 6}},           // the smallest signalling NaN
      {0x40000000, 0x3F800000, 0xFFA00000, {0, 6}},           // signalling, sign set
      {0x40000000, 0x3F800000, 0x7FC00000, {0x40000000, 0}},  // quiet: no pass, no fault
      {0x40000000, 0x3F800000, 0xFFC00000, {0x40000000, 0}},
      {0x3F800000, 0x40000000, 0x7FC00000, {0, 6}},  // 1 to 2: the second test meets the NaN
      {0x3F800000, 0x40000000, 0x7FA00000, {0, 6}},
  };
  std::vector<NumericEngine> engines{NumericEngine::Software};
  if (HaveX87()) engines.push_back(NumericEngine::X87);
  for (NumericEngine engine : engines) {
    for (const Case& c : cases) {
      Outcome outcome = RunLoop(engine, Single{c.first}, Single{c.limit}, Single{c.step});
      // The counter is not returned after an error.
      if (outcome.error != 0) outcome.end = 0;
      EXPECT_EQ(outcome, c.expected) << std::hex << "engine " << (engine == NumericEngine::X87 ? "x87" : "software")
                                     << " first " << c.first << " limit " << c.limit << " step " << c.step << ": "
                                     << outcome.end << "/" << outcome.error;
    }
  }
  SelectNumericEngine(HaveX87());
}

}  // namespace
}  // namespace mirquand
