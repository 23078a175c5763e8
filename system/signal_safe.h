// The system services that keep no state: the signal sets that the run
// holds, and the time and the bounded write that a signal handler may use.
// A device module links these and nothing of the program's signal handling,
// whose state has one copy, the program's.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>

namespace mirquand {

// Blocks a set of signals in the calling thread for its lifetime. A thread
// started meanwhile is born with them blocked.
class HeldSignals {
 public:
  explicit HeldSignals(const sigset_t& signals);
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

// Raised by a fault in the thread that faults, or by abort() in its caller.
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};

// Every signal but the faults: held around the calls that may start threads.
// Async-signal-safe, as is the next.
sigset_t AsynchronousSignals();
// Stop, continue and resize: held while the terminal's screens are switched.
sigset_t JobControlSignals();

// The monotonic clock in seconds; async-signal-safe.
double SignalSafeNow();

// Writes all of bytes to fd, again after an interruption; a write that fails
// ends it, leaving errno to tell why (0: the handle took nothing). The count
// written. Async-signal-safe.
size_t WriteAll(int fd, const char* bytes, size_t length);

// Writes all of bytes to fd unless the time runs out (async-signal-safe):
// waits for room while the handle takes nothing, and where the terminal's
// output was paused (Ctrl-S) and stays paused for a quarter of the time,
// starts it again. False when not everything went out.
bool WriteBefore(int fd, const char* bytes, size_t length, double deadline);

// The same modes as far as the run changes them: the input, output and
// local flags and the control characters. Async-signal-safe.
bool SameModes(const termios& a, const termios& b);

}  // namespace mirquand
