// A setting that is a number of seconds (MIRQUAND_HOLD, MIRQUAND_PACE): how
// its text is read, and the one line that names a value that is refused.
#pragma once

#include <optional>
#include <string>

namespace mirquand {

// Digits with at most one decimal point among or after them, and nothing
// else ("2", "2.5", ".5", "5.").
bool IsPlainDecimal(const char* text);

// A plain decimal number such as "2" or "2.5" (nullptr or "": 0). nullopt
// for anything else, negative values included, and for one too large for a
// double.
std::optional<double> ParseSeconds(const char* text);

struct SecondsSetting {
  double seconds = 0;
  // When the value was refused (and 0 is used): the line that says so,
  // without the program's name and the line end.
  std::optional<std::string> refusal;
};

// The setting called name with the value text (nullptr: unset), at most
// `most` seconds (infinity: no limit). A value that is no plain number of
// seconds, or is more than `most`, is refused.
SecondsSetting ReadSecondsSetting(const char* name, const char* text, double most);

}  // namespace mirquand
