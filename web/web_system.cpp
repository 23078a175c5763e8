// The browser's form of the system services: a page has no process, no
// signals, no handles and no break key, so there is nothing to take over or
// give back, and nothing to hold back from standard error (the page's
// message line shows it at once). The version reported is the one the
// POSIX form reports.
#include "system/system.h"

namespace mirquand {

SystemVersion ReportSystemVersion() { return {3, 30}; }

void ReserveStandardHandles() {}
void SwitchBreakCheckingOff(BreakChecking&) {}
void RestoreBreakChecking(BreakChecking&) {}
void IgnoreFailedWriteSignals(SavedHooks&) {}
void TakeOverHooks(SavedHooks&) {}
void GiveBackHooks(SavedHooks&) {}
unsigned long ContinuedCount() { return 0; }
void SetSignalledDevice(DisplayDevice*) {}
void HoldErrorOutput() {}
void ReleaseErrorOutput() {}
// An integer division by zero is a trap of WebAssembly itself, which ends
// the run with an error in the page's console: there is no handler to arm.
void ArmDivideTrap(sigjmp_buf*) {}
void DisarmDivideTrap() {}

}  // namespace mirquand
