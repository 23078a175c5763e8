// The image data of a GIF picture of four colours: its pixels as the
// format's LZW codes, of code size 2. The encoder parses the pixels into the
// strings of its table in one of several ways (the longest string each time,
// or one that stops after a stretch of pixels other than a filler ends), so
// that a picture can be written in whichever parse is shortest; every parse
// is the format's own and any decoder reads it. Kept to the C library, as the
// module that uses it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirquand {

// The least code size GIF allows, that of four colours: codes 0 to 3 are the
// pixels, 4 clears the table, 5 ends the data, and the table's strings start
// at 6, at most 4096 codes in all.
inline constexpr int kGifCodeSize = 2;
inline constexpr int kGifTableCodes = 4096;

// The string table: for each code, the code of that string followed by each
// pixel, or -1; and room to undo what a look ahead defines.
struct GifCodeTable {
  int16_t next[kGifTableCodes][4];
  int32_t undo[kGifTableCodes];
};

// The codes, packed into bytes as GIF packs them (the low bit first); the
// bytes are the caller's to free.
struct GifCodes {
  uint8_t* bytes = nullptr;
  size_t size = 0;
};

// Encodes `count` pixels (each 0 to 3), from the clear code that starts the
// data to the end code. With `stops` 0 each code is the longest string in the
// table; with `stops` k a code ends at the latest where the k-th stretch of
// pixels other than `filler` inside it ends. With a `lookahead` of pixels
// (stops then does not count), each code is the longest string or a part of
// it that ends where a stretch ends, whichever lets the codes after it pass
// that many more pixels in the fewest codes, the codes after it being the
// longest strings or those that end at their first stretch. False when
// memory runs out.
bool EncodeGifCodes(const uint8_t* pixels, size_t count, int stops, size_t lookahead, uint8_t filler,
                    GifCodeTable* table, GifCodes* codes);

}  // namespace mirquand
