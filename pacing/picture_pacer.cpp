#include "pacing/picture_pacer.h"

#include <algorithm>

namespace mirquand {

void PicturePacer::SetMostPicturesPerSecond(int perSecond) {
  if (perSecond <= 0) return;
  shortestInterval_ = Nanoseconds{std::chrono::seconds{1}} / perSecond;
  nextInterval_ = shortestInterval_;
}

void PicturePacer::Start() { lastPicture_ = clock_.Now(); }

bool PicturePacer::OfferDue() {
  if (++offers_ % kOffersPerClockCheck != 0) return false;
  return clock_.Now() - lastPicture_ >= nextInterval_;
}

void PicturePacer::PictureStarted() {
  pictureStart_ = clock_.Now();
  lastPicture_ = pictureStart_;
}

void PicturePacer::PictureSent() {
  // Counted from the picture's start: a picture that took d is followed by
  // d in which the terminal can draw it before the next may begin.
  nextInterval_ = std::max(shortestInterval_, 2 * (clock_.Now() - pictureStart_));
}

}  // namespace mirquand
