// The walk's points at an even rate, so that a live display shows the
// picture growing for as long as the pace asks: point k of n (counted from
// 0) is plotted no earlier than start + pace * k / n, and the walk ends no
// earlier than start + pace. The pacer says until when the run is to
// wait; the live device waits, drawing its pictures meanwhile.
#pragma once

#include <cstdint>
#include <optional>

#include "pacing/clock.h"

namespace mirquand {

class WalkPacer {
 public:
  // Shorter waits are not made: the walk runs on instead, at most this far
  // ahead of its schedule, so that the waits stay few (a thousand a second
  // at most) and each is long beside the cost of a sleep.
  static constexpr Nanoseconds kShortestWait = std::chrono::milliseconds{1};

  WalkPacer(Clock& clock, Nanoseconds pace, long points) : clock_(clock), pace_(pace), points_(points) {}

  // The walk begins: its first point is due now.
  void Start();
  // A point has been plotted: the moment until which the run waits before
  // plotting the next one, or nothing when it goes on at once (it is on
  // time, or behind: a run that fell behind, on a slow machine or behind a
  // slow terminal, catches up without waiting).
  std::optional<Nanoseconds> PointPlotted();
  // The walk is over: the moment until which the run waits so that the walk
  // lasts the pace, or nothing.
  std::optional<Nanoseconds> Finished();
  // The run was stopped and has been continued: at the next look at the
  // clock, the schedule moves on by the time that the stop took, so that
  // the walk goes on at its pace instead of racing to where it would be.
  void Continued() { continued_ = true; }

  // The moment at which point k is due, rounded down; k = n is the walk's
  // end. The pace is split into whole n-ths and the rest so that no product
  // leaves 64 bits.
  Nanoseconds DueAt(long k) const {
    const int64_t whole = pace_.count() / points_, rest = pace_.count() % points_;
    return start_ + Nanoseconds{whole * k + rest * k / points_};
  }
  long Plotted() const { return plotted_; }

 private:
  // The moment at which point k is due, if that is shortest or more ahead.
  std::optional<Nanoseconds> WaitFor(long k, Nanoseconds shortest);

  Clock& clock_;
  Nanoseconds pace_;
  long points_;
  Nanoseconds start_{0};
  long plotted_ = 0;
  bool continued_ = false;
};

}  // namespace mirquand
