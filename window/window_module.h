// The window device is a module of its own (a shared object built against
// SDL2), loaded only when a window is wanted, so that a run without one
// loads no SDL library. This is what the program and the module agree on.
#pragma once

#include <cstddef>

#include "display/display_device.h"

namespace mirquand {

struct WindowOptions {
  double holdSeconds = 0;  // the finished picture stays this long
  bool isConsole = false;  // the window stands for the console
  // MIRQUAND_WINDOW: the drawing size (0 x 0: none chosen) or full screen,
  // over what was remembered from the last run.
  int width = 0;
  int height = 0;
  bool fullScreen = false;
  // F12 (or PrintScreen): the screen as it stands saved under a new name,
  // and said in one line. nullptr: the keys do nothing.
  void (*saveScreenshot)(const PixelPicture& picture) = nullptr;
};

// Connects to the display server. The device, or nullptr with the reason
// (one line, no full stop) written into failure.
using OpenWindowFunction = DisplayDevice* (*)(const WindowOptions& options, char* failure, size_t failureSize);

inline constexpr char kWindowModuleFile[] = "mirquand_window.so";
// Named after the version of this agreement: a module from another build of
// another version is not taken for this one.
inline constexpr char kOpenWindowSymbol[] = "MirquandOpenWindowDisplay3";

}  // namespace mirquand
