// The walk's pace: the plotter's marks, and the waits between its points on
// the live device's clock.
#include <optional>

#include "frame/frame.h"
#include "pacing/walk_pacer.h"
#include "record/recording.h"
#include "screen/screen.h"
#include "system/system.h"
#include "walk_record.h"

namespace mirquand {

namespace {

bool walkIsPaced = false;  // between the marks of a paced walk

DisplayDevice* pacedDevice = nullptr;
Nanoseconds pace{0};
std::optional<WalkPacer> pacer;
unsigned long continuesSeen = 0;

Recording* recording = nullptr;
double recordingSeconds = 0;
bool walkIsRecorded = false;

// A continue since the last look moves the schedule on by the stop.
void NoticeContinue() {
  unsigned long continues = ContinuedCount();
  if (continues == continuesSeen) return;
  continuesSeen = continues;
  pacer->Continued();
}

void WaitUntil(std::optional<Nanoseconds> until) {
  if (until) pacedDevice->WaitUntil(CurrentPicture(), *until);
}

}  // namespace

void SetWalkPace(DisplayDevice* device, double seconds) {
  walkIsPaced = false;
  pacer.reset();
  pacedDevice = device;
  pace = FromSeconds(seconds);
}

void SetWalkRecording(Recording* given, double seconds) {
  walkIsRecorded = false;
  recording = given;
  recordingSeconds = seconds;
}

bool MarkWalkStarted(long points) {
  walkIsPaced = false;
  pacer.reset();
  // A recording follows the walk on its own schedule, whether the walk is
  // paced on a live display or not.
  walkIsRecorded = recording != nullptr && points > 0;
  if (walkIsRecorded) recording->Start(CurrentPicture(), recordingSeconds, points);
  if (pacedDevice == nullptr || pace <= Nanoseconds{0} || points <= 0) return walkIsRecorded;
  Clock* clock = pacedDevice->LiveClock();
  if (clock == nullptr) return walkIsRecorded;
  pacer.emplace(*clock, pace, points);
  continuesSeen = ContinuedCount();
  pacer->Start();
  walkIsPaced = true;
  return true;
}

void MarkPointPlotted() {
  if (walkIsRecorded) recording->PointPlotted(CurrentPicture());
  if (!walkIsPaced) return;
  NoticeContinue();
  WaitUntil(pacer->PointPlotted());
}

void MarkWalkEnded() {
  walkIsRecorded = false;
  if (!walkIsPaced) return;
  NoticeContinue();
  WaitUntil(pacer->Finished());
  walkIsPaced = false;
  pacer.reset();
}

}  // namespace mirquand
