// The run-time frame: start-up, the end and the run-time error reports.
#pragma once

#include <cstdint>

namespace mirquand {

// Where the failing operation was called from: the program's code segment
// and the number of the plotter's call site.
struct ErrorLocation {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// The plotter marks each of its calls of an operation before making it, so
// that a report names the call that failed.
void MarkCallSite(uint16_t offset);

// Process entry: the start-up sequence, then program(), which never returns.
[[noreturn]] void StartProgram(void (*program)());

// The orderly end: exit status 0.
[[noreturn]] void EndProgram();

// Reports the error and ends the program through the end sequence.
[[noreturn]] void RaiseRunTimeError(uint8_t code);

}  // namespace mirquand
