#include "record/recording.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "record/record_module.h"
#include "select/display_module.h"

namespace mirquand {

namespace {

constexpr int kScreenPixels = kPixelColumns * kPixelRows;

bool EndsWith(const std::string& path, const char* extension) {
  size_t length = std::strlen(extension);
  if (path.size() <= length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(path[path.size() - length + i])) != extension[i]) return false;
  }
  // A name of its own before the extension, not a folder's ending.
  return path[path.size() - length - 1] != '/';
}

// The moments of the schedule's ticks, rounded as each form counts time;
// rounding the moments, not the steps, keeps the whole schedule's length.
int MillisecondsOf(long tick) { return static_cast<int>((tick * 1000 + 15) / kRecordingPicturesPerSecond); }
int CentisecondsOf(long tick) { return static_cast<int>((tick * 100 + 15) / kRecordingPicturesPerSecond); }

}  // namespace

std::optional<RecordingForm> RecordingFormOf(const std::string& path) {
  if (EndsWith(path, ".gif")) return RecordingForm::Gif;
  if (EndsWith(path, ".webp")) return RecordingForm::Webp;
  return std::nullopt;
}

int ScreenRowOf(int row, int height) {
  return static_cast<int>((2 * static_cast<long>(row) + 1) * kPixelRows / (2 * static_cast<long>(height)));
}

const RecordingEncoderEntry* LoadRecordingEncoder(RecordingForm form, std::string* failure) {
  const char* file = form == RecordingForm::Gif ? kGifModuleFile : kWebpModuleFile;
  auto function = reinterpret_cast<RecordingEncoderFunction>(LoadModuleEntry(file, kRecordingEncoderSymbol, failure));
  if (function == nullptr) return nullptr;
  return function();
}

Recording::Recording(const RecordingEncoderEntry& encoder, int scale)
    : entry_(encoder),
      scale_(std::clamp(scale, 1, kLargestRecordingScale)),
      width_(kRecordingColumns * scale_),
      height_(kRecordingRows * scale_) {
  screenRows_.resize(static_cast<size_t>(height_));
  for (int row = 0; row < height_; ++row) screenRows_[static_cast<size_t>(row)] = ScreenRowOf(row, height_);
}

Recording::~Recording() {
  if (encoder_ != nullptr) entry_.close(encoder_);
}

void Recording::Start(const PixelPicture& frame, double seconds, long points) {
  started_ = true;
  points_ = std::max(points, 1L);
  plotted_ = 0;
  ticks_ = std::max(1L, std::lround(seconds * kRecordingPicturesPerSecond));
  sampledTick_ = 0;
  RecordingFailure failure;
  encoder_ = entry_.open(width_, height_, &failure);
  if (encoder_ == nullptr) {
    failure_ = failure.message;
    return;
  }
  Sample(frame, 0);
}

void Recording::PointPlotted(const PixelPicture& frame) {
  if (!started_ || failure_) return;
  ++plotted_;
  long tick = static_cast<long>(static_cast<int64_t>(std::min(plotted_, points_)) * ticks_ / points_);
  if (tick <= sampledTick_) return;
  sampledTick_ = tick;
  Sample(frame, tick);
}

// The screen at tick: a picture of the rectangle around what changed since
// the last one (the whole screen for the first, or when the colours
// changed), its unchanged pixels kept.
void Recording::Sample(const PixelPicture& frame, long tick) {
  const bool whole = shown_.empty() || std::memcmp(shownColours_, frame.colours, sizeof shownColours_) != 0;
  if (shown_.empty()) shown_.assign(kScreenPixels, 0);
  int left = kPixelColumns, right = -1, top = kPixelRows, bottom = -1;
  if (whole) {
    left = top = 0;
    right = kPixelColumns - 1;
    bottom = kPixelRows - 1;
  } else {
    for (int y = 0; y < kPixelRows; ++y) {
      const uint8_t* now = frame.attributes + y * kPixelColumns;
      const uint8_t* before = shown_.data() + y * kPixelColumns;
      if (std::memcmp(now, before, kPixelColumns) == 0) continue;
      top = std::min(top, y);
      bottom = y;
      for (int x = 0; x < kPixelColumns; ++x) {
        if (now[x] != before[x]) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    if (bottom < 0) return;  // nothing changed
  }
  // The previous picture ends where this one starts.
  if (pending_) Emit(tick, 0);
  if (failure_) return;

  // The canvas rows that show screen rows top to bottom.
  auto first = std::lower_bound(screenRows_.begin(), screenRows_.end(), top);
  auto last = std::upper_bound(screenRows_.begin(), screenRows_.end(), bottom);
  top_ = static_cast<int>(first - screenRows_.begin());
  rectangleHeight_ = static_cast<int>(last - first);
  left_ = left * scale_;
  rectangleWidth_ = (right - left + 1) * scale_;
  pixels_.resize(static_cast<size_t>(rectangleWidth_) * rectangleHeight_);
  uint8_t* out = pixels_.data();
  for (int row = top_; row < top_ + rectangleHeight_; ++row) {
    int y = screenRows_[static_cast<size_t>(row)];
    const uint8_t* now = frame.attributes + y * kPixelColumns;
    const uint8_t* before = shown_.data() + y * kPixelColumns;
    for (int x = left; x <= right; ++x) {
      uint8_t pixel = whole || now[x] != before[x] ? static_cast<uint8_t>(now[x] & 3) : kKeptPixel;
      for (int copy = 0; copy < scale_; ++copy) *out++ = pixel;
    }
  }
  std::memcpy(shown_.data(), frame.attributes, kScreenPixels);
  std::memcpy(shownColours_, frame.colours, sizeof shownColours_);
  std::memcpy(pendingColours_, frame.colours, sizeof pendingColours_);
  pending_ = true;
  pendingTick_ = tick;
}

void Recording::Emit(long endTick, int heldMilliseconds) {
  RecordingPicture picture;
  picture.left = left_;
  picture.top = top_;
  picture.width = rectangleWidth_;
  picture.height = rectangleHeight_;
  picture.pixels = pixels_.data();
  picture.colours = pendingColours_;
  picture.startMilliseconds = MillisecondsOf(pendingTick_);
  picture.endMilliseconds = MillisecondsOf(endTick) + heldMilliseconds;
  picture.delayCentiseconds = CentisecondsOf(endTick) - CentisecondsOf(pendingTick_) + heldMilliseconds / 10;
  RecordingFailure failure;
  if (!entry_.add(encoder_, &picture, &failure)) failure_ = failure.message;
  pending_ = false;
}

std::optional<std::string> Recording::Finish(const PixelPicture& frame, std::vector<uint8_t>& bytes) {
  // A run that ended before its walk began: the screen as it stands alone.
  if (!started_) Start(frame, kUnpacedRecordingSeconds, 1);
  if (failure_) return failure_;
  // What the screen shows now, should it have changed since (a report
  // drawn), comes a tick after the last look.
  long last = sampledTick_;
  Sample(frame, last + 1);
  if (failure_) return failure_;
  long end = std::max(pendingTick_, last);
  Emit(end, kFinishedPictureMilliseconds);
  if (failure_) return failure_;
  const uint8_t* data = nullptr;
  size_t size = 0;
  RecordingFailure failure;
  if (!entry_.finish(encoder_, &data, &size, &failure)) return std::string(failure.message);
  bytes.assign(data, data + size);
  return std::nullopt;
}

}  // namespace mirquand
