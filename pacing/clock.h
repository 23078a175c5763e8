// The time that the live devices read: when a picture is due, how long a
// finished picture is held. Tests give a device a clock of their own, so
// that nothing they check depends on the machine's speed.
#pragma once

namespace mirquand {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since some fixed moment; never goes back.
  virtual double Now() = 0;
  // Waits that many seconds (a signal may end the wait early).
  virtual void Sleep(double seconds) = 0;
};

// CLOCK_MONOTONIC and nanosleep.
Clock& MonotonicClock();

}  // namespace mirquand
