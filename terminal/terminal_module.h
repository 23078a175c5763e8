// The terminal device is a module of its own (a shared object with libchafa
// and libtinfo behind it), loaded only when there is a terminal to draw on,
// so that a run without one loads none of their libraries. This is what the
// program and the module agree on.
#pragma once

#include "display/display_device.h"
#include "terminal/terminal_options.h"

namespace mirquand {

// The terminal device on the controlling terminal, or nullptr (errno tells
// why). drawsPixels: whether it draws the picture in a pixel form (kitty,
// iTerm2, sixels) at the terminal's present size.
using OpenTerminalFunction = DisplayDevice* (*)(const TerminalOptions& options, bool* drawsPixels);

inline constexpr char kTerminalModuleFile[] = "mirquand_terminal.so";
// Named after the version of this agreement.
inline constexpr char kOpenTerminalSymbol[] = "MirquandOpenTerminalDisplay3";

}  // namespace mirquand
