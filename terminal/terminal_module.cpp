// The terminal device module's entry.
#include <cerrno>
#include <memory>
#include <type_traits>

#include "terminal/terminal_display.h"
#include "terminal/terminal_module.h"

// C linkage keeps the name unmangled, so it has to stay the same as kOpenTerminalSymbol.
extern "C" __attribute__((visibility("default"))) mirquand::DisplayDevice* MirquandOpenTerminalDisplay3(
    const mirquand::TerminalOptions& options, bool* drawsPixels) {
  std::unique_ptr<mirquand::DisplayDevice> device = mirquand::OpenTerminalDisplay(options);
  *drawsPixels = false;
  // drawsPixels is already false here, so the caller never finds it unset.
  if (device == nullptr) return nullptr;
  int error = errno;  // the caller reads it to tell a shortage of descriptors
  *drawsPixels = static_cast<mirquand::TerminalDisplay&>(*device).Form() != mirquand::PictureForm::Symbols;
  errno = error;
  return device.release();
}

// A lookup by name checks no types, so a changed signature has to fail here.
static_assert(std::is_same_v<decltype(&MirquandOpenTerminalDisplay3), mirquand::OpenTerminalFunction>,
              "the entry has the agreed type");
