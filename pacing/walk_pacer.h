// The walk's points at an even rate, so that a live display shows the
// picture growing for as long as the pace asks: point k of n (counted from
// 0) is plotted no earlier than start + seconds * k / n, and the walk ends
// no earlier than start + seconds. The pacer says until when the run is to
// wait; the live device waits, drawing its pictures meanwhile.
#pragma once

#include <optional>

#include "pacing/clock.h"

namespace mirquand {

class WalkPacer {
 public:
  // Shorter waits are not made: the walk runs on instead, at most this far
  // ahead of its schedule, so that the waits stay few (a thousand a second
  // at most) and each is long beside the cost of a sleep.
  static constexpr double kShortestWait = 0.001;

  WalkPacer(Clock& clock, double seconds, long points) : clock_(clock), seconds_(seconds), points_(points) {}

  // The walk begins: its first point is due now.
  void Start();
  // A point has been plotted: the moment until which the run waits before
  // plotting the next one, or nothing when it goes on at once (it is on
  // time, or behind: a run that fell behind, on a slow machine or behind a
  // slow terminal, catches up without waiting).
  std::optional<double> PointPlotted();
  // The walk is over: the moment until which the run waits so that the walk
  // lasts the pace, or nothing.
  std::optional<double> Finished();
  // The run was stopped and has been continued: at the next look at the
  // clock, the schedule moves on by the time that the stop took, so that
  // the walk goes on at its pace instead of racing to where it would be.
  void Continued() { continued_ = true; }

  // The moment at which point k is due; k = n is the walk's end.
  double DueAt(long k) const { return start_ + seconds_ * static_cast<double>(k) / static_cast<double>(points_); }
  long Plotted() const { return plotted_; }

 private:
  // The moment at which point k is due, if that is shortest or more ahead.
  std::optional<double> WaitFor(long k, double shortest);

  Clock& clock_;
  double seconds_;
  long points_;
  double start_ = 0;
  long plotted_ = 0;
  bool continued_ = false;
};

}  // namespace mirquand
