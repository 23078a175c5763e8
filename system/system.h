// What stands in for the PC's system services at start-up and at the end:
// the system version, the standard handles, break checking, and the hooks
// (signals) that the run-time frame takes over and gives back.
//
// Signals follow one design. A fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGTRAP, SIGSYS, SIGABRT) is taken by the thread that faults; every other
// signal is asynchronous and taken by the main thread alone, because every
// other thread is started while the main thread holds them blocked
// (HeldSignals), so that it is born with them blocked. The main thread holds
// the job-control signals while it switches the terminal's screens, so that
// a stop or a continue never acts on a half-made switch. Every signal whose
// default ends the process is handled, unless it was ignored at the start:
// the handler, on a stack of its own, puts back what the run changed (the
// query's or the key prompt's modes, the display device through Abandon,
// which is bounded in time and immune to SIGTTOU), removes the temporary
// file, writes the messages held back (HoldErrorOutput), and then ends the
// process by the same signal.
//
// This face names no POSIX type, so that the frame builds on any system: the
// POSIX form is system.cpp, whose terminal modes (for the console and the
// terminal device) are in system/terminal_modes.h; the browser's form is
// web/system/web_system.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/display_device.h"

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
// program runs, the previous disposition put back at the end. The system
// keeps what it saves itself.
void SwitchBreakCheckingOff();
void RestoreBreakChecking();

// The hooks that the frame takes over: the signals whose default action ends
// the process (the real-time ones too), the stop and continue of job
// control, and the two that a failed write raises.
//
// A write to a pipe without a reader (EPIPE) or beyond the file-size limit
// (EFBIG) fails like any other write instead of ending the process; taken
// first, before anything is written.
void IgnoreFailedWriteSignals();

// Installs the handlers, with a stack of their own for the main thread. An
// ending signal puts back what the run changed and then ends the process by
// that same signal; a stop puts the terminal back first and a continue takes
// it again. A signal ignored at the start stays ignored.
void TakeOverHooks();
// Gives back whatever was taken (the failed writes' signals too).
void GiveBackHooks();

// How many times the process has been continued after a stop since the
// hooks were taken over: a paced walk moves its schedule on by the stop.
unsigned long ContinuedCount();

// The device that the handlers act on; none before the display is opened
// and after it is closed.
void SetSignalledDevice(DisplayDevice* device);

// A terminal as standard error shows the run's messages on the screens that
// the run switches and clears. From HoldErrorOutput on, standard error is an
// anonymous file (under a file-size limit, a pipe of 1 MB, which no such
// limit refuses) that keeps whatever anyone writes there (the program, a
// device module, a library); ReleaseErrorOutput, once the text screen is
// back, makes the terminal standard error again and writes out what was
// kept, and so does the handler of a signal that ends the process. Where
// standard error is no terminal nothing is held.
void HoldErrorOutput();
void ReleaseErrorOutput();

// The file that an ending signal removes before the process ends (a picture
// being written under a temporary name); nullptr for none. The path is
// copied, so that the handler needs nothing but unlink(2).
void SetSignalledTemporaryFile(const char* path);

// Runs body with an integer division fault trapped: a fault inside it ends
// body where it stands and calls onFault (which does not return) instead of
// ending the process. Once body returns, or after DisarmDivideTrap, such a
// fault ends the process again.
void RunTrappingDivision(void (*body)(), void (*onFault)());
void DisarmDivideTrap();

}  // namespace mirquand
