/*
 * Turns terminal output back into something tests can compare. The sixel, kitty and iTerm2
 * decoders each search for one graphics sequence and give a DecodedImage. DecodeCells instead
 * replays cursor moves, colours and characters into a grid of cells, which DecodeQuadrants turns
 * into pixels through the box geometry of SymbolShape. A colour of -1, -1, -1 stands throughout
 * for "nothing drawn" or "default colour". ScrollbackTerminal is a separate model: Feed drives a
 * byte-wise state machine whose cursor, margins and scrollback last from one call to the next.
 */
#include "tests/terminal/terminal_decoders.h"

#include "tests/support/png_file.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace mirquand::test {

namespace {

// Leaves i on the first byte that is no digit. With no digit at all it returns 0 and i stays put,
// so an omitted parameter reads as 0, and an i already past the end is harmless.
int Number(std::string_view text, size_t& i) {
  int value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
  return value;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Gathers six bits per character and emits a byte whenever eight are there. "TWE=" gives 19, 22
// and 4: after two characters the twelve bits yield 77 ('M') and leave 6, and the third makes 388,
// which yields 97 ('a'). The two bits left over at the end are dropped.
std::vector<uint8_t> DecodeBase64(std::string_view text) {
  std::vector<uint8_t> raw;
  int accumulator = 0, bits = 0;
  for (char c : text) {
    int v = Base64Value(c);
    // Padding and line breaks have no value and are passed over.
    if (v < 0) continue;
    accumulator = (accumulator << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      raw.push_back(static_cast<uint8_t>(accumulator >> bits));
      // Dropping the bits already emitted keeps the accumulator within twelve bits, however long
      // the text is.
      accumulator &= (1 << bits) - 1;
    }
  }
  return raw;
}

// Takes tightly packed RGBA and drops the alpha. A size that does not match width * height * 4
// exactly gives an image without the valid mark, so truncated data cannot pass for a picture.
DecodedImage ImageOfRgba(int width, int height, const std::vector<uint8_t>& rgba) {
  DecodedImage image;
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return image;
  image.width = width;
  image.height = height;
  for (size_t p = 0; p < rgba.size(); p += 4) image.pixels.push_back(Rgb{rgba[p], rgba[p + 1], rgba[p + 2]});
  image.valid = true;
  return image;
}

// PNG data: its own size and colours.
DecodedImage DecodePngData(const std::vector<uint8_t>& data) {
  png_image png{};
  // libpng checks the version field before it reads anything, and the rest of the structure must
  // start out zeroed.
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) return {};
  // Must come between the two read calls: the first fills in the size, and both PNG_IMAGE_SIZE and
  // the conversion in the second depend on the format chosen here.
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
  // A row stride of 0 lets libpng work out the packed one, which is the layout ImageOfRgba
  // expects.
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) return {};
  return ImageOfRgba(static_cast<int>(png.width), static_cast<int>(png.height), rgba);
}

}  // namespace

