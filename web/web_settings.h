// The page's settings, from its query (?pace=10&hold=300), in the run's one
// record: pace and hold in seconds, read by the same code, with the same
// limits and refusals, as MIRQUAND_PACE and MIRQUAND_HOLD are natively.
#pragma once

#include <string_view>

#include "settings/settings.h"

namespace mirquand {

inline constexpr double kPageDefaultPace = 10;
inline constexpr double kPageDefaultHold = 300;

// The query as location.search gives it, with or without its "?". Names
// other than pace and hold are not the program's and are passed over; a name
// given twice counts once, the first time, as the browser's own
// URLSearchParams.get reads it. Unset, pace is 10 s and hold 300 s; a refused
// value gives 0 and its refusal in the record, said by the part that uses it.
RunSettings ReadPageSettings(std::string_view query);

}  // namespace mirquand
