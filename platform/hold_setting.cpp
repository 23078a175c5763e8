/*
 * Reads the hold time strictly: the text is scanned by hand first, because strtod alone would also
 * take signs, exponents, "inf" and trailing text.
 */
#include "platform/hold_setting.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/quoted_setting.h"

namespace mirquand {

std::optional<double> ParseHoldSeconds(const char* text) {
  if (text == nullptr || *text == '\0') return 0.0;
  const char* p = text;
  size_t digits = 0;
  while (*p >= '0' && *p <= '9') ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
  }
  // "2." and ".5" pass with one digit each; "." has none and "1e3" stops at the e.
  if (*p != '\0' || digits == 0) return std::nullopt;
  double seconds = std::strtod(text, nullptr);
  // Enough digits overflow strtod to infinity, which is refused.
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

double HoldSecondsSetting(bool nameMalformed) {
  const char* hold = std::getenv("MIRQUAND_HOLD");
  std::optional<double> seconds = ParseHoldSeconds(hold);
  // hold is not null here, since null parses as 0.
  if (!seconds && nameMalformed)
    std::fprintf(stderr, "mirquand: MIRQUAND_HOLD=%s is not a number of seconds (0 is used)\n",
                 QuoteSettingValue(hold).c_str());
  return seconds.value_or(0);
}

}  // namespace mirquand
