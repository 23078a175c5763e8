// The walk recorded as a looping animation (GIF or WebP) that people can
// share: the screen as the walk starts, then a picture every 1/30 s of the
// walk's schedule in which the screen changed, the finished picture shown
// 3 s before the animation begins again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/display_device.h"
#include "settings/settings.h"  // kLargestRecordingScale

namespace mirquand {

enum class RecordingForm { Gif, Webp };

// The form that a file's name asks for by its extension (".gif", ".webp",
// in any case), or nothing.
std::optional<RecordingForm> RecordingFormOf(const std::string& path);

// The canvas at scale 1: the 4:3 screen with square pixels.
inline constexpr int kRecordingColumns = 320;
inline constexpr int kRecordingRows = 240;
inline constexpr int kRecordingPicturesPerSecond = 30;
// The schedule of a walk that no pace spreads out.
inline constexpr double kUnpacedRecordingSeconds = 10;
inline constexpr int kFinishedPictureMilliseconds = 3000;

// The screen row that canvas row `row` of a canvas `height` rows tall shows:
// the one under the row's centre.
int ScreenRowOf(int row, int height);

struct RecordingEncoderEntry;
struct RecordingEncoder;

// Loads the form's encoder module: its entry, or nullptr with the reason.
const RecordingEncoderEntry* LoadRecordingEncoder(RecordingForm form, std::string* failure);

class Recording {
 public:
  // A canvas of scale x 320 by scale x 240 pixels, encoded by the entry's
  // encoder.
  Recording(const RecordingEncoderEntry& encoder, int scale);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // The walk begins, `points` points over `seconds` of its schedule: the
  // first picture is the screen as it stands.
  void Start(const PixelPicture& picture, double seconds, long points);
  // A point of the walk has been plotted: at each new 1/30 s of the
  // schedule the screen is looked at, and a picture of what changed made.
  void PointPlotted(const PixelPicture& picture);
  // The run ends with the screen that picture shows, the snapshot's: the last
  // picture, shown 3 s. The animation's bytes, or the failure.
  std::optional<std::string> Finish(const PixelPicture& picture, std::vector<uint8_t>& bytes);

 private:
  void Sample(const PixelPicture& picture, long tick);
  // The pending picture to the encoder, shown until endTick and then for
  // heldMilliseconds more.
  void Emit(long endTick, int heldMilliseconds);

  const RecordingEncoderEntry& entry_;
  int scale_;
  int width_;
  int height_;
  std::vector<int> screenRows_;  // ScreenRowOf for each canvas row
  RecordingEncoder* encoder_ = nullptr;
  std::optional<std::string> failure_;

  bool started_ = false;
  long points_ = 0;
  long plotted_ = 0;
  long ticks_ = 1;        // the schedule's length in 1/30 s
  long sampledTick_ = 0;  // the last tick at which the screen was looked at

  // The screen as the last picture left it.
  std::vector<uint8_t> shown_;
  uint8_t shownColours_[4][3] = {};

  // The last picture, given to the encoder once its end is known.
  bool pending_ = false;
  long pendingTick_ = 0;
  int left_ = 0, top_ = 0, rectangleWidth_ = 0, rectangleHeight_ = 0;
  std::vector<uint8_t> pixels_;
  uint8_t pendingColours_[4][3] = {};
};

}  // namespace mirquand
