// The recording's schedule and rectangles, as the encoders receive them:
// an encoder that keeps what it is given, against pictures worked out by
// hand.
#include "record/recording.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "record/record_module.h"

namespace mirquand {

struct RecordingEncoder {
  int width = 0, height = 0;
};

namespace {

struct Received {
  RecordingPicture picture;  // its pixels and colours copied below
  std::vector<uint8_t> pixels;
  std::array<std::array<uint8_t, 3>, 4> colours;
};

std::vector<Received> received;
RecordingEncoder theEncoder;
const uint8_t kFinished[] = "done";

RecordingEncoder* Open(int width, int height, RecordingFailure*) {
  theEncoder = {width, height};
  received.clear();
  return &theEncoder;
}
bool Add(RecordingEncoder*, const RecordingPicture* picture, RecordingFailure*) {
  Received r{*picture, {}, {}};
  r.pixels.assign(picture->pixels, picture->pixels + static_cast<size_t>(picture->width) * picture->height);
  for (int i = 0; i < 4; ++i) std::memcpy(r.colours[i].data(), picture->colours[i], 3);
  received.push_back(r);
  return true;
}
bool Finish(RecordingEncoder*, const uint8_t** data, size_t* size, RecordingFailure*) {
  *data = kFinished;
  *size = 4;
  return true;
}
void Close(RecordingEncoder*) {}

constexpr RecordingEncoderEntry kKeeper{Open, Add, Finish, Close};

class RecordingSchedule : public ::testing::Test {
 protected:
  PixelPicture Pixels() { return {screen_.data(), colours_}; }
  void Set(int x, int y, uint8_t attribute) { screen_[static_cast<size_t>(y) * kPixelColumns + x] = attribute; }

