#include "terminal/sixel_encoder.h"

#include <cstdio>

#include "terminal/chafa_canvas.h"
#include "terminal/picture_threads.h"
#include "terminal/resampling.h"

namespace mirquand {

namespace {

int Percent(int value) { return (value * 100 + 127) / 255; }

// On a big-endian machine chafa 1.12's sixel encoder does not tell apart
// colours that differ only in red: white and light cyan share one register
// there. Sixels are therefore drawn in four greys, one per attribute, which
// differ in every channel; each register is then given the picture colour of
// its grey.
constexpr uint8_t kSixelGreys[4][3] = {{0x00, 0x00, 0x00}, {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0xFF, 0xFF, 0xFF}};

// chafa's sixel palette is built from a sample of the pixels, which greys or
// merges the colours of a sparse picture; its fixed 16-colour palette maps
// each of the four greys to a register of its own instead. Each register
// defined ("#n;2;r;g;b") is given, exactly, the picture colour of the grey
// nearest to it.
void SetSixelRegisters(std::string& bytes, size_t from, const uint8_t (*colours)[3]) {
  std::string out;
  out.reserve(bytes.size());
  out.append(bytes, 0, from);
  size_t i = from;
  while (i < bytes.size()) {
    size_t hash = bytes.find('#', i);
    if (hash == std::string::npos) break;
    out.append(bytes, i, hash - i);
    size_t j = hash + 1;
    auto number = [&bytes, &j] {
      int value = 0;
      while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') value = value * 10 + (bytes[j++] - '0');
      return value;
    };
    int reg = number();
    int values[4] = {-1, -1, -1, -1};
    int count = 0;
    while (count < 4 && j < bytes.size() && bytes[j] == ';') ++j, values[count++] = number();
    if (count == 4 && values[0] == 2) {
      int best = 0;
      long bestDistance = -1;
      for (int a = 0; a < 4; ++a) {
        long distance = 0;
        for (int c = 0; c < 3; ++c) {
          long d = Percent(kSixelGreys[a][c]) - values[1 + c];
          distance += d * d;
        }
        if (bestDistance < 0 || distance < bestDistance) best = a, bestDistance = distance;
      }
      char definition[48];
      int n = std::snprintf(definition, sizeof definition, "#%d;2;%d;%d;%d", reg, Percent(colours[best][0]),
                            Percent(colours[best][1]), Percent(colours[best][2]));
      out.append(definition, static_cast<size_t>(n));
    } else {
      out.append(bytes, hash, j - hash);
    }
    i = j;
  }
  if (i < bytes.size()) out.append(bytes, i, std::string::npos);
  bytes.swap(out);
}

}  // namespace

void EncodeSixel(ChafaCanvas* canvas, ChafaTermInfo* termInfo, const PixelPicture& picture, const PictureLayout& layout,
                 std::vector<uint8_t>& rgba, std::string& bytes) {
  PlacePicture(PixelPicture{picture.attributes, kSixelGreys}, layout, rgba);
  UseThreadsForPicture(static_cast<long>(layout.imageWidth) * layout.imageHeight, kPixelsPerThread);
  GString* printed = PrintPicture(canvas, termInfo, rgba, layout);
  bytes.clear();
  AppendCursorMove(bytes, layout.top, layout.left);
  size_t image = bytes.size();
  bytes.append(printed->str, printed->len);
  SetSixelRegisters(bytes, image, picture.colours);
  g_string_free(printed, TRUE);
}

}  // namespace mirquand
