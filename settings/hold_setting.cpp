/*
 * Takes the hold time in seconds from the environment, optionally reporting a refused value on
 * standard error.
 */
#include "settings/hold_setting.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "settings/seconds_setting.h"

namespace mirquand {

double HoldSecondsSetting(bool nameMalformed) {
  SecondsSetting hold =
      ReadSecondsSetting("MIRQUAND_HOLD", std::getenv("MIRQUAND_HOLD"), std::numeric_limits<double>::infinity());
  // The flag silences only the message; the reader's seconds are returned either way.
  if (hold.refusal && nameMalformed) std::fprintf(stderr, "mirquand: %s\n", hold.refusal->c_str());
  return hold.seconds;
}

}  // namespace mirquand
