// Setting values in diagnostics: plain ones as they are, the rest quoted so
// that no byte can end the line or act on a terminal.
#include "settings/quoted_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace mirquand {
namespace {

TEST(QuoteSettingValueTest, PlainValuesStayAndTheRestIsEscaped) {
  using namespace std::string_literals;
  const struct {
    std::string value, shown;
  } cases[] = {
      {"sixel", "sixel"},
      {"2,5", "2,5"},
      {"/tmp/picture-1.png", "/tmp/picture-1.png"},
      {"~!#$%&'()*+-./:;<=>?@[]^_`{|}", "~!#$%&'()*+-./:;<=>?@[]^_`{|}"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"bad\nline", "\"bad\\nline\""},
      {"a\r\tb", "\"a\\r\\tb\""},
      {"\x1b[31mred", "\"\\x1B[31mred\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\x7f\x01", "\"\\x7F\\x01\""},
      {"nul\0byte"s, "\"nul\\x00byte\""},
      {"8-bit \x9b"
       "2J",
       "\"8-bit \\x9B2J\""},
      {"caf\xc3\xa9", "\"caf\\xC3\\xA9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteSettingValue(c.value), c.shown) << c.shown;
}

}  // namespace
}  // namespace mirquand
