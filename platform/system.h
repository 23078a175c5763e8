// What stands in for the PC's system services at start-up and at the end:
// the system version, the standard handles, break checking, and the hooks
// (signals) that the run-time frame takes over and gives back.
#pragma once

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <iterator>

#include "platform/display_device.h"

namespace mirquand {

// Major and minor number, minor in hundredths: 2.10 is {2, 10}.
struct SystemVersion {
  uint8_t major = 0;
  uint8_t minor = 0;
};

// The version this platform reports: one that every check passes.
SystemVersion ReportSystemVersion();

// Opens /dev/null on each of the three standard handles that is closed, so
// that nothing the run opens later takes the number of a closed handle:
// writes to a closed standard output then still change nothing.
void ReserveStandardHandles();

// Break checking is the terminal's interrupt signal: ignored while the
// program runs, the previous disposition put back at the end.
struct BreakChecking {
  struct sigaction previous {};
  bool saved = false;
};
void SwitchBreakCheckingOff(BreakChecking& saved);
void RestoreBreakChecking(BreakChecking& saved);

// The signals that the frame takes over: an integer division fault, a write
// to a pipe without a reader or beyond the file-size limit, the signals that
// end the process, and the stop and continue of job control.
inline constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE};

struct SavedHooks {
  struct sigaction ending[std::size(kEndingSignals)] {};
  struct sigaction brokenPipe {};
  struct sigaction fileTooLarge {};
  struct sigaction stop {};
  struct sigaction resume {};
  bool writeSignalsTaken = false;
  bool taken = false;
};

// A write to a pipe without a reader (EPIPE) or beyond the file-size limit
// (EFBIG) fails like any other write instead of ending the process; taken
// first, before anything is written.
void IgnoreFailedWriteSignals(SavedHooks& saved);

// Installs the handlers. An ending signal puts the display device back
// (Abandon), removes the temporary file set below, and then ends the process
// by that same signal; a stop suspends the device first and a continue
// resumes it.
void TakeOverHooks(SavedHooks& saved);
// Gives back whatever of the two was taken.
void GiveBackHooks(SavedHooks& saved);

// The device that the handlers act on; none before the display is opened
// and after it is closed.
void SetSignalledDevice(DisplayDevice* device);

// The file that an ending signal removes before the process ends (a picture
// being written under a temporary name); nullptr for none. The path is
// copied, so that the handler needs nothing but unlink(2).
void SetSignalledTemporaryFile(const char* path);

// While a target is armed, an integer division fault leaves its handler by
// siglongjmp(*target, 1) instead of ending the process.
void ArmDivideTrap(sigjmp_buf* target);
void DisarmDivideTrap();

}  // namespace mirquand
