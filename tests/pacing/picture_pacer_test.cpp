// The pace of the live devices' pictures, on a clock that the test drives:
// at most 30 a second, the clock read on every 64th offer only, and from the
// start of each picture twice the time that it took before the next.
#include "pacing/picture_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/pacing/test_clock.h"

namespace mirquand {
namespace {

using test::InSeconds;
using test::Seconds;
using test::TestClock;

// Makes n offers at the present moment; true if any of them was due.
bool DueWithin(PicturePacer& pacer, int n) {
  bool due = false;
  for (int k = 0; k < n; ++k) due = pacer.OfferDue() || due;
  return due;
}

TEST(PicturePacerTest, TheFirstPictureIsDueAThirtiethOfASecondAfterTheStart) {
  TestClock clock;
  PicturePacer pacer(clock);
  pacer.Start();
  long reads = clock.reads;
  // 63 offers: the clock is not read, and nothing is due.
  EXPECT_FALSE(DueWithin(pacer, 63));
  EXPECT_EQ(clock.reads, reads);
  // The 64th looks at the clock: 0.0333 s is short of 1/30 s.
  clock.Advance(Seconds(0.0333));
  EXPECT_FALSE(pacer.OfferDue());
  EXPECT_EQ(clock.reads, reads + 1);
  // Past 1/30 s only the next 64th offer sees it.
  clock.Advance(Seconds(0.0001));
  EXPECT_FALSE(DueWithin(pacer, 63));
  EXPECT_EQ(clock.reads, reads + 1);
  EXPECT_TRUE(pacer.OfferDue());
  EXPECT_EQ(clock.reads, reads + 2);
}

TEST(PicturePacerTest, FromAPicturesStartTheNextWaitsTwiceAsLongAsItTookAndAThirtiethAtLeast) {
  const struct {
    double took;
    double interval;  // worked out by hand: max(1/30, 2 * took)
  } cases[] = {
      {0, 1.0 / 30}, {0.01, 1.0 / 30}, {0.016, 1.0 / 30}, {0.02, 0.04}, {0.05, 0.1}, {0.5, 1.0},
  };
  for (const auto& c : cases) {
    TestClock clock;
    PicturePacer pacer(clock);
    pacer.Start();
    pacer.PictureStarted();
    clock.Advance(Seconds(c.took));
    pacer.PictureSent();
    EXPECT_NEAR(InSeconds(pacer.NextInterval()), c.interval, 1e-9) << "a picture that took " << c.took << " s";
    // Counted from the start of that picture, which took c.took of it.
    clock.Advance(Seconds(c.interval * 0.999 - c.took));
    EXPECT_FALSE(DueWithin(pacer, 64)) << "took " << c.took << " s";
    clock.Advance(Seconds(c.interval * 0.002));
    EXPECT_TRUE(DueWithin(pacer, 64)) << "took " << c.took << " s";
  }
}

TEST(PicturePacerTest, APictureStartedButNotSentRestartsTheIntervalAndKeepsItsLength) {
  TestClock clock;
  PicturePacer pacer(clock);
  pacer.Start();
  pacer.PictureStarted();
  clock.Advance(Seconds(0.1));
  pacer.PictureSent();
  ASSERT_NEAR(InSeconds(pacer.NextInterval()), 0.2, 1e-9);
  // The terminal showed that picture already: nothing was sent.
  clock.Advance(Seconds(0.3));
  pacer.PictureStarted();
  EXPECT_NEAR(InSeconds(pacer.NextInterval()), 0.2, 1e-9);
  clock.Advance(Seconds(0.19));
  EXPECT_FALSE(DueWithin(pacer, 64));
  clock.Advance(Seconds(0.02));
  EXPECT_TRUE(DueWithin(pacer, 64));
}

// A walk like the plotter's: an offer every 10 microseconds for 342 x 342
// dots, each picture drawn when due taking a fixed time.
TEST(PicturePacerTest, AWalkDrawsAtMostThirtyPicturesASecondAndTakesHalfOfTheTimeAtMost) {
  constexpr double kOfferGap = 10e-6;
  for (double cost : {0.0005, 0.01, 0.03, 0.1}) {
    TestClock clock;
    PicturePacer pacer(clock);
    pacer.Start();
    Nanoseconds start = clock.Now();
    double drawing = 0;
    long pictures = 0;
    for (int k = 0; k < 342 * 342; ++k) {
      clock.Advance(Seconds(kOfferGap));
      if (!pacer.OfferDue()) continue;
      pacer.PictureStarted();
      clock.Advance(Seconds(cost));
      pacer.PictureSent();
      drawing += cost;
      ++pictures;
    }
    double elapsed = InSeconds(clock.Now() - start);
    EXPECT_LE(pictures, static_cast<long>(elapsed * 30) + 1) << "cost " << cost;
    EXPECT_LE(drawing, elapsed / 2 + cost) << pictures << " pictures in " << elapsed << " s, cost " << cost;
    // Nor too few: one picture every max(1/30, 2 * cost) seconds from the
    // start of the last, and up to 64 offers' wait for the next look at the
    // clock.
    double period = std::max(1.0 / 30, 2 * cost) + 64 * kOfferGap;
    EXPECT_GE(pictures, static_cast<long>(elapsed / period) - 1) << "in " << elapsed << " s, cost " << cost;
  }
}

// A window at its display's refresh rate: 60 a second, and still twice the
// time a picture took when that is longer; a rate of nothing changes nothing.
TEST(PicturePacerTest, ARefreshRateReplacesThirtyASecond) {
  const struct {
    int perSecond;
    double took;
    double interval;  // by hand: max(1 / perSecond, 2 * took), 1/30 for no rate
  } cases[] = {{60, 0, 1.0 / 60}, {60, 0.005, 1.0 / 60}, {60, 0.02, 0.04}, {144, 0, 1.0 / 144}, {0, 0, 1.0 / 30}};
  for (const auto& c : cases) {
    TestClock clock;
    PicturePacer pacer(clock);
    pacer.SetMostPicturesPerSecond(c.perSecond);
    pacer.Start();
    clock.Advance(Seconds(1.0 / 30 - 0.001));
    EXPECT_EQ(DueWithin(pacer, 64), c.perSecond > 30) << c.perSecond << " a second: the first picture";
    pacer.PictureStarted();
    clock.Advance(Seconds(c.took));
    pacer.PictureSent();
    EXPECT_NEAR(InSeconds(pacer.NextInterval()), c.interval, 1e-9) << c.perSecond << " a second, " << c.took << " s";
  }
}

}  // namespace
}  // namespace mirquand
