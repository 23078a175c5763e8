// A clock that the test drives, for the live devices and their pacer: time
// stands still until the test moves it on, and a device's Sleep moves it on
// at once by the time asked, running what the test scheduled for the
// moments that it passes.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "pacing/clock.h"

namespace mirquand::testing {

class TestClock : public Clock {
 public:
  double Now() override {
    ++reads;
    return seconds + (alsoPassed ? alsoPassed() : 0);
  }
  void Sleep(double duration) override { Advance(duration); }

  void Advance(double duration) {
    seconds += duration;
    while (!scheduled_.empty() && scheduled_.begin()->first <= seconds) {
      std::function<void()> action = std::move(scheduled_.begin()->second);
      scheduled_.erase(scheduled_.begin());
      action();
    }
  }
  // Runs action once the clock's own seconds reach when.
  void At(double when, std::function<void()> action) { scheduled_.emplace(when, std::move(action)); }

  double seconds = 100;  // not 0, so that no rule can pass by starting from 0
  // Time that passes besides the clock's own seconds, such as the time that
  // sending a picture's bytes takes.
  std::function<double()> alsoPassed;
  long reads = 0;

 private:
  std::multimap<double, std::function<void()>> scheduled_;
};

}  // namespace mirquand::testing
