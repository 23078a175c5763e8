#include "platform/display_select.h"

#include <cstdio>
#include <cstring>

#include "platform/memory_display.h"

namespace mirquand {

namespace {

// The best device this build offers. The terminal device joins here: when
// standard output is a terminal that can show the picture, open it instead.
std::unique_ptr<DisplayDevice> OpenAutomaticDevice() { return std::make_unique<MemoryDisplay>(); }

}  // namespace

std::unique_ptr<DisplayDevice> OpenDisplayDevice(const char* setting) {
  if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "auto") == 0) return OpenAutomaticDevice();
  if (std::strcmp(setting, "none") == 0) return std::make_unique<MemoryDisplay>();
  std::fprintf(stderr, "mirquand: MIRQUAND_DISPLAY=%s is not known; use auto or none (auto is used)\n", setting);
  return OpenAutomaticDevice();
}

}  // namespace mirquand
