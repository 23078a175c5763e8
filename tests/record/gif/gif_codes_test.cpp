// The GIF module's LZW codes, read back by decoders of their own: giflib's,
// ImageMagick's, and one here that follows the format's rules to the end
// code. Each picture is wrapped in a GIF written here byte by byte, and must
// decode to the very pixels encoded, in every parse.
#include <gif_lib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "record/gif/gif_codes.h"
#include "tests/support/test_files.h"

namespace {

using mirquand::test::RunCommand;

struct Picture {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// A reproducible sequence of pixels 0 to 3.
std::vector<uint8_t> Noise(size_t count, uint32_t seed) {
  std::vector<uint8_t> pixels(count);
  for (uint8_t& pixel : pixels) {
    seed = seed * 1664525u + 1013904223u;
    pixel = static_cast<uint8_t>(seed >> 30);
  }
  return pixels;
}

// A GIF89a of one picture: the screen, a table of four greys (0, 85, 170,
// 255), the picture's descriptor, code size 2, the codes in blocks of at
// most 255 bytes, the end.
std::string WrapInGif(int width, int height, const mirquand::GifCodes& codes) {
  auto word = [](std::string& out, int value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8);
  };
  std::string gif = "GIF89a";
  word(gif, width);
  word(gif, height);
  gif += static_cast<char>(0x91);  // a global table of 2^(1+1) colours
  gif += '\0';
  gif += '\0';
  for (int grey : {0, 85, 170, 255}) gif.append(3, static_cast<char>(grey));
  gif += ',';
  word(gif, 0);
  word(gif, 0);
  word(gif, width);
  word(gif, height);
  gif += '\0';
  gif += static_cast<char>(mirquand::kGifCodeSize);
  for (size_t at = 0; at < codes.size; at += 255) {
    size_t length = codes.size - at < 255 ? codes.size - at : 255;
    gif += static_cast<char>(length);
    gif.append(reinterpret_cast<const char*>(codes.bytes + at), length);
  }
  gif += '\0';
  gif += ';';
  return gif;
}

struct Source {
  const std::string* bytes;
  size_t at;
};

int ReadFromString(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<Source*>(gif->UserData);
  size_t left = source->bytes->size() - source->at;
  size_t taken = static_cast<size_t>(length) < left ? static_cast<size_t>(length) : left;
  std::memcpy(out, source->bytes->data() + source->at, taken);
  source->at += taken;
  return static_cast<int>(taken);
}

// The picture's pixels as giflib decodes them, or a reason.
std::vector<uint8_t> DecodeWithGiflib(const std::string& gif, std::string* why) {
  Source source{&gif, 0};
  int error = 0;
  GifFileType* file = DGifOpen(&source, ReadFromString, &error);
  if (file == nullptr) {
    *why = GifErrorString(error);
    return {};
  }
  std::vector<uint8_t> pixels;
  if (DGifSlurp(file) != GIF_OK || file->ImageCount != 1) {
    *why = GifErrorString(file->Error) != nullptr ? GifErrorString(file->Error) : "no picture";
  } else {
    const SavedImage& image = file->SavedImages[0];
    pixels.assign(image.RasterBits,
                  image.RasterBits + static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height);
  }
  DGifCloseFile(file, &error);
  return pixels;
}

// The pixels as ImageMagick decodes them: the greys back to indices.
std::vector<uint8_t> DecodeWithImageMagick(const std::string& gif, const std::string& folder) {
  std::string path = folder + "/picture.gif";
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(gif.data(), 1, gif.size(), file);
    std::fclose(file);
  }
  std::string grey = RunCommand("convert '" + path + "' -depth 8 gray:- 2>/dev/null").output;
  std::vector<uint8_t> pixels;
  for (char level : grey) pixels.push_back(static_cast<uint8_t>(static_cast<unsigned char>(level) / 85));
  return pixels;
}

