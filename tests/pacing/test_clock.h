// A clock that the test drives, for the live devices and their pacer: time
// stands still until the test moves it on, and a device's Sleep moves it on
// at once by the time asked, running what the test scheduled for the
// moments that it passes. Tests write their times in seconds (Seconds,
// InSeconds); the clock keeps whole nanoseconds, as every clock does.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "pacing/clock.h"

namespace mirquand::test {

// A test's time in seconds as the clock's, to the nearest nanosecond.
inline Nanoseconds Seconds(double seconds) { return seconds < 0 ? -FromSeconds(-seconds) : FromSeconds(seconds); }
inline double InSeconds(Nanoseconds time) { return static_cast<double>(time.count()) * 1e-9; }

class TestClock : public Clock {
 public:
  Nanoseconds Now() override {
    ++reads;
    return now + (alsoPassed ? alsoPassed() : Nanoseconds{0});
  }
  void Sleep(Nanoseconds duration) override { Advance(duration); }

  void Advance(Nanoseconds duration) {
    now += duration;
    while (!scheduled_.empty() && scheduled_.begin()->first <= now) {
      std::function<void()> action = std::move(scheduled_.begin()->second);
      scheduled_.erase(scheduled_.begin());
      action();
    }
  }
  // Runs action once the clock's own time reaches when.
  void At(Nanoseconds when, std::function<void()> action) { scheduled_.emplace(when, std::move(action)); }

  Nanoseconds now = std::chrono::seconds{100};  // not 0, so that no rule can pass by starting from 0
  // Time that passes besides the clock's own, such as the time that sending
  // a picture's bytes takes.
  std::function<Nanoseconds()> alsoPassed;
  long reads = 0;

 private:
  std::multimap<Nanoseconds, std::function<void()>> scheduled_;
};

}  // namespace mirquand::test