// Decodes the first sixel sequence at or after from. The size comes only from the raster
// attributes after the 'q', so a stream without them is returned as not valid. *end is set as soon
// as the terminator is known, even if the picture is then rejected, so a caller can go on
// searching behind it.
DecodedImage DecodeSixel(std::string_view bytes, size_t from, size_t* end) {
  DecodedImage image;
  size_t start = bytes.find("\x1bP", from);
  if (start == std::string_view::npos) return image;
  size_t q = bytes.find('q', start);
  size_t stop = bytes.find("\x1b\\", start);
  if (q == std::string_view::npos || stop == std::string_view::npos || q > stop) return image;
  if (end != nullptr) *end = stop + 2;
  std::string_view body = bytes.substr(q + 1, stop - q - 1);
  size_t i = 0;
  if (i < body.size() && body[i] == '"') {
    ++i;
    // The first two numbers are the pixel aspect ratio and are skipped. Each ++i steps over a
    // separator. On a short body i may run past the end, which Number and the loop below both
    // tolerate.
    Number(body, i), ++i, Number(body, i), ++i;
    image.width = Number(body, i), ++i;
    image.height = Number(body, i);
  }
  if (image.width <= 0 || image.height <= 0) return image;
  // Pixels that no sixel sets keep -1, so a test can tell a hole from a black pixel.
  image.pixels.assign(static_cast<size_t>(image.width) * image.height, Rgb{-1, -1, -1});
  std::vector<Rgb> registers(1024);
  int colour = 0, x = 0, band = 0;
  while (i < body.size()) {
    char c = body[i];
    int repeat = 1;
    if (c == '#') {
      ++i;
      // The limit keeps the index inside the 1024 registers.
      colour = std::min(Number(body, i), 1023);
      // "#5" only selects register 5, while "#5;2;r;g;b" defines it and selects it as well.
      if (i < body.size() && body[i] == ';') {
        ++i;
        int space = Number(body, i);
        ++i;
        int r = Number(body, i);
        ++i;
        int g = Number(body, i);
        ++i;
        int b = Number(body, i);
        // Colour space 2 is RGB. The components are kept as the stream gives them, without
        // rescaling, and other spaces leave the register as it was.
        if (space == 2) registers[colour] = Rgb{r, g, b};
      }
      continue;
    }
    if (c == '$') {
      // Back to the left edge of the same band, so that another colour can be laid over it.
      x = 0, ++i;
      continue;
    }
    if (c == '-') {
      // The next band starts six pixel rows further down.
      x = 0, ++band, ++i;
      continue;
    }
    if (c == '!') {
      ++i;
      // The count applies to the one character after it: "!5~" draws five columns with all six
      // bits set.
      repeat = Number(body, i);
      if (i >= body.size()) break;
      c = body[i];
    }
    ++i;
    if (c < '?' || c > '~') continue;
    // Six bits, the lowest at the top. 'A' is 65 - 63 = 2, so only bit 1 is set and the pixel
    // lands in the band's second row.
    int bits = c - '?';
    for (int k = 0; k < repeat; ++k, ++x) {
      // x still counts on beyond the right edge, but nothing is stored there.
      if (x >= image.width) continue;
      for (int b = 0; b < 6; ++b) {
        int y = band * 6 + b;
        // A clear bit leaves the pixel alone, which is what lets several colours share a band. The
        // height test cuts the last band when the height is no multiple of six.
        if ((bits >> b & 1) != 0 && y < image.height)
          image.pixels[static_cast<size_t>(y) * image.width + x] = registers[colour];
      }
    }
  }
  image.valid = true;
  return image;
}

// Joins the chunks of one kitty transmission and decodes the result. Chunks must follow each other
// directly: anything else between them, or a chunk without its terminator, ends in an image that
// is not valid, and *end is left untouched.
DecodedImage DecodeKitty(std::string_view bytes, size_t from, size_t* end) {
  DecodedImage image;
  size_t start = bytes.find("\x1b_Ga=T", from);
  if (start == std::string_view::npos) return image;
  std::vector<uint8_t> raw;
  size_t at = start;
  bool more = true;
  int format = 32;
  while (more) {
    size_t close = bytes.find("\x1b\\", at);
    if (close == std::string_view::npos || bytes.compare(at, 3, "\x1b_G") != 0) return image;
    std::string_view command = bytes.substr(at + 3, close - at - 3);
    size_t semicolon = command.find(';');
    // Without a semicolon the length is npos, so the whole command is taken as keys.
    std::string_view keys = command.substr(0, semicolon);
    // Each chunk is base64 of its own, padded.
    if (semicolon != std::string_view::npos) {
      std::vector<uint8_t> chunk = DecodeBase64(command.substr(semicolon + 1));
      raw.insert(raw.end(), chunk.begin(), chunk.end());
    }
    for (size_t k = 0; k < keys.size();) {
      size_t comma = keys.find(',', k);
      std::string_view pair = keys.substr(k, comma == std::string_view::npos ? std::string_view::npos : comma - k);
      // Only one-letter keys with a value count. "s=320" has its digits from index 2 on and sets
      // the width to 320.
      if (pair.size() > 2 && pair[1] == '=') {
        size_t j = 2;
        int value = Number(pair, j);
        if (pair[0] == 's') image.width = value;
        if (pair[0] == 'v') image.height = value;
        if (pair[0] == 'f') format = value;
        // m=1 announces a further chunk; another value makes this chunk the last.
        if (pair[0] == 'm') more = value == 1;
      }
      if (comma == std::string_view::npos) break;
      k = comma + 1;
    }
    at = close + 2;
  }
  if (end != nullptr) *end = at;
  // PNG data carries its own size, so the s and v keys play no part here. Raw RGBA has to match
  // them exactly.
  if (format == 100) return DecodePngData(raw);
  if (format != 32) return image;
  return ImageOfRgba(image.width, image.height, raw);
}

