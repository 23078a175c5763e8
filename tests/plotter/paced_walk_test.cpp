// The walk under a pace on a live device whose clock the test drives: each
// point at its share of the pace, the walk lasting the pace with the device
// given the growing picture while the run waits, a continue after a stop
// moving the schedule on; the pause not paced, the picture unchanged.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "frame/frame.h"
#include "memory/memory_display.h"
#include "pacing/walk_pacer.h"
#include "plotter/plotter.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tests/pacing/test_clock.h"

namespace mirquand {
namespace {

using test::InSeconds;
using test::Seconds;
using test::TestClock;

constexpr long kPoints = 342 * 342;  // the walk's points, a stated fact
constexpr double kTolerance = 2e-9;  // the clock's whole nanoseconds
const double kShortestWait = InSeconds(WalkPacer::kShortestWait);

// A memory display with a live clock: a wait moves the clock on to its end.
class LiveMemoryDisplay : public MemoryDisplay {
 public:
  Clock* LiveClock() override { return &clock; }
  void WaitUntil(const PixelPicture& picture, Nanoseconds until) override {
    ++waits;
    if (until <= clock.now) ++pastWaits;
    if (picture.attributes != Screen().pixels.attributes.data()) ++foreignPictures;
    clock.Advance(until - clock.now);
  }
  TestClock clock;
  long waits = 0, pastWaits = 0, foreignPictures = 0;
};

struct Timing {
  std::vector<double> plotted;  // the clock as each point is plotted
  LiveMemoryDisplay* device;
  long stopAt = -1;  // the point before which a stop lasts
  double stopSeconds = 0;
};

void Observe(void* context, Single, Single, Single, Single) {
  auto* timing = static_cast<Timing*>(context);
  if (static_cast<long>(timing->plotted.size()) == timing->stopAt) {
    // Stopped for a while, then continued: the handler counts the continue.
    timing->device->clock.Advance(Seconds(timing->stopSeconds));
    raise(SIGCONT);
  }
  timing->plotted.push_back(InSeconds(timing->device->clock.now));
}

class PacedWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SelectNumericEngine(true);
    InitNumerics();
    ResetScreen();
    ASSERT_TRUE(AttachDisplay(device_, 80, 25));
  }
  void TearDown() override {
    SetWalkPace(nullptr, 0);
    ResetScreen();
  }
  LiveMemoryDisplay device_;
};

TEST_F(PacedWalkTest, EachPointAtItsShareOfThePaceTheWalkLastingItAndThePauseUnpaced) {
  constexpr double kPace = 10;
  SetWalkPace(&device_, kPace);
  SetUpScreen();
  Timing timing{{}, &device_};
  double start = InSeconds(device_.clock.now);
  WalkGrid(Observe, &timing);
  const Nanoseconds endMoment = device_.clock.now;
  double end = InSeconds(endMoment);

  ASSERT_EQ(timing.plotted.size(), static_cast<size_t>(kPoints));
  EXPECT_NEAR(timing.plotted.front(), start, kTolerance) << "the first point at once";
  long off = 0;
  for (long k = 0; k < kPoints; ++k) {
    double due = start + kPace * static_cast<double>(k) / kPoints;
    if (timing.plotted[k] <= due + kTolerance && timing.plotted[k] >= due - kShortestWait - kTolerance) continue;
    if (++off == 1) ADD_FAILURE() << "point " << k << " at " << timing.plotted[k] - start << " s, due " << due - start;
  }
  EXPECT_EQ(off, 0);
  EXPECT_NEAR(end, start + kPace, kTolerance) << "the walk lasts the pace";
  EXPECT_GT(device_.waits, 1000);
  EXPECT_LE(device_.waits, static_cast<long>(kPace / kShortestWait) + 1);
  EXPECT_EQ(device_.pastWaits, 0);
  EXPECT_EQ(device_.foreignPictures, 0) << "the device is given the screen's own picture";

  // The pause neither waits nor looks at the clock.
  long waits = device_.waits, reads = device_.clock.reads;
  Pause();
  EXPECT_EQ(device_.waits, waits);
  EXPECT_EQ(device_.clock.reads, reads);
  EXPECT_EQ(device_.clock.now, endMoment);
  EXPECT_EQ(Variables().count.bits, 0x4B189681u) << "10,000,001: the pause counted in full";
}

TEST_F(PacedWalkTest, ThePacedPictureIsTheUnpacedOne) {
  SetUpScreen();
  WalkGrid();
  PixelBuffer unpaced = Screen().pixels;
  EXPECT_EQ(device_.waits, 0) << "no pace, no wait";
  ResetScreen();
  ASSERT_TRUE(AttachDisplay(device_, 80, 25));
  SetWalkPace(&device_, 1);
  SetUpScreen();
  WalkGrid();
  EXPECT_GT(device_.waits, 0);
  EXPECT_TRUE(Screen().pixels.attributes == unpaced.attributes);
}

TEST_F(PacedWalkTest, AContinueAfterAStopMovesTheScheduleOnByTheStop) {
  TakeOverHooks();
  constexpr double kPace = 4, kStop = 3;
  SetWalkPace(&device_, kPace);
  SetUpScreen();
  Timing timing{{}, &device_, kPoints / 2, kStop};
  double start = InSeconds(device_.clock.now);
  WalkGrid(Observe, &timing);
  double end = InSeconds(device_.clock.now);
  GiveBackHooks();
  // Worked out: half the walk, the stop, the other half at the same pace.
  EXPECT_NEAR(end - start, kPace + kStop, kShortestWait);
  EXPECT_NEAR(timing.plotted.back() - timing.plotted[kPoints / 2], kPace / 2, kShortestWait + 1e-3);
}

}  // namespace
}  // namespace mirquand
