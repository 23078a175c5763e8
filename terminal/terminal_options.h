// What the program asks of the terminal device: the picture form, and the
// one service of its signal handlers that the device uses.
#pragma once

#include <termios.h>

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

// What the program hands the terminal device when it opens it.
struct TerminalOptions {
  TerminalForm form = TerminalForm::Best;
  double holdSeconds = 0;  // MIRQUAND_HOLD: the finished picture stays this long
  double cellShape = 0;    // MIRQUAND_CELL_SHAPE, for a terminal that tells no pixels (0: none)
  SignalledModesFunction signalledModes = nullptr;
};

}  // namespace mirquand