// Decodes the first inline file sequence at or after from, whose payload must be a PNG. The text
// between "File=" and the colon goes to arguments before the payload is looked at, so it is filled
// in even when decoding fails later.
DecodedImage DecodeIterm2(std::string_view bytes, size_t from, size_t* end, std::string* arguments) {
  DecodedImage image;
  static constexpr std::string_view kStart = "\x1b]1337;File=";
  size_t start = bytes.find(kStart, from);
  if (start == std::string_view::npos) return image;
  size_t colon = bytes.find(':', start);
  if (colon == std::string_view::npos) return image;
  if (arguments != nullptr) arguments->assign(bytes.substr(start + kStart.size(), colon - start - kStart.size()));
  // The data runs to BEL or to ST.
  size_t close = bytes.find_first_of("\a\x1b", colon);
  if (close == std::string_view::npos) return image;
  // BEL is one byte; ST is two, ESC and a backslash.
  if (end != nullptr) *end = close + (bytes[close] == '\a' ? 1 : 2);
  return DecodePngData(DecodeBase64(bytes.substr(colon + 1, close - colon - 1)));
}

// Replays text output on a screen of columns by rows, counted from 1. There is no wrapping or
// scrolling, and control characters such as line feeds are dropped, so text reaches another row
// only through an explicit cursor position. Cells never written keep their initial value.
CellScreen DecodeCells(std::string_view bytes, int columns, int rows) {
  CellScreen screen;
  screen.columns = columns;
  screen.rows = rows;
  screen.cells.assign(static_cast<size_t>(columns) * rows, Cell{});
  const Rgb unset{-1, -1, -1};
  Rgb fg = unset, bg = unset;
  bool inverse = false;
  int row = 1, column = 1;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t j = i + 2;
      if (j < bytes.size() && bytes[j] == '?') ++j;
      // Starts with a single 0, so that a bare "ESC [ m" acts as a reset. An empty parameter
      // between separators is 0 too.
      std::vector<int> parameters{0};
      bool given = false;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == ':')) {
        if (bytes[j] == ';' || bytes[j] == ':')
          parameters.push_back(0);
        else
          parameters.back() = parameters.back() * 10 + (bytes[j] - '0'), given = true;
        ++j;
      }
      // A sequence cut off by the end of the input ends the replay; the cells written so far
      // stand.
      if (j >= bytes.size()) break;
      char final = bytes[j];
      if (final == 'H') {
        row = given ? std::max(parameters[0], 1) : 1;
        column = parameters.size() > 1 ? std::max(parameters[1], 1) : 1;
      } else if (final == 'm') {
        for (size_t k = 0; k < parameters.size(); ++k) {
          int p = parameters[k];
          if (p == 0) fg = bg = unset, inverse = false;
          if (p == 7) inverse = true;
          if (p == 27) inverse = false;
          if (p >= 30 && p <= 37) fg = IndexedColour(p - 30);
          // The bright colours are entries 8 to 15: 91 gives 9, bright red.
          if (p >= 90 && p <= 97) fg = IndexedColour(p - 90 + 8);
          if (p >= 40 && p <= 47) bg = IndexedColour(p - 40);
          if (p >= 100 && p <= 107) bg = IndexedColour(p - 100 + 8);
          if (p == 39) fg = unset;
          if (p == 49) bg = unset;
          if ((p == 38 || p == 48) && k + 4 < parameters.size() && parameters[k + 1] == 2) {
            Rgb colour{parameters[k + 2], parameters[k + 3], parameters[k + 4]};
            (p == 38 ? fg : bg) = colour;
            // Skips the operands, which would otherwise be taken for attributes of their own: in
            // 38;2;7;0;0 the 7 would switch on inverse and the zeros would reset everything.
            k += 4;
          } else if ((p == 38 || p == 48) && k + 2 < parameters.size() && parameters[k + 1] == 5) {
            (p == 38 ? fg : bg) = IndexedColour(parameters[k + 2]);
            k += 2;
          }
        }
      }
      i = j + 1;
      continue;
    }
    if (c == 0x1b && i + 1 < bytes.size()) {
      // Control strings (DCS, OSC, APC) up to their terminator; any other
      // escape is two bytes.
      char kind = bytes[i + 1];
      if (kind == 'P' || kind == ']' || kind == '_') {
        // BEL ends only an OSC here. The earlier terminator wins, and a string without one
        // swallows the rest of the input.
        size_t st = bytes.find("\x1b\\", i + 2), bel = kind == ']' ? bytes.find('\a', i + 2) : std::string_view::npos;
        size_t stop = std::min(st == std::string_view::npos ? bytes.size() : st + 2,
                               bel == std::string_view::npos ? bytes.size() : bel + 1);
        i = stop;
      } else {
        i += 2;
      }
      continue;
    }
    if (c < 0x20) {
      ++i;
      continue;
    }
    // One UTF-8 character.
    uint32_t code = c;
    // The lead byte gives the length and the top bits, and each following byte adds six. E2 96 80
    // goes 0x2, 0x96, 0x2580, the upper half block.
    int length = 1;
    if (c >= 0xF0)
      code = c & 0x07, length = 4;
    else if (c >= 0xE0)
      code = c & 0x0F, length = 3;
    else if (c >= 0xC0)
      code = c & 0x1F, length = 2;
    for (int k = 1; k < length && i + k < bytes.size(); ++k) code = (code << 6) | (bytes[i + k] & 0x3F);
    i += length;
    // Characters outside the screen are dropped, yet the column moves on, one per character
    // whatever its width.
    if (row >= 1 && row <= rows && column >= 1 && column <= columns) {
      Cell& cell = screen.cells[static_cast<size_t>(row - 1) * columns + column - 1];
      cell.code = code;
      // Inverse is resolved here, so readers of a cell see the colours as displayed. A default
      // colour swaps as -1 like any other.
      cell.fg = inverse ? bg : fg;
      cell.bg = inverse ? fg : bg;
    }
    ++column;
  }
  return screen;
}

