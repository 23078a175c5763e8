// The browser's form of the console: the page is the console. Standard
// output's bytes go to the page's script, which keeps them (the canvas shows
// the text that the frame draws on the graphics screen); standard error's
// lines go to the page's message line, where a person reads them.
#include <emscripten.h>

#include "system/console.h"

namespace mirquand {

namespace {

EM_JS(void, PageOutput, (const char* bytes, size_t length),
      { Module.page.output(HEAPU8.slice(bytes, bytes + length)); });
EM_JS(void, PageMessage, (const char* bytes, size_t length), { Module.page.message(UTF8ToString(bytes, length)); });

}  // namespace

// The page's own keys and pictures are the console; it has no handles.
bool IsConsole(int) { return true; }

void WriteOutputByte(uint8_t byte) { PageOutput(reinterpret_cast<const char*>(&byte), 1); }

void WriteOutputText(std::string_view bytes) { PageOutput(bytes.data(), bytes.size()); }

void WriteErrorText(std::string_view text) { PageMessage(text.data(), text.size()); }

void ShortPause() {
  // The counters are volatile so that the compiler keeps every pass.
  for (volatile int outer = 0; outer < 200;) {
    for (volatile int inner = 0; inner < 1000;) inner = inner + 1;
    outer = outer + 1;
  }
}

// The page's keys, clicks and taps come through the display device.
void AwaitKey(DisplayDevice* device) {
  if (device == nullptr || !device->HasKeys()) return;
  constexpr int kSlice = 100;  // milliseconds
  device->DiscardKeys();
  while (!device->WaitForKey(kSlice)) {
  }
}

}  // namespace mirquand
