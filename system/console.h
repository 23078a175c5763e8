// The console: the test for a console handle, the only writer of standard
// output (the frame's bytes, the text on a redirected output), the short
// pause and one key read without echo.
#pragma once

#include <cstdint>
#include <string_view>

#include "display/display_device.h"

namespace mirquand {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// A standard handle is the console when it is a terminal.
bool IsConsole(int handle);

// One byte to standard output, unbuffered. The result is ignored: a closed
// or full output, or a pipe without a reader, changes nothing.
void WriteOutputByte(uint8_t byte);
// Bytes to standard output in one go, unbuffered, the result ignored likewise.
void WriteOutputText(std::string_view bytes);

// A whole message to standard error, result ignored.
void WriteErrorText(std::string_view text);

// The pause before the key wait: 200 x 1000 passes of an empty loop.
void ShortPause();

// Discards every key already typed, then waits for one key and reads it
// without echo, the terminal's settings put back afterwards. Every key
// counts, the interrupt, quit and stop keys too: they send no signal while
// the key is awaited. An input that ends or fails (a terminal that has gone)
// ends the wait. A display device
// with keys of its own (a window) is watched beside standard input, which is
// then read only when it is a terminal; a key there, or the device closed,
// ends the wait too.
void AwaitKey(DisplayDevice* device = nullptr);

}  // namespace mirquand