// An index outside 0 to 255 gives the "unset" colour. In the cube, 208 is n = 192, with digits 5,
// 2 and 0, hence 255, 135, 0. The greys run from 8 at 232 to 238 at 255.
Rgb IndexedColour(int index) {
  // xterm's defaults: the sixteen, a 6 x 6 x 6 cube, a ramp of 24 greys.
  static const Rgb kSixteen[16] = {{0x00, 0x00, 0x00}, {0xcd, 0x00, 0x00}, {0x00, 0xcd, 0x00}, {0xcd, 0xcd, 0x00},
                                   {0x00, 0x00, 0xee}, {0xcd, 0x00, 0xcd}, {0x00, 0xcd, 0xcd}, {0xe5, 0xe5, 0xe5},
                                   {0x7f, 0x7f, 0x7f}, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0xff, 0xff, 0x00},
                                   {0x5c, 0x5c, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0xff, 0xff, 0xff}};
  if (index < 0 || index > 255) return Rgb{-1, -1, -1};
  if (index < 16) return kSixteen[index];
  if (index < 232) {
    auto level = [](int v) { return v == 0 ? 0 : 55 + 40 * v; };
    int n = index - 16;
    return Rgb{level(n / 36), level(n / 6 % 6), level(n % 6)};
  }
  int grey = 8 + 10 * (index - 232);
  return Rgb{grey, grey, grey};
}

