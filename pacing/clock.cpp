#include "pacing/clock.h"

#include <time.h>

#include <cmath>

namespace mirquand {

namespace {

class MonotonicSystemClock : public Clock {
 public:
  double Now() override {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
  }

  void Sleep(double seconds) override {
    if (!(seconds > 0)) return;
    struct timespec pause {
      static_cast<time_t>(seconds), static_cast<long>((seconds - std::floor(seconds)) * 1e9)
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
