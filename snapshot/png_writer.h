// The project's one PNG writer, through Debian's libpng: a picture of
// two-bit attributes with a palette of four colours, to a file (the
// snapshot) or into a string (the terminal's kitty and iTerm2 pictures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "snapshot/png_module.h"

namespace mirquand {

struct IndexedPng {
  int width = 0;
  int height = 0;
  const uint8_t (*colours)[3] = nullptr;  // the four palette entries
  // Fills row y: (width + 3) / 4 bytes, four pixels a byte, the leftmost in
  // the high bits. It must not throw.
  void (*fillRow)(void* context, int y, uint8_t* row) = nullptr;
  void* context = nullptr;
  // With the 5:6 pixel aspect of the 4:3 display (a pHYs chunk).
  bool pixelAspect = false;
  // Compression level 1 and rows filtered only against the one above (a
  // repeated row is then all zeros): for a picture that is sent at once.
  bool quick = false;
};

// Where the bytes go, when not to a file: each piece in turn.
using PngAppendFunction = void (*)(void* context, const uint8_t* bytes, size_t length);

// False, with the failure filled in where one is given, when libpng gives up
// (errno then tells the reason of a failed write). The writer needs nothing
// of the C++ runtime, so that a module with it alone loads only the C
// library and libpng.
bool WritePng(const IndexedPng& picture, std::FILE* file, PngFailure* failure);
bool WritePng(const IndexedPng& picture, PngAppendFunction append, void* context, PngFailure* failure);

}  // namespace mirquand
