/*
 * Wraps the standard handles in unbuffered reads and writes that start again when a signal
 * interrupts them, and waits by a counted loop or for a key.
 */
#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace mirquand {

bool IsConsole(int handle) { return isatty(handle) == 1; }

void WriteOutputByte(uint8_t byte) {
  while (write(kStandardOutput, &byte, 1) < 0 && errno == EINTR) {
  }
}

namespace {

// All of text to the handle; a write that fails ends it.
void WriteAll(int handle, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = write(handle, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // Gives up on an error or when nothing was taken, so the loop cannot spin; a short write goes
    // on with the rest.
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void WriteOutputText(std::string_view bytes) { WriteAll(kStandardOutput, bytes); }

void WriteErrorText(std::string_view text) { WriteAll(kStandardError, text); }

void ShortPause() {
  // The counters are volatile so that the compiler keeps every pass.
  for (volatile int outer = 0; outer < 200;) {
    for (volatile int inner = 0; inner < 1000;) inner = inner + 1;
    outer = outer + 1;
  }
}

void AwaitKey() {
  // Drops keys typed earlier, which would otherwise end the wait at once.
  tcflush(kStandardInput, TCIFLUSH);
  termios saved;
  // Fails when the input is not a terminal; the settings are then left alone and the read takes a
  // byte or meets the end.
  bool haveSettings = tcgetattr(kStandardInput, &saved) == 0;
  if (haveSettings) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(kStandardInput, TCSANOW, &raw);
  }
  uint8_t key;
  while (read(kStandardInput, &key, 1) < 0 && errno == EINTR) {
  }
  if (haveSettings) tcsetattr(kStandardInput, TCSANOW, &saved);
}

}  // namespace mirquand
