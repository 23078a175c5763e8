// The snapshot's PNG encoder, a module loaded when a snapshot is written.
#include <cstdio>
#include <type_traits>

#include "snapshot/png_module.h"
#include "snapshot/png_writer.h"

namespace mirquand {

namespace {

// Four pixels of two bits to a byte, leftmost pixel in the high bits.
void PackRow(void* context, int y, uint8_t* out) {
  const uint8_t* in = static_cast<const PixelPicture*>(context)->attributes + y * kPixelColumns;
  for (int byte = 0; byte < kPixelColumns / 4; ++byte) {
    out[byte] = static_cast<uint8_t>((in[4 * byte] & 3) << 6 | (in[4 * byte + 1] & 3) << 4 |
                                     (in[4 * byte + 2] & 3) << 2 | (in[4 * byte + 3] & 3));
  }
}

bool EncodePng(std::FILE* file, const PixelPicture& frame, PngFailure& failure) {
  IndexedPng picture;
  picture.width = kPixelColumns;
  picture.height = kPixelRows;
  picture.colours = frame.colours;
  picture.fillRow = PackRow;
  picture.context = const_cast<PixelPicture*>(&frame);
  picture.pixelAspect = true;
  return WritePng(picture, file, &failure);
}

}  // namespace

}  // namespace mirquand

extern "C" __attribute__((visibility("default"))) bool MirquandEncodePng1(std::FILE* file,
                                                                          const mirquand::PixelPicture& frame,
                                                                          mirquand::PngFailure* failure) {
  return mirquand::EncodePng(file, frame, *failure);
}

static_assert(std::is_same_v<decltype(&MirquandEncodePng1), mirquand::EncodePngFunction>,
              "the entry has the agreed type");
