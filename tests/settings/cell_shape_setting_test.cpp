// MIRQUAND_CELL_SHAPE: the numbers it takes and the line that refuses the
// others.
#include "settings/cell_shape_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace mirquand {
namespace {

// One table of texts goes through ReadCellShapeSetting, and the shape and the refusal of each
// result are checked together. Both are needed: a shape of 0 without a refusal is an unset or
// empty setting, while 0 with one is a value turned down. What reads as a plain decimal gets the
// range line, as 0.99 does; a sign, an exponent or a blank makes the text no number, so -2 gets
// the other line.
TEST(CellShapeSettingTest, AHeightOverAWidthFromOneToFour) {
  const std::string nines(400, '9');
  const struct {
    const char* text;
    double shape;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {nullptr, 0, nullptr},
      {"", 0, nullptr},
      {"2.4", 2.4, nullptr},  // qterminal's 10 x 24
      {"2", 2, nullptr},
      {"1", 1, nullptr},
      {"4", 4, nullptr},
      {"4.000", 4, nullptr},
      {"1.", 1, nullptr},
      {"0.99", 0, "MIRQUAND_CELL_SHAPE=0.99 is not from 1 to 4 (it is not used)"},
      {"0", 0, "MIRQUAND_CELL_SHAPE=0 is not from 1 to 4 (it is not used)"},
      {"4.01", 0, "MIRQUAND_CELL_SHAPE=4.01 is not from 1 to 4 (it is not used)"},
      {nines.c_str(), 0, nullptr},  // checked below: too large, not "no number"
      {"-2", 0, "MIRQUAND_CELL_SHAPE=-2 is not a number (it is not used)"},
      {"2,4", 0, "MIRQUAND_CELL_SHAPE=2,4 is not a number (it is not used)"},
      {"10x24", 0, "MIRQUAND_CELL_SHAPE=10x24 is not a number (it is not used)"},
      {"nan", 0, "MIRQUAND_CELL_SHAPE=nan is not a number (it is not used)"},
      {"inf", 0, "MIRQUAND_CELL_SHAPE=inf is not a number (it is not used)"},
      {"2e0", 0, "MIRQUAND_CELL_SHAPE=2e0 is not a number (it is not used)"},
      {" 2", 0, "MIRQUAND_CELL_SHAPE=\" 2\" is not a number (it is not used)"},
      {"2\x1b[31m", 0, "MIRQUAND_CELL_SHAPE=\"2\\x1B[31m\" is not a number (it is not used)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
    CellShapeSetting got = ReadCellShapeSetting(c.text);
    EXPECT_DOUBLE_EQ(got.shape, c.shape);
    // Compares addresses, not text, to pick out the one row that points into nines. It has to come
    // before the nullptr branch, which would take that row for an accepted one.
    if (c.text == nines.c_str()) {
      ASSERT_TRUE(got.refusal.has_value());
      EXPECT_NE(got.refusal->find(" is not from 1 to 4 (it is not used)"), std::string::npos);
    } else if (c.refusal == nullptr) {
      // The refusal is dereferenced only when the check fails, and then there is one.
      EXPECT_FALSE(got.refusal.has_value()) << *got.refusal;
    } else {
      ASSERT_TRUE(got.refusal.has_value());
      EXPECT_EQ(*got.refusal, c.refusal);
    }
  }
}

}  // namespace
}  // namespace mirquand
