// The browser's form of the system services: a page has no process, no
// signals, no handles and no break key, so there is nothing to take over or
// give back, and nothing to hold back from standard error (the page's
// message line shows it at once). The version reported is the one the
// POSIX form reports.
#include "system/system.h"

namespace mirquand {

SystemVersion ReportSystemVersion() { return {3, 30}; }

void ReserveStandardHandles() {}
void SwitchBreakCheckingOff() {}
void RestoreBreakChecking() {}
void IgnoreFailedWriteSignals() {}
void TakeOverHooks() {}
void GiveBackHooks() {}
unsigned long ContinuedCount() { return 0; }
void SetSignalledDevice(DisplayDevice*) {}
void HoldErrorOutput() {}
void ReleaseErrorOutput() {}
// An integer division by zero is a trap of WebAssembly itself, which ends
// the run with an error on the page: there is no handler to arm, and no
// sigsetjmp around the program (whose wrapper would swallow the run-time
// error's exception in Emscripten's default mode).
void RunTrappingDivision(void (*body)(), void (*)()) { body(); }
void DisarmDivideTrap() {}

}  // namespace mirquand
