/*
 * Cuts the raw query at '&' and '=' before decoding either side, so an encoded %26 or %3D stays
 * part of its value. The texts found are held until the query is used up, and only then replace
 * the defaults.
 */
#include "web/web_settings.h"

#include <limits>
#include <optional>

#include "settings/seconds_setting.h"
#include "settings/settings.h"

namespace mirquand {

namespace {

// Gives -1 for a character that is no digit, which Decode tests before it uses the value.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query's name or value as the browser decodes it: '+' is a blank, %HH a
// byte, and a '%' without two hexadecimal digits stays as it is.
std::string Decode(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      // "%2E" gives 2 * 16 + 14 = 46, a full stop.
      decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

RunSettings ReadPageSettings(std::string_view query) {
  if (query.starts_with('?')) query.remove_prefix(1);
  std::optional<std::string> pace, hold;
  while (!query.empty()) {
    size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    // Without the test for npos, end + 1 would wrap to 0 on the last pair and the loop would never
    // end.
    query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
    size_t equals = pair.find('=');
    std::string name = Decode(pair.substr(0, equals));
    std::string value = equals == std::string_view::npos ? "" : Decode(pair.substr(equals + 1));
    // An empty value counts as given: "pace=&pace=5" keeps the empty one.
    if (name == "pace" && !pace) pace = value;
    if (name == "hold" && !hold) hold = value;
  }
  RunSettings settings;
  settings.pace.seconds = kPageDefaultPace;
  settings.hold.seconds = kPageDefaultHold;
  if (pace) {
    settings.pace = ReadSecondsSetting("pace", pace->c_str(), kLongestPace);
    settings.paceText = *pace;
  }
  // Unlike pace, hold has no finite upper limit.
  if (hold) settings.hold = ReadSecondsSetting("hold", hold->c_str(), std::numeric_limits<double>::infinity());
  return settings;
}

}  // namespace mirquand
