#include "pacing/frame_pacer.h"

#include <algorithm>

namespace mirquand {

void FramePacer::SetMostPicturesPerSecond(int perSecond) {
  if (perSecond <= 0) return;
  shortestInterval_ = Nanoseconds{std::chrono::seconds{1}} / perSecond;
  nextInterval_ = shortestInterval_;
}

void FramePacer::Start() { lastPicture_ = clock_.Now(); }

bool FramePacer::OfferDue() {
  if (++offers_ % kOffersPerClockCheck != 0) return false;
  return clock_.Now() - lastPicture_ >= nextInterval_;
}

void FramePacer::PictureStarted() {
  pictureStart_ = clock_.Now();
  lastPicture_ = pictureStart_;
}

void FramePacer::PictureSent() {
  // Counted from the picture's start: a picture that took d is followed by
  // d in which the terminal can draw it before the next may begin.
  nextInterval_ = std::max(shortestInterval_, 2 * (clock_.Now() - pictureStart_));
}

}  // namespace mirquand
