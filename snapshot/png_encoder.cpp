// The snapshot's PNG encoder, a module loaded when a snapshot is written.
#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <type_traits>

#include "snapshot/png_module.h"

namespace mirquand {

namespace {

// Four pixels of two bits to a byte, leftmost pixel in the high bits.
constexpr int kPackedRowBytes = kPixelColumns / 4;

void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngFailure*>(png_get_error_ptr(png));
  error->errorNumber = errno;
  std::snprintf(error->message, sizeof error->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Everything that may longjmp lives here, with no object that needs a
// destructor, so that an error inside libpng leaves nothing behind.
bool EncodePng(std::FILE* file, const PixelFrame& frame, PngFailure& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(error.message, sizeof error.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(error.message, sizeof error.message, "out of memory");
    return false;
  }
  std::array<png_byte, kPackedRowBytes * kPixelRows> packed;
  std::array<png_bytep, kPixelRows> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kPixelColumns, kPixelRows, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4];
  for (int i = 0; i < 4; ++i) palette[i] = {frame.colours[i][0], frame.colours[i][1], frame.colours[i][2]};
  png_set_PLTE(png, info, palette, 4);
  // Pixels a unit across and down, inverse to a pixel's width and height
  // (6 : 5 for pixels 1.2 times as tall as wide).
  png_set_pHYs(png, info, kPixelAspect.height, kPixelAspect.width, PNG_RESOLUTION_UNKNOWN);
  for (int row = 0; row < kPixelRows; ++row) {
    png_bytep out = &packed[row * kPackedRowBytes];
    const uint8_t* in = frame.attributes + row * kPixelColumns;
    for (int byte = 0; byte < kPackedRowBytes; ++byte) {
      out[byte] = static_cast<png_byte>((in[4 * byte] & 3) << 6 | (in[4 * byte + 1] & 3) << 4 |
                                        (in[4 * byte + 2] & 3) << 2 | (in[4 * byte + 3] & 3));
    }
    rows[row] = out;
  }
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

}  // namespace mirquand

extern "C" __attribute__((visibility("default"))) bool MirquandEncodePng1(std::FILE* file,
                                                                          const mirquand::PixelFrame& frame,
                                                                          mirquand::PngFailure* failure) {
  return mirquand::EncodePng(file, frame, *failure);
}

static_assert(std::is_same_v<decltype(&MirquandEncodePng1), mirquand::EncodePngFunction>,
              "the entry has the agreed type");
