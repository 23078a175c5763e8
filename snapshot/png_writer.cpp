#include "snapshot/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdlib>

namespace mirquand {

namespace {

void OnPngError(png_structp png, png_const_charp message) {
  if (auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png))) {
    failure->errorNumber = errno;
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
  }
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

struct Appender {
  PngAppendFunction append;
  void* context;
};

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  const Appender& appender = *static_cast<const Appender*>(png_get_io_ptr(png));
  appender.append(appender.context, data, length);
}

// The header and the rows. libpng's errors jump from here to the caller's
// setjmp: nothing here owns memory, the row buffer is the caller's.
[[gnu::noinline]] void WriteRows(png_structp png, png_infop info, const IndexedPng& picture, png_byte* row) {
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 2,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4];
  for (int i = 0; i < 4; ++i) palette[i] = {picture.colours[i][0], picture.colours[i][1], picture.colours[i][2]};
  png_set_PLTE(png, info, palette, 4);
  // Pixels a unit across and down, inverse to a pixel's width and height
  // (6 : 5 for pixels 1.2 times as tall as wide).
  if (picture.pixelAspect) png_set_pHYs(png, info, kPixelAspect.height, kPixelAspect.width, PNG_RESOLUTION_UNKNOWN);
  if (picture.quick) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_UP);
    png_set_compression_level(png, 1);
  }
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    picture.fillRow(picture.context, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
}

// Everything that may longjmp lives here, with no object made after the
// setjmp that needs a destructor, so that an error inside libpng leaves
// nothing behind.
bool Write(const IndexedPng& picture, std::FILE* file, Appender* appender, PngFailure* failure) {
  auto* row = static_cast<png_byte*>(std::malloc((static_cast<size_t>(picture.width) + 3) / 4 + 1));
  png_structp png =
      row == nullptr ? nullptr : png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, OnPngWarning);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::free(row);
    if (failure != nullptr) std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::free(row);
    return false;
  }
  if (file != nullptr)
    png_init_io(png, file);
  else
    png_set_write_fn(png, appender, AppendPngBytes, nullptr);
  WriteRows(png, info, picture, row);
  png_destroy_write_struct(&png, &info);
  std::free(row);
  return true;
}

}  // namespace

bool WritePng(const IndexedPng& picture, std::FILE* file, PngFailure* failure) {
  return Write(picture, file, nullptr, failure);
}

bool WritePng(const IndexedPng& picture, PngAppendFunction append, void* context, PngFailure* failure) {
  Appender appender{append, context};
  return Write(picture, nullptr, &appender, failure);
}

}  // namespace mirquand
