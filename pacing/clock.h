// The time that the live devices read: when a picture is due, how long a
// finished picture is held. Tests give a device a clock of their own, so
// that nothing they check depends on the machine's speed.
//
// Time is kept in whole nanoseconds, so that whether a moment has come is
// an exact comparison of integers on every CPU: in floating point a due time
// kept in a register with the x87's excess precision can lie just beyond the
// same sum stored as a double, and a clock that stands on the stored one
// never passes it.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

namespace mirquand {

// A span of time; a moment is the span since the clock's fixed moment.
using Nanoseconds = std::chrono::nanoseconds;

// The nearest whole nanoseconds to a number of seconds (a setting's), none
// for zero, a negative number or NaN, and at most 10^9 seconds (31 years),
// so that a moment that far on stays far below 2^63 nanoseconds.
inline Nanoseconds FromSeconds(double seconds) {
  if (!(seconds > 0)) return Nanoseconds{0};
  return Nanoseconds{static_cast<int64_t>(std::llround(std::fmin(seconds, 1e9) * 1e9))};
}

class Clock {
 public:
  virtual ~Clock() = default;
  // The moment now; never goes back.
  virtual Nanoseconds Now() = 0;
  // Waits that long (a signal may end the wait early).
  virtual void Sleep(Nanoseconds duration) = 0;
};

// CLOCK_MONOTONIC and nanosleep.
Clock& MonotonicClock();

}  // namespace mirquand
