#include "record/gif_codes.h"

#include <cstdlib>
#include <cstring>

namespace mirquand {

namespace {

constexpr int kClearCode = 1 << kGifCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kFirstString = kClearCode + 2;
constexpr int kWidestCode = 12;

// Codes packed from the low bit of each byte up.
struct CodeWriter {
  uint8_t* out;
  size_t size = 0;
  uint32_t bits = 0;
  int held = 0;

  void Put(int code, int width) {
    bits |= static_cast<uint32_t>(code) << held;
    held += width;
    while (held >= 8) {
      out[size++] = static_cast<uint8_t>(bits);
      bits >>= 8;
      held -= 8;
    }
  }
  void Flush() {
    if (held > 0) out[size++] = static_cast<uint8_t>(bits);
    bits = 0;
    held = 0;
  }
};

// A decoder reads each code at the width of the string it defines, free
// being the next code to define (the code may name that very string):
// enough bits for free - 1, from 3 to 12.
int WidthFor(int free) {
  int width = kGifCodeSize + 1;
  while (width < kWidestCode && (1 << width) < free) ++width;
  return width;
}

void ClearTable(GifCodeTable* table) { std::memset(table->next, 0xff, sizeof table->next); }

}  // namespace

bool EncodeGifCodes(const uint8_t* pixels, size_t count, int stops, uint8_t filler, GifCodeTable* table,
                    GifCodes* codes) {
  // At most 12 bits a pixel, a clear code every 4090 codes, the first clear
  // and the end code.
  auto* out = static_cast<uint8_t*>(std::malloc(count * 2 + 16));
  if (out == nullptr) return false;
  CodeWriter writer{out};
  ClearTable(table);
  int free = kFirstString;
  int previous = -1;  // the code before, none after a clear
  writer.Put(kClearCode, WidthFor(free));
  size_t at = 0;
  while (at < count) {
    const int first = pixels[at] & 3;
    // The decoder defines the previous string and this one's first pixel as
    // it reads this code; a string the table has already gets a second code.
    if (previous >= 0) {
      if (table->next[previous][first] < 0) table->next[previous][first] = static_cast<int16_t>(free);
      ++free;
    }
    int code = first;
    size_t length = 1;
    int stretches = 0;
    while (at + length < count) {
      const int pixel = pixels[at + length] & 3;
      const int longer = table->next[code][pixel];
      if (longer < 0) break;
      if (stops > 0 && (pixels[at + length - 1] & 3) != filler && pixel == filler && ++stretches == stops) break;
      code = longer;
      ++length;
    }
    writer.Put(code, WidthFor(free));
    previous = code;
    at += length;
    if (free == kGifTableCodes && at < count) {
      // The table is full: start it again.
      writer.Put(kClearCode, kWidestCode);
      ClearTable(table);
      free = kFirstString;
      previous = -1;
    }
  }
  // Read where the next string would be defined.
  writer.Put(kEndCode, WidthFor(previous >= 0 && free < kGifTableCodes ? free + 1 : free));
  writer.Flush();
  codes->bytes = out;
  codes->size = writer.size;
  return true;
}

}  // namespace mirquand
