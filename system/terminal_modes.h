// The POSIX system's terminal modes that its signal handlers know of: the
// console's key prompt and the terminal device set them (system.cpp).
#pragma once

#include <termios.h>

namespace mirquand {

// Terminal modes set on a handle for a while (by the start-up query, the key
// prompt): an ending signal or a stop puts back the saved ones, where the
// terminal still has those that were set; a continue sets them again.
// nullptr for none. Copied. An ending signal then calls drain, if given,
// with a deadline (answers the terminal still owes; async-signal-safe).
void SetSignalledTerminalModes(int fd, const termios* saved, const termios* set,
                               void (*drain)(int fd, double deadline) = nullptr);

}  // namespace mirquand