  std::vector<uint8_t> screen_ = std::vector<uint8_t>(kPixelColumns * kPixelRows, 0);
  uint8_t colours_[4][3] = {{0, 0, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};
};

// Ten points over 1 s: each point is three ticks of 1/30 s, so each point
// that changes the screen is a picture.
TEST_F(RecordingSchedule, APictureAtEachTickInWhichTheScreenChanged) {
  Recording recording(kKeeper, 1);
  recording.Start(Pixels(), 1.0, 10);
  for (int point = 0; point < 10; ++point) {
    // Points 3 and 4 land where a dot already is: no change at ticks 12, 15.
    if (point != 3 && point != 4) Set(10 * point, 2, 3);
    recording.PointPlotted(Pixels());
  }
  std::vector<uint8_t> bytes;
  ASSERT_EQ(recording.Finish(Pixels(), bytes), std::nullopt);
  EXPECT_EQ(bytes, std::vector<uint8_t>(kFinished, kFinished + 4));
  EXPECT_EQ(theEncoder.width, 320);
  EXPECT_EQ(theEncoder.height, 240);

  // The whole blank screen, then the eight changed ticks.
  ASSERT_EQ(received.size(), 9u);
  const RecordingPicture& first = received[0].picture;
  EXPECT_EQ(first.left, 0);
  EXPECT_EQ(first.top, 0);
  EXPECT_EQ(first.width, 320);
  EXPECT_EQ(first.height, 240);
  EXPECT_EQ(received[0].pixels, std::vector<uint8_t>(320 * 240, 0));
  // Ticks 0, 3, 6, 9, 18, 21, 24, 27, 30: GIF's hundredths rounded at the
  // moments, 0, 10, 20, 30, 60, 70, 80, 90, 100; WebP's milliseconds 0, 100, ...
  const int ticks[] = {0, 3, 6, 9, 18, 21, 24, 27, 30};
  for (size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const RecordingPicture& picture = received[i].picture;
    EXPECT_EQ(picture.startMilliseconds, ticks[i] * 100 / 3);
    if (i + 1 < 9) {
      EXPECT_EQ(picture.endMilliseconds, ticks[i + 1] * 100 / 3);
      EXPECT_EQ(picture.delayCentiseconds, (ticks[i + 1] - ticks[i]) * 10 / 3);
    } else {
      EXPECT_EQ(picture.endMilliseconds, 1000 + 3000);
      EXPECT_EQ(picture.delayCentiseconds, 300);
    }
    if (i == 0) continue;
    // One screen pixel in row 2: canvas rows 2 and 3 (2.08 and 2.92 rounded down).
    int x = 10 * (i < 4 ? static_cast<int>(i) - 1 : static_cast<int>(i) + 1);
    EXPECT_EQ(picture.left, x);
    EXPECT_EQ(picture.top, 2);
    EXPECT_EQ(picture.width, 1);
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(received[i].pixels, (std::vector<uint8_t>{3, 3}));
  }
}

// The rectangle around what changed: pixels inside it that did not change
// are kept; at scale 2 each screen pixel is two canvas columns wide.
TEST_F(RecordingSchedule, TheRectangleKeepsWhatDidNotChange) {
  Recording recording(kKeeper, 2);
  Set(5, 0, 3);
  recording.Start(Pixels(), 1.0, 1);
  Set(4, 0, 1);
  Set(6, 0, 2);
  recording.PointPlotted(Pixels());
  std::vector<uint8_t> bytes;
  ASSERT_EQ(recording.Finish(Pixels(), bytes), std::nullopt);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(theEncoder.width, 640);
  EXPECT_EQ(theEncoder.height, 480);
  // Screen row 0 is canvas rows 0 and 1 at 480 rows ((2r + 1) * 200 / 960).
  const RecordingPicture& picture = received[1].picture;
  EXPECT_EQ(picture.left, 8);
  EXPECT_EQ(picture.top, 0);
  EXPECT_EQ(picture.width, 6);
  EXPECT_EQ(picture.height, 2);
  const uint8_t k = kKeptPixel;
  EXPECT_EQ(received[1].pixels, (std::vector<uint8_t>{1, 1, k, k, 2, 2, 1, 1, k, k, 2, 2}));
  // One tick: 1 s of schedule is 30 ticks, the one point all of them.
  EXPECT_EQ(received[0].picture.delayCentiseconds, 100);
  EXPECT_EQ(received[1].picture.startMilliseconds, 1000);
}

// New colours make the picture whole again; a change after the walk (a
// report drawn) comes a tick after the walk's end.
TEST_F(RecordingSchedule, NewColoursAndALateChange) {
  Recording recording(kKeeper, 1);
  recording.Start(Pixels(), 0.1, 2);  // three ticks
  Set(0, 0, 3);
  recording.PointPlotted(Pixels());  // tick 1
  colours_[0][2] = 170;
  recording.PointPlotted(Pixels());  // tick 3
  Set(319, 199, 2);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(recording.Finish(Pixels(), bytes), std::nullopt);
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[1].picture.width, 1);
  const RecordingPicture& recoloured = received[2].picture;
  EXPECT_EQ(recoloured.width, 320);
  EXPECT_EQ(recoloured.height, 240);
  EXPECT_EQ(std::count(received[2].pixels.begin(), received[2].pixels.end(), kKeptPixel), 0);
  EXPECT_EQ(received[2].colours[0][2], 170);
  EXPECT_EQ(recoloured.startMilliseconds, 100);
  EXPECT_EQ(recoloured.endMilliseconds, 133);
  const RecordingPicture& late = received[3].picture;
  EXPECT_EQ(late.left, 319);
  EXPECT_EQ(late.top, 239);
  EXPECT_EQ(late.startMilliseconds, 133);
  EXPECT_EQ(late.endMilliseconds, 133 + 3000);
  EXPECT_EQ(late.delayCentiseconds, 300);
}

// A run that ends before its walk: the screen as it stands, shown 3 s.
TEST_F(RecordingSchedule, NoWalkGivesOnePicture) {
  Recording recording(kKeeper, 1);
  Set(1, 1, 3);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(recording.Finish(Pixels(), bytes), std::nullopt);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].picture.width, 320);
  EXPECT_EQ(received[0].picture.delayCentiseconds, 300);
  EXPECT_EQ(received[0].picture.endMilliseconds, 3000);
}

}  // namespace

}  // namespace mirquand
