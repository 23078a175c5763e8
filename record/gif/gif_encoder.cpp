// The recording's GIF encoder, a module loaded when a GIF recording is made:
// a GIF89a of four colours that loops for ever, each picture after the first
// only its rectangle, the pixels it keeps transparent where a colour is free
// for that. giflib writes the file's structure; the image data is the
// module's own LZW codes (gif_codes.h), in whichever of a few parses and row
// orders is shortest for the picture.
#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "record/gif/gif_codes.h"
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
  uint8_t* canvas;      // the attributes shown, for a picture that needs every colour
  uint8_t* pixels;      // the picture's rectangle as written, rows in order
  uint8_t* interlaced;  // the same, rows in the interlaced order
  size_t pixelRoom;
  GifCodeTable table;
  uint8_t globalColours[4][3];
  bool started;
};

namespace {

constexpr int kColours = 4;
constexpr int kLookaheadRows = 8;
constexpr size_t kLookaheadLargest = 320 * 240;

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
  std::free(encoder->pixels);
  std::free(encoder->interlaced);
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
  if (encoder != nullptr) encoder->canvas = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * height, 1));
  if (encoder == nullptr || encoder->canvas == nullptr) {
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
  const size_t count = static_cast<size_t>(width) * height;
  if (count > encoder->pixelRoom) {
    std::free(encoder->pixels);
    std::free(encoder->interlaced);
    encoder->pixels = static_cast<uint8_t*>(std::malloc(count));
    encoder->interlaced = static_cast<uint8_t*>(std::malloc(count));
    encoder->pixelRoom = encoder->pixels != nullptr && encoder->interlaced != nullptr ? count : 0;
    if (encoder->pixelRoom == 0) {
      GifFreeMapObject(local);
      return Fail(failure, "cannot write the GIF", E_GIF_ERR_NOT_ENOUGH_MEM);
    }
  }
  size_t seen[kColours] = {};
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = picture->pixels + static_cast<size_t>(y) * width;
    uint8_t* shown = encoder->canvas + static_cast<size_t>(picture->top + y) * encoder->width + picture->left;
    uint8_t* row = encoder->pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      if (source[x] != kKeptPixel) shown[x] = source[x] & 3;
      row[x] =
          source[x] == kKeptPixel && transparent != NO_TRANSPARENT_COLOR ? static_cast<uint8_t>(transparent) : shown[x];
      ++seen[row[x]];
    }
  }
  // The interlaced order: every eighth row from 0, every eighth from 4,
  // every fourth from 2, every second from 1.
  static constexpr int kPassStart[] = {0, 4, 2, 1};
  static constexpr int kPassStep[] = {8, 8, 4, 2};
  uint8_t* out = encoder->interlaced;
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kPassStart[pass]; y < height; y += kPassStep[pass]) {
      std::memcpy(out, encoder->pixels + static_cast<size_t>(y) * width, static_cast<size_t>(width));
      out += width;
    }
  }
  // The stretches of dots end where the commonest colour (the kept pixels'
  // one, mostly) resumes.
  uint8_t filler = 0;
  for (uint8_t colour = 1; colour < kColours; ++colour)
    if (seen[colour] > seen[filler]) filler = colour;

  // Every parse in both orders; the shortest is written. The look ahead
  // (eight rows) is for the canvas at scale 1: on larger ones it takes
  // several times as long for a few per cent.
  const bool looksAhead = static_cast<size_t>(encoder->width) * encoder->height <= kLookaheadLargest;
  GifCodes best;
  bool interlace = false;
  for (int order = 0; order < 2; ++order) {
    for (int stops = 0; stops <= (looksAhead ? 4 : 3); ++stops) {
      const size_t lookahead = stops == 4 ? static_cast<size_t>(kLookaheadRows) * width : 0;
      GifCodes codes;
      if (!EncodeGifCodes(order == 0 ? encoder->pixels : encoder->interlaced, count, stops, lookahead, filler,
                          &encoder->table, &codes)) {
        std::free(best.bytes);
        GifFreeMapObject(local);
        return Fail(failure, "cannot write the GIF", E_GIF_ERR_NOT_ENOUGH_MEM);
      }
      if (best.bytes == nullptr || codes.size < best.size) {
        std::free(best.bytes);
        best = codes;
        interlace = order == 1;
      } else {
        std::free(codes.bytes);
      }
    }
  }

  int result = EGifPutImageDesc(encoder->gif, picture->left, picture->top, width, height, interlace, local);
  GifFreeMapObject(local);
  // giflib has written the code size; the codes follow in blocks of at most
  // 255 bytes, each after its length, and an empty block ends them.
  GifByteType block[256];
  for (size_t at = 0; result == GIF_OK && at < best.size; at += block[0]) {
    block[0] = static_cast<GifByteType>(best.size - at < 255 ? best.size - at : 255);
    std::memcpy(block + 1, best.bytes + at, block[0]);
    result = at == 0 ? EGifPutCode(encoder->gif, kGifCodeSize, block) : EGifPutCodeNext(encoder->gif, block);
  }
  std::free(best.bytes);
  if (result == GIF_OK) result = EGifPutCodeNext(encoder->gif, nullptr);
  if (result != GIF_OK) return Fail(failure, "cannot write the GIF", encoder->gif->Error);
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
