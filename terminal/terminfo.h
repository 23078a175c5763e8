// What the terminal's terminfo entry says, read through libtinfo, and
// whether it is a colour display.
#pragma once

#include <string>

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

}  // namespace mirquand
