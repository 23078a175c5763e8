// The terminal probe's reading of terminfo, in a file of its own: <term.h>
// defines macros named after every capability (columns, lines, ...).
#include <cstring>
#include <string>

#include "terminal/terminfo.h"

// Last, for those macros.
#include <curses.h>
#include <term.h>

namespace mirquand {

namespace {

// A terminfo string as the terminal takes it: run through tiparm, as the
// entry may spell it with %-codes (constants, conditions) even where the
// capability takes no parameter, and without its padding ("$<5>"), which
// only old terminals need. Empty where the entry's string cannot be made.
std::string CapabilityString(const char* name) {
  char* entry = tigetstr(name);
  if (entry == nullptr || entry == reinterpret_cast<char*>(-1)) return {};
  const char* value = std::strchr(entry, '%') == nullptr ? entry : tiparm(entry);
  if (value == nullptr) return {};
  std::string text;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    text.push_back(*p);
  }
  return text;
}

}  // namespace

TerminfoEntry ReadTerminfo(const char* term) {
  TerminfoEntry entry;
  if (term == nullptr || *term == '\0') return entry;
  int status = 0;
  if (setupterm(term, -1, &status) != OK) return entry;
  entry.found = true;
  entry.colours = tigetnum("colors");
  entry.enterAlternate = CapabilityString("smcup");
  entry.leaveAlternate = CapabilityString("rmcup");
  entry.hideCursor = CapabilityString("civis");
  entry.showCursor = CapabilityString("cnorm");
  del_curterm(cur_term);
  return entry;
}

bool IsColourTerminal(const char* term, const TerminfoEntry& entry, const char* colorterm) {
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  if (entry.found && entry.colours >= 8) return true;
  return colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}

}  // namespace mirquand
