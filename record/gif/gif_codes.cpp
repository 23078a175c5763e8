#include "record/gif/gif_codes.h"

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

// What a parse works on.
struct Parse {
  const uint8_t* pixels;
  size_t count;
  uint8_t filler;
  GifCodeTable* table;
};

// The string the decoder defines as it reads the code for the string at
// `at`: previous and its first pixel (a string the table has already gets a
// second code). Where undo is given, the table's new entry is noted there.
void Define(const Parse& parse, int previous, size_t at, int* free, int32_t* undo, int* undone) {
  if (previous < 0) return;
  const int first = parse.pixels[at] & 3;
  int16_t& entry = parse.table->next[previous][first];
  if (entry < 0) {
    entry = static_cast<int16_t>(*free);
    if (undo != nullptr) undo[(*undone)++] = previous * 4 + first;
  }
  ++*free;
}

// The longest string of the table at `at`, or with `stops` the part of it
// up to where its stops-th stretch of pixels other than the filler ends:
// its length, its code in *code.
size_t Match(const Parse& parse, size_t at, int stops, int* code) {
  const uint8_t* pixels = parse.pixels;
  *code = pixels[at] & 3;
  size_t length = 1;
  int stretches = 0;
  while (at + length < parse.count) {
    const int pixel = pixels[at + length] & 3;
    const int longer = parse.table->next[*code][pixel];
    if (longer < 0) break;
    if (stops > 0 && (pixels[at + length - 1] & 3) != parse.filler && pixel == parse.filler && ++stretches == stops)
      break;
    *code = longer;
    ++length;
  }
  return length;
}

// How far a parse goes on from `at`: the codes it takes to pass `target`
// (to the end of the table, at most), and where the last one ends. The
// table is left as it was.
struct Reach {
  int codes;
  size_t end;
  bool operator<(const Reach& other) const { return codes != other.codes ? codes < other.codes : end > other.end; }
};
Reach GoOn(const Parse& parse, size_t at, int previous, int free, size_t target, int stops) {
  Reach reach{0, at};
  int undone = 0;
  while (reach.end < parse.count && reach.end < target && free < kGifTableCodes) {
    Define(parse, previous, reach.end, &free, parse.table->undo, &undone);
    reach.end += Match(parse, reach.end, stops, &previous);
    ++reach.codes;
  }
  while (undone > 0) {
    const int32_t entry = parse.table->undo[--undone];
    parse.table->next[entry / 4][entry % 4] = -1;
  }
  return reach;
}

// With a look ahead: of the longest string and its parts that end where a
// stretch ends, the one after which the longest strings, or codes that end
// at their first stretch, pass `lookahead` more pixels in the fewest codes.
size_t ChooseLength(const Parse& parse, size_t at, int free, size_t lookahead, size_t longest, int* code) {
  const uint8_t* pixels = parse.pixels;
  const size_t target = at + longest + lookahead;
  size_t best = 0;
  Reach bestReach{};
  auto consider = [&](size_t length) {
    int node = pixels[at] & 3;
    for (size_t i = 1; i < length; ++i) node = parse.table->next[node][pixels[at + i] & 3];
    Reach reach = GoOn(parse, at + length, node, free, target, 0);
    const Reach cutting = GoOn(parse, at + length, node, free, target, 1);
    if (cutting < reach) reach = cutting;
    if (best == 0 || reach < bestReach) {
      bestReach = reach;
      best = length;
      *code = node;
    }
  };
  consider(longest);
  for (size_t cut = 1; cut < longest; ++cut)
    if ((pixels[at + cut - 1] & 3) != parse.filler && (pixels[at + cut] & 3) == parse.filler) consider(cut);
  return best;
}

}  // namespace

bool EncodeGifCodes(const uint8_t* pixels, size_t count, int stops, size_t lookahead, uint8_t filler,
                    GifCodeTable* table, GifCodes* codes) {
  // At most 12 bits a pixel, a clear code every 4090 codes, the first clear
  // and the end code.
  auto* out = static_cast<uint8_t*>(std::malloc(count * 2 + 16));
  if (out == nullptr) return false;
  CodeWriter writer{out};
  ClearTable(table);
  const Parse parse{pixels, count, filler, table};
  int free = kFirstString;
  int previous = -1;  // the code before, none after a clear
  writer.Put(kClearCode, WidthFor(free));
  size_t at = 0;
  while (at < count) {
    Define(parse, previous, at, &free, nullptr, nullptr);
    int code = 0;
    size_t length = Match(parse, at, lookahead > 0 ? 0 : stops, &code);
    if (lookahead > 0 && length > 1) length = ChooseLength(parse, at, free, lookahead, length, &code);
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
