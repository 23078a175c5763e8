// Drives the graphics screen on the display device that MIRQUAND_DISPLAY
// selects, as the program and its run-time frame do: start-up state, the
// set-up, a grid of w = sin z dots (in the host's float arithmetic), the
// restore; SIGTERM puts the terminal back through Abandon.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>

#include "platform/display_select.h"
#include "platform/snapshot.h"
#include "screen/screen.h"
#include "screen/text.h"

namespace {

mirquand::Single FromFloat(float value) {
  mirquand::Single single;
  std::memcpy(&single.bits, &value, sizeof value);
  return single;
}

void DrawPicture() {
  using namespace mirquand;
  static const uint8_t kTitle[] = "Mirquand Vel";
  ClearScreen();
  SetScreenMode(1);
  SetWorldWindow(FromFloat(-1.508f), FromFloat(-1.508f), FromFloat(1.508f), FromFloat(1.508f), 0);
  ClearScreen();
  PrintText(CountedString{12, kTitle});
  for (int i = 0; i < 342; ++i) {
    float x = -3.16f + 0.01851f * static_cast<float>(i);
    for (int j = 0; j < 342; ++j) {
      float y = -3.16f + 0.01851f * static_cast<float>(j);
      PlotPoint(FromFloat(std::sin(x) * std::cosh(y)), FromFloat(std::cos(x) * std::sinh(y)), 15);
    }
  }
}

mirquand::DisplayDevice* device = nullptr;

void Abandon(int signal) {
  if (device != nullptr) device->Abandon();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

int main() {
  using namespace mirquand;
  std::unique_ptr<DisplayDevice> display = OpenDisplayDevice(std::getenv("MIRQUAND_DISPLAY"));
  device = display.get();
  signal(SIGTERM, Abandon);
  TextScreenState state = display->StartupState();
  if (!AttachDisplay(*display, state.columns, state.rows)) Screen().flags.foreignMode = true;
  InitNumerics();
  try {
    DrawPicture();
  } catch (const RunTimeError& error) {
    std::printf("\r\nerror %d\r\n", error.code());
    return 0;
  }
  if (const char* path = std::getenv("MIRQUAND_SNAPSHOT")) {
    if (auto failure = WriteSnapshot(path, CurrentFrame())) std::fprintf(stderr, "%s\n", failure->c_str());
  }
  RestoreTextMode(Screen().textMode.columns, Screen().textMode.rows, true);
  return 0;
}