// The codes read by the format's rules: 3 bits after a clear code, a
// string defined by every code but the first after a clear (the string
// before and the first pixel of this one), a bit more once the next string
// to define is 2^bits, up to 12 bits and 4096 strings. The pixels up to the
// end code, which must come last, or a reason.
std::vector<uint8_t> DecodeByTheRules(const mirquand::GifCodes& codes, std::string* why) {
  std::vector<std::vector<uint8_t>> strings;
  auto reset = [&] {
    strings.assign(6, {});
    for (uint8_t pixel = 0; pixel < 4; ++pixel) strings[pixel] = {pixel};
  };
  reset();
  std::vector<uint8_t> pixels;
  size_t bit = 0;
  int width = 3;
  int previous = -1;
  while (bit + static_cast<size_t>(width) <= codes.size * 8) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= ((codes.bytes[bit / 8] >> (bit % 8)) & 1) << i;
    if (code == 4) {
      reset();
      width = 3;
      previous = -1;
      continue;
    }
    if (code == 5) {
      if ((bit + 7) / 8 != codes.size) *why = "bytes after the end code";
      return pixels;
    }
    std::vector<uint8_t> string;
    if (code < static_cast<int>(strings.size()) && code != 4 && code != 5) {
      string = strings[static_cast<size_t>(code)];
    } else if (code == static_cast<int>(strings.size()) && previous >= 0) {
      string = strings[static_cast<size_t>(previous)];
      string.push_back(string.front());
    } else {
      *why = "code " + std::to_string(code) + " is not in the table";
      return {};
    }
    if (previous >= 0 && strings.size() < 4096) {
      std::vector<uint8_t> defined = strings[static_cast<size_t>(previous)];
      defined.push_back(string.front());
      strings.push_back(defined);
    }
    if (strings.size() == (size_t{1} << width) && width < 12) ++width;
    pixels.insert(pixels.end(), string.begin(), string.end());
    previous = code;
  }
  *why = "no end code";
  return {};
}

std::vector<Picture> Pictures() {
  std::vector<Picture> pictures;
  // Noise needs about a code for every pixel and a half: the table fills,
  // and is cleared, a dozen times, every code width from 3 to 12 bits.
  pictures.push_back({"noise", 320, 240, Noise(320 * 240, 1)});
  // One colour: the table's strings grow within one run.
  pictures.push_back({"one colour", 320, 240, std::vector<uint8_t>(320 * 240, 2)});
  // Sparse dots, as a recording's pictures have them: 3 among 0, about
  // every 40 pixels, the spacing varied.
  Picture dots{"sparse dots", 40, 239, std::vector<uint8_t>(40 * 239, 0)};
  std::vector<uint8_t> jitter = Noise(dots.pixels.size() / 38, 2);
  for (size_t at = 0, i = 0; at < dots.pixels.size(); at += 38 + jitter[i++]) dots.pixels[at] = 3;
  pictures.push_back(dots);
  pictures.push_back({"one pixel", 1, 1, {3}});
  return pictures;
}

// The parses: the longest strings, codes that end at their first, second or
// third stretch of dots, and the look ahead (over so many rows).
struct Parse {
  int stops;
  int lookaheadRows;
};
constexpr Parse kParses[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 8}};

TEST(GifCodes, DecodersReadBackEveryParse) {
  mirquand::test::TempFolder folder("gif-codes");
  auto table = std::make_unique<mirquand::GifCodeTable>();
  for (const Picture& picture : Pictures()) {
    for (const Parse& parse : kParses) {
      SCOPED_TRACE(picture.name + ", stops " + std::to_string(parse.stops) + ", look ahead " +
                   std::to_string(parse.lookaheadRows));
      mirquand::GifCodes codes;
      ASSERT_TRUE(mirquand::EncodeGifCodes(picture.pixels.data(), picture.pixels.size(), parse.stops,
                                           static_cast<size_t>(parse.lookaheadRows) * picture.width, 0, table.get(),
                                           &codes));
      std::string gif = WrapInGif(picture.width, picture.height, codes);
      std::string why;
      EXPECT_TRUE(DecodeByTheRules(codes, &why) == picture.pixels && why.empty()) << "by the rules: " << why;
      std::free(codes.bytes);
      EXPECT_TRUE(DecodeWithGiflib(gif, &why) == picture.pixels) << "giflib: " << why;
      EXPECT_TRUE(DecodeWithImageMagick(gif, folder.Path()) == picture.pixels) << "ImageMagick";
    }
  }
}

// Pictures of 1 to 300 pixels of noise end their codes at every width and
// just before and after each change of width (at 8, 16, ... 256 codes): the
// end code must be read at the width the decoder expects.
TEST(GifCodes, TheEndCodeAtEveryWidth) {
  auto table = std::make_unique<mirquand::GifCodeTable>();
  for (int count = 1; count <= 300; ++count) {
    std::vector<uint8_t> pixels = Noise(static_cast<size_t>(count), static_cast<uint32_t>(count));
    for (int stops = 0; stops <= 2; ++stops) {
      // 2: the look ahead, 40 pixels.
      mirquand::GifCodes codes;
      ASSERT_TRUE(mirquand::EncodeGifCodes(pixels.data(), pixels.size(), stops % 2, stops == 2 ? 40 : 0, 0, table.get(),
                                           &codes));
      std::string gif = WrapInGif(count, 1, codes);
      std::string why;
      EXPECT_TRUE(DecodeByTheRules(codes, &why) == pixels && why.empty())
          << count << " pixels, stops " << stops << ", by the rules: " << why;
      std::free(codes.bytes);
      EXPECT_TRUE(DecodeWithGiflib(gif, &why) == pixels) << count << " pixels, stops " << stops << ": " << why;
    }
  }
}

}  // namespace
