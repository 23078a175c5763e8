// Chooses the display device from the MIRQUAND_DISPLAY setting.
#pragma once

#include <memory>

#include "display/display_device.h"
#include "settings/settings.h"

namespace mirquand {

// settings.display: "none" (the memory device), "auto" (the best device available:
// the terminal device on the controlling terminal when it draws pixels, else
// the window device when a display server can be reached, else the terminal
// device with symbols, else the memory device; also for a null or empty
// setting), "window" (the window device; without a display server one line
// on standard error, then the memory device), "terminal" (the terminal device, its
// picture form found from the terminal) or "kitty", "iterm2", "sixel",
// "symbols" (the terminal device with that form); without a controlling
// terminal these four say so on standard error and use the memory device.
// Any other value is named on standard error (quoted where it is not plain)
// with the accepted ones and then treated as "auto". With TERM=dumb the
// controlling terminal gets no control sequence: it is a text screen that
// cannot show the four-colour mode. A terminal that cannot be opened for
// want of file descriptors is said so, and the memory device is used.
// The live devices take MIRQUAND_HOLD from the record (the first to take
// it says a refused value) and the window MIRQUAND_CONSOLE. Every line goes
// to standard error through the console.
std::unique_ptr<DisplayDevice> OpenDisplayDevice(const RunSettings& settings);

// What saves the screen where a window's screenshot key asks (the frame's,
// which writes snapshots); none by default, and the keys do nothing.
void SetScreenshotSaver(void (*save)(const PixelPicture& picture));

}  // namespace mirquand
