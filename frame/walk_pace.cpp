// The walk's pace: the plotter's marks, and the waits between its points on
// the live device's clock.
#include <optional>

#include "frame/frame.h"
#include "pacing/walk_pacer.h"
#include "screen/screen.h"
#include "system/system.h"

namespace mirquand {

namespace {

bool walkIsPaced = false;  // between the marks of a paced walk

DisplayDevice* pacedDevice = nullptr;
double paceSeconds = 0;
std::optional<WalkPacer> pacer;
unsigned long continuesSeen = 0;

// A continue since the last look moves the schedule on by the stop.
void NoticeContinue() {
  unsigned long continues = ContinuedCount();
  if (continues == continuesSeen) return;
  continuesSeen = continues;
  pacer->Continued();
}

void WaitUntil(std::optional<double> until) {
  if (until) pacedDevice->WaitUntil(CurrentFrame(), *until);
}

}  // namespace

void SetWalkPace(DisplayDevice* device, double seconds) {
  walkIsPaced = false;
  pacer.reset();
  pacedDevice = device;
  paceSeconds = seconds;
}

bool MarkWalkStarted(long points) {
  walkIsPaced = false;
  pacer.reset();
  if (pacedDevice == nullptr || !(paceSeconds > 0) || points <= 0) return false;
  Clock* clock = pacedDevice->LiveClock();
  if (clock == nullptr) return false;
  pacer.emplace(*clock, paceSeconds, points);
  continuesSeen = ContinuedCount();
  pacer->Start();
  walkIsPaced = true;
  return true;
}

void MarkPointPlotted() {
  if (!walkIsPaced) return;
  NoticeContinue();
  WaitUntil(pacer->PointPlotted());
}

void MarkWalkEnded() {
  if (!walkIsPaced) return;
  NoticeContinue();
  WaitUntil(pacer->Finished());
  walkIsPaced = false;
  pacer.reset();
}

}  // namespace mirquand
