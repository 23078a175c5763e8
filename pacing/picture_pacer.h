// When a live device shows the picture it is offered. The plotter offers
// one for every dot; drawing each would cost more than the plotting, so a
// picture is due at most kMostPicturesPerSecond times a second, and, counted
// from the start of the last picture, only once twice the time that it took
// to make and send has passed: after each picture the terminal has as long
// again to draw it, and making pictures never takes more than half of the
// run. The device shows the last picture offered itself, before the
// graphics screen goes.
#pragma once

#include "pacing/clock.h"

namespace mirquand {

class PicturePacer {
 public:
  static constexpr int kMostPicturesPerSecond = 30;
  // Offers between two looks at the clock: reading it is dearer than an offer.
  static constexpr unsigned kOffersPerClockCheck = 64;

  explicit PicturePacer(Clock& clock) : clock_(clock) {}

  // A device that knows its display's refresh rate shows at most that many
  // pictures a second instead.
  void SetMostPicturesPerSecond(int perSecond);

  // The graphics screen has just been put up: the next picture is due one
  // interval from now.
  void Start();
  // A changed picture is offered: true when it should be shown now.
  bool OfferDue();
  // A picture is being made from now on (the next is due an interval from
  // now, even if this one turns out to need no drawing).
  void PictureStarted();
  // The picture started last has been sent.
  void PictureSent();

  // The least time from the start of the last picture to the next one.
  Nanoseconds NextInterval() const { return nextInterval_; }
  // The moment from which the next picture is due.
  Nanoseconds NextDue() const { return lastPicture_ + nextInterval_; }

 private:
  static constexpr Nanoseconds kShortestInterval = Nanoseconds{std::chrono::seconds{1}} / kMostPicturesPerSecond;

  Clock& clock_;
  unsigned long offers_ = 0;
  Nanoseconds lastPicture_{0};  // when the last picture was started (or the screen put up)
  Nanoseconds pictureStart_{0};
  Nanoseconds shortestInterval_ = kShortestInterval;
  Nanoseconds nextInterval_ = kShortestInterval;
};

}  // namespace mirquand