// Gives the inked part of a symbol as boxes on a 24 x 24 grid, a size that halves, thirds and
// eighths all divide evenly. The right and bottom edges are exclusive, and boxes of one symbol
// never overlap, so their areas can be added. An empty list means a known symbol without ink, the
// space; nullopt means the symbol is not known here.
std::optional<std::vector<Box>> SymbolShape(uint32_t code) {
  constexpr int kFull = 24, kHalf = 12;
  if (code == 0x20) return std::vector<Box>{};
  if (code == 0x2588) return std::vector<Box>{{0, 0, kFull, kFull}};
  if (code == 0x2580) return std::vector<Box>{{0, 0, kFull, kHalf}};      // upper half
  if (code == 0x2594) return std::vector<Box>{{0, 0, kFull, 3}};          // upper eighth
  if (code == 0x2590) return std::vector<Box>{{kHalf, 0, kFull, kFull}};  // right half
  if (code == 0x2595) return std::vector<Box>{{21, 0, kFull, kFull}};     // right eighth
  if (code >= 0x2581 && code <= 0x2587) {                                 // lower n eighths
    // An eighth is three units: U+2582 has n = 2 and fills rows 18 to 23.
    int n = static_cast<int>(code - 0x2580);
    return std::vector<Box>{{0, kFull - 3 * n, kFull, kFull}};
  }
  if (code >= 0x2589 && code <= 0x258F) {  // left 7 ... 1 eighths
    // Here the code counts down as the block widens: U+258D has n = 3 and is 9 units wide.
    int n = static_cast<int>(0x2590 - code);
    return std::vector<Box>{{0, 0, 3 * n, kFull}};
  }
  // Quadrants: bit 0 top left, 1 top right, 2 bottom left, 3 bottom right.
  int quadrants = -1;
  switch (code) {
    case 0x2596: quadrants = 0x4; break;
    case 0x2597: quadrants = 0x8; break;
    case 0x2598: quadrants = 0x1; break;
    case 0x2599: quadrants = 0xD; break;
    case 0x259A: quadrants = 0x9; break;
    case 0x259B: quadrants = 0x7; break;
    case 0x259C: quadrants = 0xB; break;
    case 0x259D: quadrants = 0x2; break;
    case 0x259E: quadrants = 0x6; break;
    case 0x259F: quadrants = 0xE; break;
    default: break;
  }
  std::vector<Box> boxes;
  if (quadrants >= 0) {
    // The low bit of q picks the column and the high bit the row. U+259A, pattern 0x9, gives the
    // top left and bottom right boxes.
    for (int q = 0; q < 4; ++q)
      if ((quadrants >> q & 1) != 0)
        boxes.push_back(Box{(q & 1) * kHalf, (q >> 1) * kHalf, (q & 1) * kHalf + kHalf, (q >> 1) * kHalf + kHalf});
    return boxes;
  }
  // Sextants U+1FB00 ... U+1FB3B: the patterns 1 to 62 of six bits (bit 0 top
  // left, 1 top right, 2 middle left ... 5 bottom right) in order, without
  // the left half (21) and the right half (42).
  if (code >= 0x1FB00 && code <= 0x1FB3B) {
    int pattern = static_cast<int>(code - 0x1FB00) + 1;
    // The order of the two steps matters, since the second tests the number already moved by the
    // first. U+1FB14 goes from 21 to 22, U+1FB28 from 41 through 42 to 43, and the last code,
    // U+1FB3B, from 60 to 62.
    if (pattern >= 21) ++pattern;
    if (pattern >= 42) ++pattern;
    for (int s = 0; s < 6; ++s)
      if ((pattern >> s & 1) != 0)
        boxes.push_back(Box{(s & 1) * kHalf, (s >> 1) * 8, (s & 1) * kHalf + kHalf, (s >> 1) * 8 + 8});
    return boxes;
  }
  return std::nullopt;
}

// The inked share of the cell, from 0 to 1, where 576 is 24 * 24. Space and full block give
// exactly 0 and 1, which LooksTheSame relies on when it compares with ==.
std::optional<double> SymbolCoverage(uint32_t code) {
  std::optional<std::vector<Box>> shape = SymbolShape(code);
  if (!shape) return std::nullopt;
  int area = 0;
  for (const Box& box : *shape) area += (box.x1 - box.x0) * (box.y1 - box.y0);
  return area / 576.0;
}

// Compares what is visible: the foreground of a space and the background of a full block do not
// count, and neither do the colours of two unwritten cells. A symbol unknown to SymbolShape never
// matches, not even itself.
bool LooksTheSame(const Cell& a, const Cell& b) {
  if (a.code != b.code) return false;
  if (a.code == 0) return true;
  std::optional<double> coverage = SymbolCoverage(a.code);
  if (!coverage) return false;
  return (*coverage == 0 || a.fg == b.fg) && (*coverage == 1 || a.bg == b.bg);
}

// Reads a screen as a picture with two pixels per cell in each direction. Any symbol SymbolShape
// does not know makes the whole result invalid, while unwritten cells just leave their pixels at
// -1.
DecodedImage DecodeQuadrants(std::string_view bytes, int columns, int rows) {
  CellScreen screen = DecodeCells(bytes, columns, rows);
  DecodedImage image;
  image.width = 2 * columns;
  image.height = 2 * rows;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height, Rgb{-1, -1, -1});
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = screen.at(column, row);
      if (cell.code == 0) continue;
      std::optional<std::vector<Box>> shape = SymbolShape(cell.code);
      if (!shape) return DecodedImage{};
      for (int q = 0; q < 4; ++q) {
        // The quadrant is covered whole, or not at all.
        int x0 = (q & 1) * 12, y0 = (q >> 1) * 12, covered = 0;
        for (const Box& box : *shape)
          covered += std::max(0, std::min(box.x1, x0 + 12) - std::max(box.x0, x0)) *
                     std::max(0, std::min(box.y1, y0 + 12) - std::max(box.y0, y0));
        // 144 is a full 12 x 12 quadrant. U+2581 covers only 12 * 3 = 36 of each lower one, so no
        // single colour would be right unless both colours are equal.
        if (covered != 0 && covered != 144 && cell.fg != cell.bg) return DecodedImage{};
        int x = 2 * (column - 1) + (q & 1), y = 2 * (row - 1) + (q >> 1);
        image.pixels[static_cast<size_t>(y) * image.width + x] = covered != 0 ? cell.fg : cell.bg;
      }
    }
  }
  image.valid = true;
  return image;
}

