// What the terminal display learns about its terminal before it draws: the
// colour test, terminfo's strings for the alternate screen and the cursor,
// the answers to the cursor-position and device-attributes queries, and the
// MIRQUAND_HOLD setting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal_picture.h"

namespace mirquand {

// What the terminal's terminfo entry says (empty strings where it has none).
struct TerminfoEntry {
  bool found = false;
  int colours = -1;
  std::string enterAlternate;  // smcup
  std::string leaveAlternate;  // rmcup
  std::string hideCursor;      // civis
  std::string showCursor;      // cnorm
};

// Reads the entry for term (nullptr or "": none) through libtinfo.
TerminfoEntry ReadTerminfo(const char* term);

// A colour display: TERM set and not "dumb", and an entry with at least 8
// colours or COLORTERM saying truecolor or 24bit.
bool IsColourTerminal(const char* term, const TerminfoEntry& entry, const char* colorterm);

// The answers collected after "ESC[6n ESC[c": the cursor position report
// "ESC[row;columnR" and the device attributes "ESC[?a;b;...c".
struct TerminalAnswers {
  std::optional<int> cursorRow, cursorColumn;
  bool attributesSeen = false;
  bool sixels = false;  // attribute 4 among the device attributes
};

// Parses what the terminal sent; bytes that belong to neither answer (keys
// typed meanwhile) are passed over.
TerminalAnswers ParseTerminalAnswers(std::string_view bytes);

// MIRQUAND_HOLD: a plain decimal number of seconds such as "2" or "2.5"
// (nullptr or "": 0). nullopt for anything else, negative values included.
std::optional<double> ParseHoldSeconds(const char* text);

}  // namespace mirquand
