#include "pacing/clock.h"

#include <time.h>

#include <algorithm>

namespace mirquand {

namespace {

class MonotonicSystemClock : public Clock {
 public:
  Nanoseconds Now() override {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds{now.tv_sec} + Nanoseconds{now.tv_nsec};
  }

  void Sleep(Nanoseconds duration) override {
    if (duration <= Nanoseconds{0}) return;
    // At most a day at a time, which any time_t holds; the callers look at
    // the clock again after every sleep.
    duration = std::min<Nanoseconds>(duration, std::chrono::hours{24});
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
    struct timespec pause {
      static_cast<time_t>(whole.count()), static_cast<long>((duration - whole).count())
    };
    nanosleep(&pause, nullptr);
  }
};

}  // namespace

Clock& MonotonicClock() {
  static MonotonicSystemClock clock;
  return clock;
}

}  // namespace mirquand
