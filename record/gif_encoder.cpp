// The recording's GIF encoder, a module loaded when a GIF recording is made:
// a GIF89a of four colours that loops for ever, each picture after the first
// only its rectangle, the pixels it keeps transparent where a colour is free
// for that.
#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "record/record_module.h"

namespace mirquand {

// The module keeps to the C library's allocation, so that it needs no C++
// runtime of its own, and a failed allocation is a failed write to giflib.
struct RecordingEncoder {
  GifFileType* gif;
  int width;
  int height;
  uint8_t* bytes;  // the GIF so far
  size_t size;
  size_t room;
  uint8_t* canvas;  // the attributes shown, for a picture that needs every colour
  GifByteType* row;
  uint8_t globalColours[4][3];
  bool started;
};

namespace {

constexpr int kColours = 4;

int Collect(GifFileType* gif, const GifByteType* data, int length) {
  auto* encoder = static_cast<RecordingEncoder*>(gif->UserData);
  size_t needed = encoder->size + static_cast<size_t>(length);
  if (needed > encoder->room) {
    size_t room = encoder->room * 2 > needed ? encoder->room * 2 : needed + 65536;
    auto* bytes = static_cast<uint8_t*>(std::realloc(encoder->bytes, room));
    if (bytes == nullptr) return 0;
    encoder->bytes = bytes;
    encoder->room = room;
  }
  std::memcpy(encoder->bytes + encoder->size, data, static_cast<size_t>(length));
  encoder->size = needed;
  return length;
}

void Free(RecordingEncoder* encoder) {
  std::free(encoder->bytes);
  std::free(encoder->canvas);
  std::free(encoder->row);
  std::free(encoder);
}

bool Fail(RecordingFailure* failure, const char* what, int error) {
  const char* why = GifErrorString(error);
  std::snprintf(failure->message, sizeof failure->message, "%s: %s", what, why != nullptr ? why : "GIF error");
  return false;
}

ColorMapObject* MakeMap(const uint8_t (*colours)[3]) {
  GifColorType entries[kColours];
  for (int i = 0; i < kColours; ++i) entries[i] = {colours[i][0], colours[i][1], colours[i][2]};
  return GifMakeMapObject(kColours, entries);
}

// Loop count 0: for ever.
bool PutLoop(GifFileType* gif) {
  static const GifByteType kApplication[] = "NETSCAPE2.0";
  static const GifByteType kLoopForEver[] = {1, 0, 0};
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, kApplication) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof kLoopForEver, kLoopForEver) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
}

RecordingEncoder* Open(int width, int height, RecordingFailure* failure) {
  auto* encoder = static_cast<RecordingEncoder*>(std::calloc(1, sizeof(RecordingEncoder)));
  if (encoder != nullptr) {
    encoder->canvas = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * height, 1));
    encoder->row = static_cast<GifByteType*>(std::calloc(static_cast<size_t>(width), 1));
  }
  if (encoder == nullptr || encoder->canvas == nullptr || encoder->row == nullptr) {
    if (encoder != nullptr) Free(encoder);
    Fail(failure, "cannot start the GIF", E_GIF_ERR_NOT_ENOUGH_MEM);
    return nullptr;
  }
  encoder->width = width;
  encoder->height = height;
  int error = 0;
  encoder->gif = EGifOpen(encoder, Collect, &error);
  if (encoder->gif == nullptr) {
    Fail(failure, "cannot start the GIF", error);
    Free(encoder);
    return nullptr;
  }
  EGifSetGifVersion(encoder->gif, true);
  return encoder;
}

// The screen's description with the first picture's colours as the global
// table, then the loop.
bool Start(RecordingEncoder* encoder, const RecordingPicture& picture, RecordingFailure* failure) {
  std::memcpy(encoder->globalColours, picture.colours, sizeof encoder->globalColours);
  ColorMapObject* map = MakeMap(picture.colours);
  if (map == nullptr) return Fail(failure, "cannot write the GIF", E_GIF_ERR_NOT_ENOUGH_MEM);
  int result = EGifPutScreenDesc(encoder->gif, encoder->width, encoder->height, 8, 0, map);
  GifFreeMapObject(map);
  if (result != GIF_OK || !PutLoop(encoder->gif)) return Fail(failure, "cannot write the GIF", encoder->gif->Error);
  encoder->started = true;
  return true;
}

bool Add(RecordingEncoder* encoder, const RecordingPicture* picture, RecordingFailure* failure) {
  if (!encoder->started && !Start(encoder, *picture, failure)) return false;
  const int width = picture->width;
  const int height = picture->height;
  // A colour that no pixel of the rectangle takes stands for the kept ones.
  bool used[kColours] = {};
  bool keeps = false;
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    uint8_t pixel = picture->pixels[i];
    if (pixel == kKeptPixel) {
      keeps = true;
    } else {
      used[pixel & 3] = true;
    }
  }
  int transparent = NO_TRANSPARENT_COLOR;
  if (keeps) {
    for (int colour = 0; colour < kColours; ++colour) {
      if (!used[colour]) {
        transparent = colour;
        break;
      }
    }
  }

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = picture->delayCentiseconds;
  control.TransparentColor = transparent;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(encoder->gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_OK)
    return Fail(failure, "cannot write the GIF", encoder->gif->Error);

  // Colours other than the first picture's come with the picture.
  ColorMapObject* local = nullptr;
  if (std::memcmp(encoder->globalColours, picture->colours, sizeof encoder->globalColours) != 0) {
    local = MakeMap(picture->colours);
    if (local == nullptr) return Fail(failure, "cannot write the GIF", E_GIF_ERR_NOT_ENOUGH_MEM);
  }
  int result = EGifPutImageDesc(encoder->gif, picture->left, picture->top, width, height, false, local);
  GifFreeMapObject(local);
  if (result != GIF_OK) return Fail(failure, "cannot write the GIF", encoder->gif->Error);
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = picture->pixels + static_cast<size_t>(y) * width;
    uint8_t* shown = encoder->canvas + static_cast<size_t>(picture->top + y) * encoder->width + picture->left;
    for (int x = 0; x < width; ++x) {
      if (source[x] != kKeptPixel) shown[x] = source[x] & 3;
      encoder->row[x] = static_cast<GifByteType>(
          source[x] == kKeptPixel && transparent != NO_TRANSPARENT_COLOR ? transparent : shown[x]);
    }
    if (EGifPutLine(encoder->gif, encoder->row, width) != GIF_OK)
      return Fail(failure, "cannot write the GIF", encoder->gif->Error);
  }
  return true;
}

bool Finish(RecordingEncoder* encoder, const uint8_t** data, size_t* size, RecordingFailure* failure) {
  int error = 0;
  int result = EGifCloseFile(encoder->gif, &error);
  encoder->gif = nullptr;
  if (result != GIF_OK) return Fail(failure, "cannot finish the GIF", error);
  *data = encoder->bytes;
  *size = encoder->size;
  return true;
}

void Close(RecordingEncoder* encoder) {
  if (encoder->gif != nullptr) {
    int error = 0;
    EGifCloseFile(encoder->gif, &error);
  }
  Free(encoder);
}

constexpr RecordingEncoderEntry kEntry{Open, Add, Finish, Close};

}  // namespace

}  // namespace mirquand

extern "C" __attribute__((visibility("default"))) const mirquand::RecordingEncoderEntry* MirquandRecordingEncoder1() {
  return &mirquand::kEntry;
}
