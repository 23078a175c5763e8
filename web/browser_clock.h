// The browser's clock: performance.now() and a sleep that hands control back
// to the page (emscripten_sleep) until the time has passed.
#pragma once

#include "pacing/clock.h"

namespace mirquand {

Clock& BrowserClock();

// Animation frames the page has seen so far: a picture is painted at most
// once per frame.
unsigned AnimationFrames();

}  // namespace mirquand
