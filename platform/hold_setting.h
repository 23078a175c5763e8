// MIRQUAND_HOLD: how long a live display keeps the finished picture.
#pragma once

#include <optional>

namespace mirquand {

// A plain decimal number of seconds such as "2" or "2.5" (nullptr or "": 0).
// nullopt for anything else, negative values included.
std::optional<double> ParseHoldSeconds(const char* text);

// The setting from the environment; a malformed value counts as 0 and, when
// nameMalformed, is named in one line on standard error.
double HoldSecondsSetting(bool nameMalformed);

}  // namespace mirquand
