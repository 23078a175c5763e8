// The terminal device is a module of its own (a shared object with libchafa
// and libtinfo behind it), loaded only when there is a terminal to draw on,
// so that a run without one loads none of their libraries. This is what the
// program and the module agree on.
#pragma once

#include <termios.h>

#include "display/display_device.h"

namespace mirquand {

// Best: found from the environment and the terminal's answers; the others
// are forced by MIRQUAND_DISPLAY.
enum class TerminalForm { Best, Kitty, Iterm2, Sixel, Symbols };

// The program's SetSignalledTerminalModes (system.h): the module tells the
// program's signal handlers of the modes that its start-up query sets for a
// while. The module has no signal handling of its own: the program hands it
// the one service of its handlers that it uses.
using SignalledModesFunction = void (*)(int fd, const termios* saved, const termios* set,
                                        void (*drain)(int fd, double deadline));

// The terminal device on the controlling terminal, or nullptr (errno tells
// why). drawsPixels: whether it draws the picture in a pixel form (kitty,
// iTerm2, sixels) at the terminal's present size.
using OpenTerminalFunction = DisplayDevice* (*)(TerminalForm form, bool* drawsPixels,
                                                SignalledModesFunction signalledModes);

inline constexpr char kTerminalModuleFile[] = "mirquand_terminal.so";
// Named after the version of this agreement.
inline constexpr char kOpenTerminalSymbol[] = "MirquandOpenTerminalDisplay2";

}  // namespace mirquand
