/*
 * Turns the count of plotted points into moments to wait for, measured from start_, which moves
 * later after a stop.
 */
#include "pacing/walk_pacer.h"

namespace mirquand {

void WalkPacer::Start() {
  start_ = clock_.Now();
  plotted_ = 0;
  continued_ = false;
}

std::optional<Nanoseconds> WalkPacer::WaitFor(long k, Nanoseconds shortest) {
  Nanoseconds now = clock_.Now();
  if (continued_) {
    continued_ = false;
    // If point k was due at 10 s and it is now 15 s, start_ moves on 5 s: k is due exactly now.
    if (Nanoseconds late = now - DueAt(k); late > Nanoseconds{0}) start_ += late;
  }
  Nanoseconds due = DueAt(k);
  if (due - now < shortest || due <= now) return std::nullopt;
  return due;
}

std::optional<Nanoseconds> WalkPacer::PointPlotted() {
  ++plotted_;
  return WaitFor(plotted_, kShortestWait);
}

std::optional<Nanoseconds> WalkPacer::Finished() {
  // Every moment left, so that the walk never ends before its time.
  return WaitFor(points_, Nanoseconds{0});
}

}  // namespace mirquand
