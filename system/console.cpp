#include "system/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "system/signal_safe.h"
#include "system/system.h"
#include "system/terminal_modes.h"

namespace mirquand {

bool IsConsole(int handle) { return isatty(handle) == 1; }

void WriteOutputByte(uint8_t byte) { WriteAll(kStandardOutput, reinterpret_cast<const char*>(&byte), 1); }

// A write that fails ends the text.
void WriteOutputText(std::string_view bytes) { WriteAll(kStandardOutput, bytes.data(), bytes.size()); }

void WriteErrorText(std::string_view text) { WriteAll(kStandardError, text.data(), text.size()); }

void ShortPause() {
  // The counters are volatile so that the compiler keeps every pass.
  for (volatile int outer = 0; outer < 200;) {
    for (volatile int inner = 0; inner < 1000;) inner = inner + 1;
    outer = outer + 1;
  }
}

namespace {

// Watches standard input and the device in turn: a short wait on the device,
// then a look at the input without waiting.
void AwaitKeyOnEither(DisplayDevice& device, bool watchInput) {
  constexpr int kDeviceSlice = 10;  // milliseconds
  for (;;) {
    if (device.WaitForKey(kDeviceSlice)) return;
    if (!watchInput) continue;
    pollfd ready{kStandardInput, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) continue;
    uint8_t key;
    ssize_t got = read(kStandardInput, &key, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return;  // a key, or an input that ended or failed
  }
}

// One key from standard input. An input that another program left
// non-blocking is waited on, not taken for one that has none: its flags
// belong to every program that shares it, so they are left as they are.
void ReadOneKey() {
  for (;;) {
    uint8_t key;
    if (read(kStandardInput, &key, 1) >= 0) return;  // a key, or the input's end
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{kStandardInput, POLLIN, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return;
    } else if (errno != EINTR) {
      return;
    }
  }
}

}  // namespace

void AwaitKey(DisplayDevice* device) {
  bool deviceKeys = device != nullptr && device->HasKeys();
  bool inputIsTerminal = isatty(kStandardInput) == 1;
  tcflush(kStandardInput, TCIFLUSH);
  if (deviceKeys) device->DiscardKeys();
  termios saved;
  bool haveSettings = tcgetattr(kStandardInput, &saved) == 0;
  if (haveSettings) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Known to the handlers first: a signal before the change finds the
    // terminal without these modes and leaves it as it is.
    SetSignalledTerminalModes(kStandardInput, &saved, &raw);
    tcsetattr(kStandardInput, TCSANOW, &raw);
  }
  if (deviceKeys) {
    AwaitKeyOnEither(*device, inputIsTerminal);
  } else {
    ReadOneKey();
  }
  if (haveSettings) {
    tcsetattr(kStandardInput, TCSANOW, &saved);
    SetSignalledTerminalModes(kStandardInput, nullptr, nullptr);
  }
}

}  // namespace mirquand
