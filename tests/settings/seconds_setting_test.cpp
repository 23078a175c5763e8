// Settings that are a number of seconds: the text that is read as one, and
// the line that names a refused value, for MIRQUAND_HOLD (no limit) and
// MIRQUAND_PACE (at most an hour).
#include "settings/seconds_setting.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace mirquand {
namespace {

TEST(SecondsSettingTest, PlainDecimalSecondsOnly) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {nullptr, 0.0},
      {"", 0.0},
      {"0", 0.0},
      {"2", 2.0},
      {"2.5", 2.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"007", 7.0},
      {"-1", std::nullopt},
      {"-0.5", std::nullopt},
      {"abc", std::nullopt},
      {"1e3", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"2s", std::nullopt},
      {".", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"1.2.3", std::nullopt},
      {"+1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSeconds(c.text), c.seconds) << (c.text ? c.text : "(unset)");
  // Too many digits for a double: refused rather than held for ever.
  EXPECT_EQ(ParseSeconds(std::string(400, '9').c_str()), std::nullopt);
}

TEST(SecondsSettingTest, APaceAboveAnHourOrNoNumberIsRefusedInOneLine) {
  const std::string nines(400, '9');
  const struct {
    const char* text;
    double seconds;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {nullptr, 0, nullptr},
      {"", 0, nullptr},
      {"0", 0, nullptr},
      {"10", 10, nullptr},
      {"0.25", 0.25, nullptr},
      {"3600", 3600, nullptr},
      {"3600.000", 3600, nullptr},
      {"3600.001", 0, "MIRQUAND_PACE=3600.001 is more than 3600 seconds (0 is used)"},
      {"86400", 0, "MIRQUAND_PACE=86400 is more than 3600 seconds (0 is used)"},
      {"-1", 0, "MIRQUAND_PACE=-1 is not a number of seconds (0 is used)"},
      {"nan", 0, "MIRQUAND_PACE=nan is not a number of seconds (0 is used)"},
      {"NaN", 0, "MIRQUAND_PACE=NaN is not a number of seconds (0 is used)"},
      {"inf", 0, "MIRQUAND_PACE=inf is not a number of seconds (0 is used)"},
      {"1e3", 0, "MIRQUAND_PACE=1e3 is not a number of seconds (0 is used)"},
      {"10s", 0, "MIRQUAND_PACE=10s is not a number of seconds (0 is used)"},
      {"1,5", 0, "MIRQUAND_PACE=1,5 is not a number of seconds (0 is used)"},
      {" 10", 0, "MIRQUAND_PACE=\" 10\" is not a number of seconds (0 is used)"},
      {"1\n2", 0, "MIRQUAND_PACE=\"1\\n2\" is not a number of seconds (0 is used)"},
  };
  for (const auto& c : cases) {
    const char* shown = c.text ? c.text : "(unset)";
    SecondsSetting pace = ReadSecondsSetting("MIRQUAND_PACE", c.text, 3600);
    EXPECT_EQ(pace.seconds, c.seconds) << shown;
    if (c.refusal == nullptr) {
      EXPECT_FALSE(pace.refusal) << shown << ": " << pace.refusal.value_or("");
    } else {
      EXPECT_EQ(pace.refusal.value_or("(accepted)"), c.refusal) << shown;
    }
  }
  // A number too long for a double is still a number, and above the limit.
  SecondsSetting huge = ReadSecondsSetting("MIRQUAND_PACE", nines.c_str(), 3600);
  EXPECT_EQ(huge.seconds, 0);
  EXPECT_EQ(huge.refusal.value_or(""), "MIRQUAND_PACE=" + nines + " is more than 3600 seconds (0 is used)");
}

TEST(SecondsSettingTest, AHoldHasNoLimitAndRefusesWhatIsNoNumber) {
  constexpr double kNoLimit = std::numeric_limits<double>::infinity();
  SecondsSetting day = ReadSecondsSetting("MIRQUAND_HOLD", "86400", kNoLimit);
  EXPECT_EQ(day.seconds, 86400);
  EXPECT_FALSE(day.refusal);
  for (const char* text : {"-1", "soon", "2,5"}) {
    SecondsSetting hold = ReadSecondsSetting("MIRQUAND_HOLD", text, kNoLimit);
    EXPECT_EQ(hold.seconds, 0) << text;
    EXPECT_EQ(hold.refusal.value_or(""),
              std::string("MIRQUAND_HOLD=") + text + " is not a number of seconds (0 is used)");
  }
  // Too many digits for a double: refused rather than held for ever.
  SecondsSetting nines = ReadSecondsSetting("MIRQUAND_HOLD", std::string(400, '9').c_str(), kNoLimit);
  EXPECT_EQ(nines.seconds, 0);
  EXPECT_TRUE(nines.refusal);
}

}  // namespace
}  // namespace mirquand
