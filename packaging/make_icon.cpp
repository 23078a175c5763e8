// Makes the program's icons from its own picture: the 320 x 200 snapshot at
// the display's 4:3 shape, centred in a square with transparent bands above
// and below, each icon pixel the mean of 4 x 4 samples of the screen.
//
//   make_icon SNAPSHOT.png FOLDER SIZE...   writes FOLDER/SIZExSIZE/mirquand.png
//   make_icon --header SNAPSHOT.png FILE.h SIZE
//                                           writes the icon as a C++ header,
//                                           the window's own (window/window_icon.h)
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSamples = 4;

// The icon, size x size RGBA: the screen at its 4:3 shape in the middle,
// transparent above and below, each pixel the mean of 4 x 4 samples.
std::vector<png_byte> MakeIcon(const std::vector<png_byte>& screen, int size) {
  int height = (size * 3 + 2) / 4, top = (size - height) / 2;
  std::vector<png_byte> icon(static_cast<size_t>(size) * size * 4, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < size; ++x) {
      int sum[3] = {0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          int column = ((x * kSamples + sx) * 2 + 1) * 320 / (2 * size * kSamples);
          int row = ((y * kSamples + sy) * 2 + 1) * 200 / (2 * height * kSamples);
          const png_byte* rgb = &screen[(static_cast<size_t>(row) * 320 + column) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
        }
      png_byte* out = &icon[(static_cast<size_t>(top + y) * size + x) * 4];
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<png_byte>((sum[c] + kSamples * kSamples / 2) / (kSamples * kSamples));
      out[3] = 255;
    }
  return icon;
}

// Writes the icon as a header of the window device.
int WriteHeader(const std::vector<png_byte>& icon, int size, const char* path) {
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  std::fprintf(out,
               "// The window's icon: %d x %d RGBA, the program's picture as the desktop icons\n"
               "// show it. Made by packaging/make_icon --header from a snapshot of a headless\n"
               "// run; the window tests check it against one made afresh.\n"
               "#pragma once\n\n"
               "namespace mirquand {\n\n"
               "inline constexpr int kWindowIconSize = %d;\n"
               "inline constexpr unsigned char kWindowIcon[] = {",
               size, size, size);
  for (size_t i = 0; i < icon.size(); ++i)
    std::fprintf(out, "%s%d%s", i % 24 == 0 ? "\n    " : " ", icon[i], i + 1 < icon.size() ? "," : "");
  std::fprintf(out, "};\n\n}  // namespace mirquand\n");
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool header = argc > 1 && std::string(argv[1]) == "--header";
  if (header) {
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_icon SNAPSHOT FOLDER SIZE...\n");
    return 2;
  }
  png_image source{};
  source.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&source, argv[1])) {
    std::fprintf(stderr, "make_icon: %s: %s\n", argv[1], source.message);
    return 1;
  }
  source.format = PNG_FORMAT_RGB;
  std::vector<png_byte> screen(PNG_IMAGE_SIZE(source));
  if (!png_image_finish_read(&source, nullptr, screen.data(), 0, nullptr) || source.width != 320 ||
      source.height != 200) {
    std::fprintf(stderr, "make_icon: %s is not a 320 x 200 snapshot\n", argv[1]);
    return 1;
  }
  if (header) {
    int size = std::atoi(argv[3]);
    if (size < 16 || size > 256) return std::fprintf(stderr, "make_icon: %s is not an icon size\n", argv[3]), 1;
    return WriteHeader(MakeIcon(screen, size), size, argv[2]);
  }
  for (int arg = 3; arg < argc; ++arg) {
    int size = std::atoi(argv[arg]);
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "make_icon: %s is not an icon size\n", argv[arg]);
      return 1;
    }
    std::vector<png_byte> icon = MakeIcon(screen, size);
    std::string folder = std::string(argv[2]) + "/" + std::to_string(size) + "x" + std::to_string(size);
    mkdir(argv[2], 0755);
    mkdir(folder.c_str(), 0755);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    std::string path = folder + "/mirquand.png";
    if (!png_image_write_to_file(&image, path.c_str(), 0, icon.data(), 0, nullptr)) {
      std::fprintf(stderr, "make_icon: %s: %s\n", path.c_str(), image.message);
      return 1;
    }
  }
  return 0;
}