// The bytes expected for clearing the rows one at a time: the cursor goes to column 1 of each row,
// then the line is erased.
std::string RowsErased(int rows) {
  std::string bytes;
  for (int row = 1; row <= rows; ++row) bytes += "\x1b[" + std::to_string(row) + ";1H\x1b[2K";
  return bytes;
}

// Matches do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty, because the
// search moves on by its length.
size_t CountOf(std::string_view bytes, std::string_view needle) {
  size_t count = 0;
  for (size_t at = bytes.find(needle); at != std::string_view::npos; at = bytes.find(needle, at + needle.size()))
    ++count;
  return count;
}

Rgb TestPicture::ColourAt(int column, int row) const {
  // Rows are 320 entries long, and the mask keeps the index within the four colours.
  const uint8_t* c = colours[attributes[static_cast<size_t>(row) * 320 + column] & 3];
  return Rgb{c[0], c[1], c[2]};
}

// The same seed gives the same picture. Dots may fall on one another, so fewer than dots positions
// can end up set.
TestPicture ScatteredPicture(unsigned seed, int dots, bool whiteOnly) {
  TestPicture picture;
  // The + 1 gives seed 0 a usable start, since a xorshift generator at 0 would stay there.
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    return state;
  };
  for (int k = 0; k < dots; ++k) {
    // One number serves for both place and colour: its remainder by 320 is the column, the
    // quotient gives the row, and the top byte picks a value from 1 to 3.
    uint32_t r = next();
    picture.at(static_cast<int>(r % 320), static_cast<int>((r / 320) % 200)) =
        whiteOnly ? 3 : static_cast<uint8_t>(1 + (r >> 24) % 3);
  }
  return picture;
}

// Samples at the centre of the target pixel. For width 160, x = 0 gives 320 / 320 = 1 and x = 159
// gives 319, so any x within the width stays inside 0 to 319.
int SampledColumn(int x, int width) { return static_cast<int>((2L * x + 1) * 320 / (2L * width)); }
int SampledRow(int y, int height) { return static_cast<int>((2L * y + 1) * 200 / (2L * height)); }

// Every line holds exactly columns characters, padded with spaces, and printing and blanking index
// into it on that basis. alternateLines_ is copied from normalLines_ and so has to be declared
// after it.
ScrollbackTerminal::ScrollbackTerminal(int columns, int rows)
    : columns_(columns),
      rows_(rows),
      normalLines_(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), ' ')),
      alternateLines_(normalLines_) {}

