// Chooses the display device from the MIRQUAND_DISPLAY setting.
#pragma once

#include <memory>

#include "platform/display_device.h"

namespace mirquand {

// setting: "none" (the memory device), "auto" (the best device available;
// also for a null or empty setting). Any other value is named on standard
// error with the accepted ones and then treated as "auto".
std::unique_ptr<DisplayDevice> OpenDisplayDevice(const char* setting);

}  // namespace mirquand
