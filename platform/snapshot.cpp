#include "platform/snapshot.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mirquand {

namespace {

// Four pixels of two bits to a byte, leftmost pixel in the high bits.
constexpr int kPackedRowBytes = kPixelColumns / 4;

struct PngError {
  std::string message;
  int errorNumber = 0;  // errno when libpng gave up, for a failed write
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  error->errorNumber = errno;
  error->message = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Everything that may longjmp lives here, with no object that needs a
// destructor, so that an error inside libpng leaves nothing behind.
bool EncodePng(std::FILE* file, const PixelFrame& frame, PngError& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    error.message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error.message = "out of memory";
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

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::string Reason(const char* what, const std::string& name, int errorNumber) {
  return std::string(what) + " " + name + ": " + std::strerror(errorNumber);
}

}  // namespace

std::optional<std::string> WriteSnapshot(const std::string& path, const PixelFrame& frame) {
  // A unique name beside the target, so that the rename stays in one folder.
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return Reason("cannot create a file beside", path, errno);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    return Reason("cannot write", temporary, saved);
  }
  // mkstemp makes the file private; give it the permissions of a new file.
  fchmod(fd, 0666 & ~CurrentUmask());

  PngError error;
  errno = 0;
  bool encoded = EncodePng(file, frame, error);
  int writeErrno = 0;
  if (encoded && std::fflush(file) != 0) writeErrno = errno;
  if (encoded && writeErrno == 0 && fsync(fd) != 0) writeErrno = errno;
  if (std::fclose(file) != 0 && writeErrno == 0) writeErrno = errno;
  if (!encoded || writeErrno != 0) {
    unlink(temporary.c_str());
    if (!encoded && error.errorNumber != 0) return Reason("cannot write", path, error.errorNumber);
    if (!encoded) return "cannot write " + path + ": " + error.message;
    return Reason("cannot write", path, writeErrno);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    int saved = errno;
    unlink(temporary.c_str());
    return Reason("cannot rename the finished picture to", path, saved);
  }
  return std::nullopt;
}

}  // namespace mirquand