std::vector<std::string> ScrollbackTerminal::NormalScreen() const {
  std::vector<std::string> lines = normalLines_;
  // On a blank line the search returns npos, and adding 1 wraps to 0, so the line becomes empty.
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

// Moves the rows top to bottom, counted from 1 and inclusive, up by one. With top 2 and bottom 4,
// row 2 goes, rows 3 and 4 move up, and the blank line inserted at index 3 keeps row 5 in place.
void ScrollbackTerminal::ScrollUp(int top, int bottom) {
  Lines& lines = Screen();
  std::string gone = lines[static_cast<size_t>(top - 1)];
  // Only a scroll of the whole normal screen keeps the line.
  if (!alternate_ && top == 1 && bottom == rows_) {
    gone.erase(gone.find_last_not_of(' ') + 1);
    scrollback_.push_back(gone);
  }
  lines.erase(lines.begin() + (top - 1));
  lines.insert(lines.begin() + (bottom - 1), std::string(static_cast<size_t>(columns_), ' '));
}

void ScrollbackTerminal::LineFeed() {
  wrapPending_ = false;
  // A bottom_ of 0 stands for the last row of the screen.
  int bottom = bottom_ == 0 ? rows_ : bottom_;
  if (row_ == bottom)
    ScrollUp(top_, bottom);
  else if (row_ < rows_)
    ++row_;
}

// Filling the last column leaves the cursor there and only notes the wrap, which happens when
// another character comes. A line of exactly full width therefore does not scroll the screen by
// itself.
void ScrollbackTerminal::Print(char c) {
  if (wrapPending_) {
    column_ = 1;
    LineFeed();
  }
  Screen()[static_cast<size_t>(row_ - 1)][static_cast<size_t>(column_ - 1)] = c;
  if (column_ == columns_)
    wrapPending_ = true;
  else
    ++column_;
}

void ScrollbackTerminal::Control(unsigned char byte) {
  if (byte == '\r') column_ = 1, wrapPending_ = false;
  if (byte == '\n' || byte == '\v' || byte == '\f') LineFeed();
  if (byte == '\b' && column_ > 1) --column_, wrapPending_ = false;
  // Tab stops lie at columns 9, 17 and so on: from column 8, 7 / 8 * 8 + 9 gives 9, and from
  // column 9 it gives 17.
  if (byte == '\t') column_ = std::min(columns_, (column_ - 1) / 8 * 8 + 9), wrapPending_ = false;
}

void ScrollbackTerminal::Escape(unsigned char byte) {
  // Ground is the default; only the cases that expect more bytes set another state.
  state_ = State::Ground;
  switch (byte) {
    case '[':
      state_ = State::Sequence;
      private_ = 0;
      // One parameter is always present, and -1 means that no digit has been seen for it.
      parameters_.assign(1, -1);
      return;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X': state_ = State::String; return;
    case '(':
    case ')':
    case '*':
    case '+':
    case '#':
    // These escapes take one more byte, which must be swallowed or it would be printed.
    case ' ': state_ = State::EscapeArgument; return;
    case '7': savedRow_ = row_, savedColumn_ = column_; return;
    case '8': row_ = savedRow_, column_ = savedColumn_, wrapPending_ = false; return;
    case 'D': LineFeed(); return;
    case 'E': column_ = 1, LineFeed(); return;
    case 'M':
      if (row_ > top_) --row_;
      return;
    default: return;
  }
}

// Missing, empty and zero parameters all give the fallback, so "ESC [ 0 A" moves up one row just
// as "ESC [ A" does.
int ScrollbackTerminal::Parameter(size_t index, int fallback) const {
  if (index >= parameters_.size() || parameters_[index] <= 0) return fallback;
  return parameters_[index];
}

void ScrollbackTerminal::Sequence(unsigned char final, std::string& answers) {
  Lines& lines = Screen();
  auto blank = [&lines](int row, int from, int to) {  // columns from..to, counted from 1
    for (int c = from; c <= to; ++c) lines[static_cast<size_t>(row - 1)][static_cast<size_t>(c - 1)] = ' ';
  };
  if (private_ == '?') {
    if ((final == 'h' || final == 'l') && Parameter(0, 0) == 1049) {
      bool on = final == 'h';
      // Switching to the screen already in use does nothing, so a repeated request cannot
      // overwrite the saved cursor.
      if (on == alternate_) return;
      if (on) {
        savedRow_ = row_, savedColumn_ = column_;
        alternate_ = true;
        for (int r = 1; r <= rows_; ++r) blank(r, 1, columns_);
      } else {
        alternate_ = false;
        row_ = savedRow_, column_ = savedColumn_;
      }
      wrapPending_ = false;
    }
    return;  // other private sequences (the sixel-limit query among them) go unanswered
  }
  if (private_ != 0) return;
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(Parameter(0, 1), 1, rows_);
      column_ = std::clamp(Parameter(1, 1), 1, columns_);
      wrapPending_ = false;
      break;
    case 'A': row_ = std::max(row_ - Parameter(0, 1), 1), wrapPending_ = false; break;
    case 'B': row_ = std::min(row_ + Parameter(0, 1), rows_), wrapPending_ = false; break;
    case 'C': column_ = std::min(column_ + Parameter(0, 1), columns_), wrapPending_ = false; break;
    case 'D': column_ = std::max(column_ - Parameter(0, 1), 1), wrapPending_ = false; break;
    case 'G': column_ = std::clamp(Parameter(0, 1), 1, columns_), wrapPending_ = false; break;
    case 'd': row_ = std::clamp(Parameter(0, 1), 1, rows_), wrapPending_ = false; break;
    case 'K': {
      int mode = Parameter(0, 0);
      // Mode 0 clears from the cursor to the end of the row, 1 from the start through the cursor,
      // 2 the whole row. The cursor does not move.
      blank(row_, mode == 0 ? column_ : 1, mode == 1 || mode == 2 ? (mode == 1 ? column_ : columns_) : columns_);
      break;
    }
    case 'J': {
      int mode = Parameter(0, 0);
      if (mode == 2 && !alternate_) {
        // The whole screen into the scrollback, then a blank one.
        for (const std::string& line : normalLines_) {
          scrollback_.push_back(line);
          scrollback_.back().erase(scrollback_.back().find_last_not_of(' ') + 1);
        }
      }
      if (mode == 0) {
        blank(row_, column_, columns_);
        for (int r = row_ + 1; r <= rows_; ++r) blank(r, 1, columns_);
      } else if (mode == 1) {
        for (int r = 1; r < row_; ++r) blank(r, 1, columns_);
        blank(row_, 1, column_);
      } else if (mode == 2) {
        for (int r = 1; r <= rows_; ++r) blank(r, 1, columns_);
      } else if (mode == 3) {
        // Mode 3 drops the scrollback and leaves the screen as it is.
        scrollback_.clear();
      }
      break;
    }
    case 'r': {
      int top = Parameter(0, 1), bottom = Parameter(1, rows_);
      // A region down to the last row is stored as 0, the form LineFeed and 'S' expect. An invalid
      // region leaves the margins alone, though the cursor still goes home.
      if (top < bottom && bottom <= rows_) top_ = top, bottom_ = bottom == rows_ ? 0 : bottom;
      row_ = column_ = 1;
      wrapPending_ = false;
      break;
    }
    case 'S':
      // The cursor stays put. With the margins at full height on the normal screen, the lines
      // pushed out land in the scrollback.
      for (int k = Parameter(0, 1); k > 0; --k) ScrollUp(top_, bottom_ == 0 ? rows_ : bottom_);
      break;
    case 'n':
      if (Parameter(0, 0) == 6) answers += "\x1b[" + std::to_string(row_) + ";" + std::to_string(column_) + "R";
      break;
    case 'c':
      if (Parameter(0, 0) == 0) answers += "\x1b[?62;22c";
      break;
    default: break;
  }
}

