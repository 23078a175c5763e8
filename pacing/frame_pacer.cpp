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
  lastPicture_ = clock_.Now();
  nextInterval_ = std::max(shortestInterval_, 2 * (lastPicture_ - pictureStart_));
}

}  // namespace mirquand
