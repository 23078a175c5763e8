// The recording's WebP encoder, a module loaded when a WebP recording is
// made: libwebp's animation encoder, lossless, with no key frame after the
// first picture, so that each later picture is stored as the rectangle that
// it changes.
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>
#include <cstdlib>

#include "record/record_module.h"

namespace mirquand {

// Allocated with the C library's calloc, so that the module needs no C++
// runtime of its own.
struct RecordingEncoder {
  WebPAnimEncoder* animation;
  WebPPicture canvas;
  WebPConfig config;
  WebPData data;
  int endMilliseconds;  // the last picture's end, the animation's
};

namespace {

bool Fail(RecordingFailure* failure, const char* what, const char* why) {
  std::snprintf(failure->message, sizeof failure->message, "%s: %s", what, why != nullptr ? why : "WebP error");
  return false;
}

RecordingEncoder* Open(int width, int height, RecordingFailure* failure) {
  auto* encoder = static_cast<RecordingEncoder*>(std::calloc(1, sizeof(RecordingEncoder)));
  if (encoder == nullptr) {
    Fail(failure, "cannot start the WebP", "out of memory");
    return nullptr;
  }
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&encoder->config) ||
      !WebPPictureInit(&encoder->canvas)) {
    Fail(failure, "cannot start the WebP", "the library is not the version built against");
    std::free(encoder);
    return nullptr;
  }
  options.anim_params.loop_count = 0;  // for ever
  options.kmax = 0;                    // no key frames: every later picture is a rectangle of change
  options.allow_mixed = 0;
  encoder->config.lossless = 1;
  encoder->canvas.use_argb = 1;
  encoder->canvas.width = width;
  encoder->canvas.height = height;
  if (!WebPPictureAlloc(&encoder->canvas)) {
    Fail(failure, "cannot start the WebP", "out of memory");
    std::free(encoder);
    return nullptr;
  }
  encoder->animation = WebPAnimEncoderNew(width, height, &options);
  if (encoder->animation == nullptr) {
    WebPPictureFree(&encoder->canvas);
    Fail(failure, "cannot start the WebP", "out of memory");
    std::free(encoder);
    return nullptr;
  }
  WebPDataInit(&encoder->data);
  return encoder;
}

bool Add(RecordingEncoder* encoder, const RecordingPicture* picture, RecordingFailure* failure) {
  uint32_t colours[4];
  for (int i = 0; i < 4; ++i) {
    colours[i] = 0xFF000000u | static_cast<uint32_t>(picture->colours[i][0]) << 16 |
                 static_cast<uint32_t>(picture->colours[i][1]) << 8 | picture->colours[i][2];
  }
  WebPPicture& canvas = encoder->canvas;
  for (int y = 0; y < picture->height; ++y) {
    const uint8_t* source = picture->pixels + static_cast<size_t>(y) * picture->width;
    uint32_t* shown = canvas.argb + static_cast<size_t>(picture->top + y) * canvas.argb_stride + picture->left;
    for (int x = 0; x < picture->width; ++x) {
      if (source[x] != kKeptPixel) shown[x] = colours[source[x] & 3];
    }
  }
  // The animation encoder finds the rectangle of change itself, from the
  // whole canvas.
  if (!WebPAnimEncoderAdd(encoder->animation, &canvas, picture->startMilliseconds, &encoder->config))
    return Fail(failure, "cannot write the WebP", WebPAnimEncoderGetError(encoder->animation));
  encoder->endMilliseconds = picture->endMilliseconds;
  return true;
}

bool Finish(RecordingEncoder* encoder, const uint8_t** data, size_t* size, RecordingFailure* failure) {
  // A last call without a picture gives the last picture its duration.
  if (!WebPAnimEncoderAdd(encoder->animation, nullptr, encoder->endMilliseconds, nullptr) ||
      !WebPAnimEncoderAssemble(encoder->animation, &encoder->data))
    return Fail(failure, "cannot finish the WebP", WebPAnimEncoderGetError(encoder->animation));
  *data = encoder->data.bytes;
  *size = encoder->data.size;
  return true;
}

void Close(RecordingEncoder* encoder) {
  WebPDataClear(&encoder->data);
  WebPAnimEncoderDelete(encoder->animation);
  WebPPictureFree(&encoder->canvas);
  std::free(encoder);
}

constexpr RecordingEncoderEntry kEntry{Open, Add, Finish, Close};

}  // namespace

}  // namespace mirquand

extern "C" __attribute__((visibility("default"))) const mirquand::RecordingEncoderEntry* MirquandRecordingEncoder1() {
  return &mirquand::kEntry;
}
