// The walk's pace on a clock that the test drives: point k of n is plotted
// at start + pace * k / n (at most a millisecond early), the walk ends at
// start + pace, a run behind its schedule catches up without waiting, and a
// stop moves the schedule on by its length once the pacer is told of it.
#include "pacing/walk_pacer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/pacing/test_clock.h"

namespace mirquand {
namespace {

using test::InSeconds;
using test::Seconds;
using test::TestClock;

constexpr long kPoints = 342 * 342;
constexpr double kTolerance = 2e-9;  // the clock's whole nanoseconds, not the schedule
const double kShortestWait = InSeconds(WalkPacer::kShortestWait);

struct Walk {
  double start = 0;
  std::vector<double> plotted;  // the clock when each point was plotted
  double end = 0;               // when the walk was over
  long waits = 0;
};

// A walk of n points, each taking cost seconds to compute; the run waits
// exactly as long as the pacer says. before(k) runs before point k.
Walk RunWalk(TestClock& clock, double pace, long n, double cost,
             const std::function<void(long, WalkPacer&)>& before = {}) {
  WalkPacer pacer(clock, Seconds(pace), n);
  Walk walk;
  pacer.Start();
  walk.start = InSeconds(clock.now);
  auto wait = [&](std::optional<Nanoseconds> until) {
    if (!until) return;
    ++walk.waits;
    EXPECT_GT(*until, clock.now) << "a wait into the past";
    clock.Advance(*until - clock.now);
  };
  for (long k = 0; k < n; ++k) {
    if (before) before(k, pacer);
    clock.Advance(Seconds(cost));
    walk.plotted.push_back(InSeconds(clock.now));
    wait(pacer.PointPlotted());
  }
  wait(pacer.Finished());
  walk.end = InSeconds(clock.now);
  return walk;
}

TEST(WalkPacerTest, EachPointComesAtItsShareOfThePaceAndTheWalkLastsThePace) {
  for (double pace : {0.5, 1.0, 10.0, 3600.0}) {
    TestClock clock;
    Walk walk = RunWalk(clock, pace, kPoints, 0);
    ASSERT_EQ(walk.plotted.size(), static_cast<size_t>(kPoints));
    EXPECT_NEAR(walk.plotted.front(), walk.start, kTolerance) << "the first point at once, pace " << pace;
    long off = 0;  // points not in (due - the shortest wait, due]
    for (long k = 0; k < kPoints; ++k) {
      double due = walk.start + pace * static_cast<double>(k) / kPoints;
      double at = walk.plotted[k];
      if (at <= due + kTolerance && at >= due - kShortestWait - kTolerance) continue;
      if (++off == 1)
        ADD_FAILURE() << "pace " << pace << ": point " << k << " at " << at - walk.start << " s, due at "
                      << due - walk.start << " s";
    }
    EXPECT_EQ(off, 0) << "points off their time, pace " << pace;
    double lastDue = walk.start + pace * (kPoints - 1.0) / kPoints;
    EXPECT_LE(walk.plotted.back(), lastDue + kTolerance);
    EXPECT_GE(walk.plotted.back(), lastDue - kShortestWait - kTolerance);
    EXPECT_NEAR(walk.end, walk.start + pace, kTolerance) << "pace " << pace;
    // Waits of a millisecond at least: no more than a thousand a second.
    EXPECT_LE(walk.waits, static_cast<long>(pace / kShortestWait) + 1) << "pace " << pace;
  }
}

TEST(WalkPacerTest, EvenlySpreadOverEveryTenthOfTheWalk) {
  // Ten seconds: each tenth of the walk's time holds a tenth of its points,
  // give or take the points of one shortest wait (10 s / 116964 points
  // apart: 12 of them in a millisecond).
  TestClock clock;
  Walk walk = RunWalk(clock, 10, kPoints, 0);
  std::vector<long> perTenth(10, 0);
  for (double at : walk.plotted) {
    int tenth = static_cast<int>((at - walk.start) / 1.0);
    ASSERT_GE(tenth, 0);
    ASSERT_LT(tenth, 10);
    ++perTenth[tenth];
  }
  for (int tenth = 0; tenth < 10; ++tenth) EXPECT_NEAR(perTenth[tenth], kPoints / 10.0, 13) << "tenth " << tenth;
}

TEST(WalkPacerTest, AWalkSlowerThanThePaceNeverWaits) {
  // 1e-4 s a point: 11.7 s of computing for a pace of 5 s.
  TestClock clock;
  Walk walk = RunWalk(clock, 5, kPoints, 1e-4);
  EXPECT_EQ(walk.waits, 0);
  EXPECT_NEAR(walk.end, walk.start + kPoints * 1e-4, 1e-6);
}

TEST(WalkPacerTest, ARunBehindItsScheduleCatchesUpAndStillEndsOnTime) {
  // Half-way, something takes 0.3 s (a picture slow to send): the points
  // after it come at once until the walk is back on its schedule.
  TestClock clock;
  const double pace = 2;
  Walk walk = RunWalk(clock, pace, kPoints, 0, [&](long k, WalkPacer&) {
    if (k == kPoints / 2) clock.Advance(Seconds(0.3));
  });
  double stall = walk.plotted[kPoints / 2];
  long caughtUp = -1;
  for (long k = kPoints / 2; k < kPoints; ++k) {
    double due = walk.start + pace * static_cast<double>(k) / kPoints;
    if (due >= stall) {
      caughtUp = k;
      break;
    }
    EXPECT_NEAR(walk.plotted[k], stall, kTolerance) << "point " << k << " waited while behind";
  }
  // 0.3 s of a 2 s pace is 15 % of the points, give or take those of one
  // shortest wait (the stalled point may have come that much early).
  EXPECT_NEAR(caughtUp - kPoints / 2, 0.15 * kPoints, kShortestWait / pace * kPoints + 1);
  EXPECT_NEAR(walk.end, walk.start + pace, kTolerance);
}

TEST(WalkPacerTest, AStopMovesTheScheduleOnByItsLength) {
  // A stop of 2 s a quarter into a walk of 4 s: untold, the walk races to
  // where its schedule is and ends on time; told, it goes on at its pace.
  const double pace = 4, stop = 2;
  const struct {
    bool told;
    double end;  // worked out by hand
  } cases[] = {{true, pace + stop}, {false, pace}};
  for (const auto& c : cases) {
    TestClock clock;
    Walk walk = RunWalk(clock, pace, kPoints, 0, [&](long k, WalkPacer& pacer) {
      if (k != kPoints / 4) return;
      clock.Advance(Seconds(stop));
      if (c.told) pacer.Continued();
    });
    EXPECT_NEAR(walk.end - walk.start, c.end, kShortestWait) << (c.told ? "told" : "not told");
    if (!c.told) continue;
    // After the stop the points keep their spacing: the second half of the
    // walk takes half the pace.
    EXPECT_NEAR(walk.plotted[kPoints - 1] - walk.plotted[kPoints / 2], pace / 2, kShortestWait + 1e-4);
  }
}

}  // namespace
}  // namespace mirquand
