/*
 * Works in two passes: the first looks for a byte that needs quoting, and the second, run only
 * when there is one, builds the escaped text.
 */
#include "settings/quoted_setting.h"

namespace mirquand {

namespace {

bool Plain(unsigned char c) { return c > ' ' && c < 0x7F && c != '"' && c != '\\'; }

}  // namespace

std::string QuoteSettingValue(std::string_view value) {
  // An empty value is not plain, so it shows as "" rather than as nothing.
  bool plain = !value.empty();
  for (char c : value) plain = plain && Plain(static_cast<unsigned char>(c));
  if (plain) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (byte >= ' ' && byte < 0x7F) {
          quoted += c;
        } else {
          quoted += "\\x";
          // High half first: byte 0x1B becomes \x1B.
          quoted += "0123456789ABCDEF"[byte >> 4];
          quoted += "0123456789ABCDEF"[byte & 0xF];
        }
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace mirquand
