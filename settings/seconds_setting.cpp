/*
 * Turns a setting's text into seconds or into a refusal. ParseSeconds checks the shape of the text
 * and converts it; ReadSecondsSetting then holds the number against the limit and words the
 * refusal.
 */
#include "settings/seconds_setting.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "settings/quoted_setting.h"

namespace mirquand {

bool IsPlainDecimal(const char* text) {
  const char* p = text;
  size_t digits = 0;
  while (*p >= '0' && *p <= '9') ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
  }
  return *p == '\0' && digits > 0;
}

namespace {

std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

std::optional<double> ParseSeconds(const char* text) {
  if (text == nullptr || *text == '\0') return 0.0;
  // The check comes before strtod, which would also accept signs, exponents, hexadecimal, "inf"
  // and leading blanks.
  if (!IsPlainDecimal(text)) return std::nullopt;
  double seconds = std::strtod(text, nullptr);
  // Digits alone can still overflow: strtod gives infinity for a number beyond a double's range.
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

SecondsSetting ReadSecondsSetting(const char* name, const char* text, double most) {
  std::optional<double> seconds = ParseSeconds(text);
  // A null text has parsed as 0 above, so IsPlainDecimal below never receives it.
  std::string setting = std::string(name) + "=" + QuoteSettingValue(text != nullptr ? text : "");
  // Under a finite limit, digits too many for a double are a number above it.
  if ((seconds && *seconds > most) || (!seconds && std::isfinite(most) && IsPlainDecimal(text)))
    return {0, setting + " is more than " + FormatSeconds(most) + " seconds (0 is used)"};
  if (!seconds) return {0, setting + " is not a number of seconds (0 is used)"};
  return {*seconds, std::nullopt};
}

}  // namespace mirquand
