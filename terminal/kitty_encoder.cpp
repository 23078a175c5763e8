#include "terminal/kitty_encoder.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "snapshot/png_writer.h"
#include "terminal/resampling.h"

namespace mirquand {

namespace {

// The kitty graphics command that shows PNG data over cellsWide x cellsHigh
// cells at the cursor: base64 in chunks of at most 4096 bytes, each of its
// own escape; no answer is asked for.
void AppendKittyPng(std::string& bytes, const std::string& png, int cellsWide, int cellsHigh) {
  constexpr size_t kChunk = 3072;  // bytes of PNG, 4096 in base64
  char header[96];
  int n = std::snprintf(header, sizeof header, "\x1b_Ga=T,f=100,q=2,c=%d,r=%d,", cellsWide, cellsHigh);
  for (size_t at = 0; at < png.size() || at == 0; at += kChunk) {
    size_t length = std::min(kChunk, png.size() - at);
    bool last = at + length >= png.size();
    if (at == 0)
      bytes.append(header, static_cast<size_t>(n));
    else
      bytes.append("\x1b_G");
    bytes.append(last ? "m=0;" : "m=1;");
    AppendBase64(bytes, reinterpret_cast<const unsigned char*>(png.data()) + at, length);
    bytes.append("\x1b\\");
    if (last) break;
  }
}

// The picture scaled into its layout: attribute 0, the background, around it.
struct ScaledRows {
  const PixelPicture* frame;
  const PictureLayout* layout;
  std::vector<int> sourceColumn;
};

void FillScaledRow(void* context, int y, uint8_t* row) {
  const ScaledRows& scaled = *static_cast<const ScaledRows*>(context);
  const PictureLayout& layout = *scaled.layout;
  std::fill_n(row, (layout.imageWidth + 3) / 4, uint8_t{0});
  int pictureRow = y - layout.pictureY;
  if (pictureRow < 0 || pictureRow >= layout.pictureHeight) return;
  const uint8_t* source =
      scaled.frame->attributes + SourceIndex(pictureRow, layout.pictureHeight, kPixelRows) * kPixelColumns;
  for (int k = 0; k < layout.pictureWidth; ++k) {
    int x = layout.pictureX + k;
    row[x / 4] |= static_cast<uint8_t>((source[scaled.sourceColumn[k]] & 3) << (6 - 2 * (x % 4)));
  }
}

}  // namespace

void AppendBase64(std::string& bytes, const unsigned char* data, size_t length) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t k = 0; k < length; k += 3) {
    unsigned value = static_cast<unsigned>(data[k]) << 16;
    if (k + 1 < length) value |= static_cast<unsigned>(data[k + 1]) << 8;
    if (k + 2 < length) value |= data[k + 2];
    bytes += kDigits[value >> 18 & 63];
    bytes += kDigits[value >> 12 & 63];
    bytes += k + 1 < length ? kDigits[value >> 6 & 63] : '=';
    bytes += k + 2 < length ? kDigits[value & 63] : '=';
  }
}

bool EncodeScaledPng(const PixelPicture& frame, const PictureLayout& layout, std::string& png) {
  ScaledRows scaled{&frame, &layout, std::vector<int>(static_cast<size_t>(layout.pictureWidth))};
  for (int x = 0; x < layout.pictureWidth; ++x)
    scaled.sourceColumn[x] = SourceIndex(x, layout.pictureWidth, kPixelColumns);
  IndexedPng picture;
  picture.width = layout.imageWidth;
  picture.height = layout.imageHeight;
  picture.colours = frame.colours;
  picture.fillRow = FillScaledRow;
  picture.context = &scaled;
  picture.quick = true;
  png.clear();
  auto append = [](void* bytes, const uint8_t* data, size_t length) {
    static_cast<std::string*>(bytes)->append(reinterpret_cast<const char*>(data), length);
  };
  if (WritePng(picture, append, &png, nullptr)) return true;
  png.clear();
  return false;
}

void EncodeKitty(const PixelPicture& frame, const PictureLayout& layout, std::string& png, std::string& bytes) {
  // A PNG of the scaled picture: its rows and runs repeat, so it deflates
  // to a small part of the raw pixels.
  bytes.assign(kKittyDeleteImages);
  AppendCursorMove(bytes, layout.top, layout.left);
  if (EncodeScaledPng(frame, layout, png)) AppendKittyPng(bytes, png, layout.cellsWide, layout.cellsHigh);
}

}  // namespace mirquand
