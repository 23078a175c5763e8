// The recording's encoders (GIF with giflib, WebP with libwebp's animation
// encoder) are modules of their own, loaded only when a recording is made,
// so that other runs load neither library. This is what the program and the
// modules agree on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirquand {

struct RecordingFailure {
  char message[256] = "";
};

// A pixel of a picture's rectangle that keeps what the picture before showed.
inline constexpr uint8_t kKeptPixel = 4;

// One picture of the animation: the rectangle of the canvas that it changes,
// row by row, each pixel an attribute (0 to 3) or kKeptPixel, and the four
// colours that the attributes show. The picture is shown from start to end
// (milliseconds from the animation's start), delay centiseconds long.
struct RecordingPicture {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  const uint8_t* pixels = nullptr;
  const uint8_t (*colours)[3] = nullptr;
  int startMilliseconds = 0;
  int endMilliseconds = 0;
  int delayCentiseconds = 0;
};

struct RecordingEncoder;

// An encoder's operations. Open makes an animation of a canvas that loops
// for ever; the first picture added covers the whole canvas, with no kept
// pixel. Finish leaves the animation's bytes in *data (the encoder's own,
// valid until Close); Close frees everything, finished or not. On a failure
// (false or nullptr) the failure says why.
struct RecordingEncoderEntry {
  RecordingEncoder* (*open)(int width, int height, RecordingFailure* failure);
  bool (*add)(RecordingEncoder* encoder, const RecordingPicture* picture, RecordingFailure* failure);
  bool (*finish)(RecordingEncoder* encoder, const uint8_t** data, size_t* size, RecordingFailure* failure);
  void (*close)(RecordingEncoder* encoder);
};

using RecordingEncoderFunction = const RecordingEncoderEntry* (*)();

inline constexpr char kGifModuleFile[] = "mirquand_gif.so";
inline constexpr char kWebpModuleFile[] = "mirquand_webp.so";
// Named after the version of this agreement.
inline constexpr char kRecordingEncoderSymbol[] = "MirquandRecordingEncoder1";

}  // namespace mirquand