// Takes output in pieces of any size: the state outlives the call, so a sequence may be split
// between two. Returns the replies a terminal would send for the cursor position and device
// attribute queries, empty if there were none.
std::string ScrollbackTerminal::Feed(std::string_view bytes) {
  std::string answers;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::Ground:
        if (byte == 0x1b)
          state_ = State::Escape;
        else if (byte < 0x20 || byte == 0x7f)
          Control(byte);
        else if (byte < 0x80)
          Print(c);
        else if (byte >= 0xC0)
          Print('*');  // a character's lead byte; its continuation bytes print nothing
        break;
      case State::Escape: Escape(byte); break;
      case State::EscapeArgument: state_ = State::Ground; break;
      case State::Sequence:
        // An ESC abandons the unfinished sequence and starts a new one.
        if (byte == 0x1b) {
          state_ = State::Escape;
        } else if (byte >= '0' && byte <= '9') {
          int& value = parameters_.back();
          // The first digit replaces the -1 marker, and the cap keeps a long run of digits from
          // overflowing.
          value = std::min((value < 0 ? 0 : value) * 10 + (byte - '0'), 100000);
        } else if (byte == ';') {
          parameters_.push_back(-1);
        } else if (byte >= '<' && byte <= '?') {
          private_ = static_cast<char>(byte);
        } else if (byte >= 0x40 && byte <= 0x7e) {
          state_ = State::Ground;
          Sequence(byte, answers);
        } else if (byte < 0x20) {
          // A control character inside a sequence acts at once, and the sequence then goes on.
          Control(byte);
        }
        break;
      case State::String:
        if (byte == 0x07) state_ = State::Ground;
        if (byte == 0x1b) state_ = State::StringEscape;
        break;
      // Only a backslash completes the terminator; after any other byte the string continues.
      case State::StringEscape: state_ = byte == '\\' ? State::Ground : State::String; break;
    }
  }
  return answers;
}

// Brings a PNG file into the form the decoders return, so that both can be compared directly. An
// unreadable file gives an image without the valid mark.
DecodedImage ReadPngImage(const std::string& path) {
  DecodedImage image;
  test::RgbImage png = test::ReadPng(path);
  if (!png.valid) return image;
  image.width = png.width;
  image.height = png.height;
  for (size_t p = 0; p + 2 < png.rgb.size(); p += 3)
    image.pixels.push_back(Rgb{png.rgb[p], png.rgb[p + 1], png.rgb[p + 2]});
  image.valid = true;
  return image;
}

}  // namespace mirquand::test
