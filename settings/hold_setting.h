// MIRQUAND_HOLD: how long a live display keeps the finished picture.
#pragma once

namespace mirquand {

// The setting from the environment, a number of seconds as
// settings/seconds_setting.h reads one, with no limit; a malformed value
// counts as 0 and, when nameMalformed, is named in one line on standard
// error.
double HoldSecondsSetting(bool nameMalformed);

}  // namespace mirquand
