#include "pacing/walk_pacer.h"

namespace mirquand {

void WalkPacer::Start() {
  start_ = clock_.Now();
  plotted_ = 0;
  continued_ = false;
}

std::optional<double> WalkPacer::WaitFor(long k, double shortest) {
  double now = clock_.Now();
  if (continued_) {
    continued_ = false;
    if (double late = now - DueAt(k); late > 0) start_ += late;
  }
  double due = DueAt(k);
  if (due - now < shortest || !(due > now)) return std::nullopt;
  return due;
}

std::optional<double> WalkPacer::PointPlotted() {
  ++plotted_;
  return WaitFor(plotted_, kShortestWait);
}

std::optional<double> WalkPacer::Finished() {
  // Every moment left, so that the walk never ends before its time.
  return WaitFor(points_, 0);
}

}  // namespace mirquand
