#include "web/browser_clock.h"

#include <emscripten.h>

#include <cmath>

namespace mirquand {

namespace {

EM_JS(unsigned, PageAnimationFrames, (), { return Module.page.animationFrames(); });

class PageClock : public Clock {
 public:
  Nanoseconds Now() override { return Nanoseconds{static_cast<int64_t>(emscripten_get_now() * 1e6)}; }
  // Whole milliseconds, at least one: the page gets its turn on every wait.
  void Sleep(Nanoseconds duration) override {
    double milliseconds = std::ceil(static_cast<double>(duration.count()) / 1e6);
    emscripten_sleep(milliseconds >= 1 ? static_cast<unsigned>(std::fmin(milliseconds, 1e9)) : 1);
  }
};

}  // namespace

Clock& BrowserClock() {
  static PageClock clock;
  return clock;
}

unsigned AnimationFrames() { return PageAnimationFrames(); }

}  // namespace mirquand
