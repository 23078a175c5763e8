/*
 * Turns terminfo entries, terminal answers and a duration given as text into checked values.
 * ReadTerminfo fills an entry through libtinfo, which IsColourTerminal then weighs together with
 * TERM and COLORTERM. ParseTerminalAnswers scans one whole buffer and keeps nothing between calls.
 * Malformed answers are passed over, while a malformed duration gives nullopt.
 */
#include "platform/terminal_setup.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Last: <term.h> defines macros named after every capability.
#include <curses.h>
#include <term.h>

namespace mirquand {

namespace {

// A terminfo string without its padding ("$<5>"), which only old terminals need.
std::string CapabilityString(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  std::string text;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        // The loop's own step then passes the '>', so "a$<5>b" gives "ab"; a "$<" that is never
        // closed stays as text.
        p = close;
        continue;
      }
    }
    text.push_back(*p);
  }
  return text;
}

// The numeric parameters of a control sequence; empty ones count as 0.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> values{0};
  for (char c : text) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      // The cap keeps the next multiplication by ten within int, however many digits come.
      values.back() = std::min(values.back() * 10 + (c - '0'), 100000);
    }
  }
  return values;
}

}  // namespace

TerminfoEntry ReadTerminfo(const char* term) {
  TerminfoEntry entry;
  if (term == nullptr || *term == '\0') return entry;
  int status = 0;
  // Given a status pointer, setupterm returns an error for an unknown terminal; with a null one it
  // would exit the process.
  if (setupterm(term, -1, &status) != OK) return entry;
  entry.found = true;
  entry.colours = tigetnum("colors");
  entry.enterAlternate = CapabilityString("smcup");
  entry.leaveAlternate = CapabilityString("rmcup");
  entry.hideCursor = CapabilityString("civis");
  entry.showCursor = CapabilityString("cnorm");
  // Frees the entry that tigetstr's pointers lead into, so the strings must be copied before this.
  del_curterm(cur_term);
  return entry;
}

bool IsColourTerminal(const char* term, const TerminfoEntry& entry, const char* colorterm) {
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  if (entry.found && entry.colours >= 8) return true;
  return colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}

TerminalAnswers ParseTerminalAnswers(std::string_view bytes) {
  TerminalAnswers answers;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    size_t j = i + 2;
    bool privateMarker = j < bytes.size() && bytes[j] == '?';
    if (privateMarker) ++j;
    size_t start = j;
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
    if (j >= bytes.size()) break;
    std::string_view parameters = bytes.substr(start, j - start);
    if (!privateMarker && bytes[j] == 'R') {
      std::vector<int> values = Parameters(parameters);
      if (values.size() == 2 && values[0] >= 1 && values[1] >= 1) {
        answers.cursorRow = values[0];
        answers.cursorColumn = values[1];
      }
    } else if (privateMarker && bytes[j] == 'c') {
      answers.attributesSeen = true;
      std::vector<int> values = Parameters(parameters);
      // The first parameter is the terminal's class, so the search starts at the second:
      // "ESC[?62;4c" sets sixels.
      for (size_t k = 1; k < values.size(); ++k) answers.sixels = answers.sixels || values[k] == 4;
    }
    i = j;
  }
  return answers;
}

std::optional<double> ParseHoldSeconds(const char* text) {
  if (text == nullptr || *text == '\0') return 0.0;
  const char* p = text;
  size_t digits = 0;
  while (*p >= '0' && *p <= '9') ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
  }
  // Signs, exponents, spaces and a lone "." are refused here; "5." and ".5" pass.
  if (*p != '\0' || digits == 0) return std::nullopt;
  double seconds = std::strtod(text, nullptr);
  // A long enough run of digits overflows strtod to infinity.
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

}  // namespace mirquand
