// TEMPORARY minimal frame so that the plotter links while the real start-up,
// end and error reports are written; replaced whole by that work.
#include "runtime/frame.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/numeric.h"

namespace mirquand {

namespace {
ErrorLocation lastCall;
}

void MarkCallSite(uint16_t offset) { lastCall.offset = offset; }

void StartProgram(void (*program)()) {
  InitNumerics();
  try {
    program();
  } catch (const RunTimeError& error) {
    RaiseRunTimeError(error.code());
  }
  EndProgram();
}

void EndProgram() { std::exit(0); }

void RaiseRunTimeError(uint8_t code) {
  std::printf("\r\nerror %d\r\n", code);
  std::exit(0);
}

}  // namespace mirquand
