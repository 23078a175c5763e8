#include "terminal/terminal_picture.h"

#include <chafa.h>
#include <dirent.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "snapshot/png_writer.h"
#include "system/signal_safe.h"

namespace mirquand {

namespace {

void* Nothing(void*) { return nullptr; }

// chafa hands its work to a pool of threads and waits for it: where no
// thread can be started, the work would wait for ever. There it is done by
// the calling thread alone.
void UseThreadsIfAny() {
  pthread_t thread;
  bool started = pthread_create(&thread, nullptr, Nothing, nullptr) == 0;
  if (started) pthread_join(thread, nullptr);
  chafa_set_n_threads(started ? -1 : 1);
}

int Rounded(long numerator, long denominator) {
  return static_cast<int>((2 * numerator + denominator) / (2 * denominator));
}

void AppendCursorMove(std::string& bytes, int row, int column) {
  char move[32];
  int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row, column);
  bytes.append(move, static_cast<size_t>(n));
}

// Frame pixel covered by image pixel `index` of `size`, sampling its centre.
int SourceIndex(int index, int size, int sourceSize) {
  return static_cast<int>((2L * index + 1) * sourceSize / (2L * size));
}

ChafaCanvasMode CanvasMode(PictureForm form, SymbolColours colours) {
  // Sixels take the 16-colour palette, whose registers are then set to the
  // frame's own colours (SetSixelRegisters); the others carry RGB.
  if (form == PictureForm::Sixel) return CHAFA_CANVAS_MODE_INDEXED_16;
  if (form != PictureForm::Symbols) return CHAFA_CANVAS_MODE_TRUECOLOR;
  switch (colours) {
    case SymbolColours::Direct: return CHAFA_CANVAS_MODE_TRUECOLOR;
    case SymbolColours::Indexed256: return CHAFA_CANVAS_MODE_INDEXED_256;
    // The terminals found under an 8-colour entry (xterm, screen, linux)
    // take the bright colours of SGR 90-97 and 100-107: white is drawn as
    // bright white, not as the light grey of colour 7.
    case SymbolColours::Indexed16:
    case SymbolColours::Indexed8: return CHAFA_CANVAS_MODE_INDEXED_16;
  }
  return CHAFA_CANVAS_MODE_TRUECOLOR;
}

// With sixteen colours chafa would take each cell's colours to the nearest
// of them, which turns a 30 % grey into 50 %: the picture is dithered to the
// palette first, a colour per quadrant, and chafa then finds each cell's
// quadrant symbol exactly.
bool Dithered(SymbolColours colours) {
  return colours == SymbolColours::Indexed16 || colours == SymbolColours::Indexed8;
}

ChafaPixelMode PixelMode(PictureForm form) {
  switch (form) {
    case PictureForm::Kitty: return CHAFA_PIXEL_MODE_KITTY;
    case PictureForm::Iterm2: return CHAFA_PIXEL_MODE_ITERM2;
    case PictureForm::Sixel: return CHAFA_PIXEL_MODE_SIXELS;
    case PictureForm::Symbols: return CHAFA_PIXEL_MODE_SYMBOLS;
  }
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

int Percent(int value) { return (value * 100 + 127) / 255; }

// On a big-endian machine chafa 1.12's sixel encoder does not tell apart
// colours that differ only in red: white and light cyan share one register
// there. Sixels are therefore drawn in four greys, one per attribute, which
// differ in every channel; each register is then given the frame colour of
// its grey.
constexpr uint8_t kSixelGreys[4][3] = {{0x00, 0x00, 0x00}, {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0xFF, 0xFF, 0xFF}};

// chafa's sixel palette is built from a sample of the pixels, which greys or
// merges the colours of a sparse picture; its fixed 16-colour palette maps
// each of the four greys to a register of its own instead. Each register
// defined ("#n;2;r;g;b") is given, exactly, the frame colour of the grey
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

// Black (the border colour of mode 1) in the colour form of the cells.
const char* BlackBackground(SymbolColours colours) {
  switch (colours) {
    case SymbolColours::Direct: return "\x1b[0;48;2;0;0;0m";
    case SymbolColours::Indexed256: return "\x1b[0;48;5;16m";  // the cube's black, which no theme changes
    case SymbolColours::Indexed16:
    case SymbolColours::Indexed8: return "\x1b[0;40m";
  }
  return "\x1b[0;40m";
}

void AppendBorder(std::string& bytes, const PictureLayout& layout, SymbolColours colours) {
  int first = std::max(layout.left - 1, 1), last = std::min(layout.left + layout.cellsWide, layout.screenColumns);
  int bottom = layout.top + layout.cellsHigh;
  bytes.append(BlackBackground(colours));
  auto span = [&bytes](int row, int from, int to) {
    if (from > to) return;
    AppendCursorMove(bytes, row, from);
    bytes.append(static_cast<size_t>(to - from + 1), ' ');
  };
  if (layout.top > 1) span(layout.top - 1, first, last);
  for (int row = layout.top; row < bottom; ++row) {
    if (layout.left > 1) span(row, layout.left - 1, layout.left - 1);
    if (layout.left + layout.cellsWide <= layout.screenColumns) span(row, last, last);
  }
  // On the last row, never its last cell: a terminal without deferred
  // wrapping would scroll.
  if (bottom < layout.screenRows) span(bottom, first, last);
  if (bottom == layout.screenRows) span(bottom, first, std::min(last, layout.screenColumns - 1));
}

void AppendBase64(std::string& bytes, const unsigned char* data, size_t length) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t k = 0; k < length; k += 3) {
    unsigned value = static_cast<unsigned>(data[k]) << 16;
    if (k + 1 < length) value |= static_cast<unsigned>(data[k + 1]) << 8;
    if (k + 2 < length) value |= data[k + 2];
    bytes += kDigits[value >> 18 & 63];
    bytes += kDigits[value >> 12 & 63];
    bytes += k + 1 < length ? kDigits[value >> 6 & 63] : '=';
    bytes += k + 2 < length ? kDigits[value & 63] : '=';
  }
}

// The kitty graphics command that shows PNG data over cellsWide x cellsHigh
// cells at the cursor: base64 in chunks of at most 4096 bytes, each of its
// own escape; no answer is asked for.
void AppendKittyPng(std::string& bytes, const std::string& png, int cellsWide, int cellsHigh) {
  constexpr size_t kChunk = 3072;  // bytes of PNG, 4096 in base64
  char header[96];
  int n = std::snprintf(header, sizeof header, "\x1b_Ga=T,f=100,q=2,c=%d,r=%d,", cellsWide, cellsHigh);
  for (size_t at = 0; at < png.size() || at == 0; at += kChunk) {
    size_t length = std::min(kChunk, png.size() - at);
    bool last = at + length >= png.size();
    if (at == 0)
      bytes.append(header, static_cast<size_t>(n));
    else
      bytes.append("\x1b_G");
    bytes.append(last ? "m=0;" : "m=1;");
    AppendBase64(bytes, reinterpret_cast<const unsigned char*>(png.data()) + at, length);
    bytes.append("\x1b\\");
    if (last) break;
  }
}

// The iTerm2 image command that shows PNG data stretched over cellsWide x
// cellsHigh cells at the cursor, in the terminal's own sequences.
void AppendIterm2Png(std::string& bytes, const std::string& png, int cellsWide, int cellsHigh,
                     ChafaTermInfo* termInfo) {
  char sequence[CHAFA_TERM_SEQ_LENGTH_MAX + 1];
  char* end = chafa_term_info_emit_begin_iterm2_image(termInfo, sequence, static_cast<guint>(cellsWide),
                                                      static_cast<guint>(cellsHigh));
  bytes.append(sequence, static_cast<size_t>(end - sequence));
  AppendBase64(bytes, reinterpret_cast<const unsigned char*>(png.data()), png.size());
  end = chafa_term_info_emit_end_iterm2_image(termInfo, sequence);
  bytes.append(sequence, static_cast<size_t>(end - sequence));
}

}  // namespace

int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  int count = 0;
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

void StopPictureThreads(int threadsBefore) {
  // Threads that finish their work from now on end instead of waiting.
  g_thread_pool_set_max_unused_threads(0);
  g_thread_pool_stop_unused_threads();
  for (int wait = 0; wait < 100 && ThreadCount() > threadsBefore; ++wait) {
    timespec step{0, 10'000'000};
    nanosleep(&step, nullptr);
  }
}

PictureLayout FitPicture(PictureForm form, const TerminalGeometry& geometry, SixelLimit sixelLimit) {
  int columns = std::max(geometry.columns, 1);
  int rows = std::max(geometry.rows - 1, 1);  // the last row stays unused so nothing scrolls
  bool pixels = form != PictureForm::Symbols;
  int cellWidth = geometry.cellWidth, cellHeight = geometry.cellHeight;
  if (cellWidth <= 0 || cellHeight <= 0) cellWidth = 1, cellHeight = 2;
  bool sixels = form == PictureForm::Sixel;
  int limitX = sixels ? std::clamp(sixelLimit.width, 1, kLargestPicture) : kLargestPicture;
  int limitY = sixels ? std::clamp(sixelLimit.height, 1, kLargestPicture) : kLargestPicture;
  cellWidth = std::min(cellWidth, limitX);
  cellHeight = std::min(cellHeight, limitY);

  // As many cells as the image's pixels allow each way; in the pixel forms
  // with a cell each way to spare for the picture's offset within the image.
  int imageCellWidth = pixels ? cellWidth : 8, imageCellHeight = pixels ? cellHeight : 8;
  int spare = pixels ? 1 : 0;
  int maxWide = std::clamp(limitX / imageCellWidth - spare, 1, columns);
  int maxHigh = std::clamp(limitY / imageCellHeight - spare, 1, rows);
  // The screen's shape in the terminal's (square) pixels.
  const long aspectWidth = kScreenAspect.width, aspectHeight = kScreenAspect.height;
  PictureLayout layout;
  layout.screenColumns = columns;
  layout.screenRows = std::max(geometry.rows, 1);
  layout.cellsHigh =
      std::clamp(static_cast<int>(aspectHeight * maxWide * cellWidth / (aspectWidth * cellHeight)), 1, maxHigh);
  layout.cellsWide =
      std::clamp(Rounded(aspectWidth * layout.cellsHigh * cellHeight, aspectHeight * cellWidth), 1, maxWide);
  layout.top = 1 + (rows - layout.cellsHigh) / 2;
  layout.left = 1 + (columns - layout.cellsWide) / 2;
  if (!pixels) {
    layout.imageWidth = layout.pictureWidth = layout.cellsWide * 8;
    layout.imageHeight = layout.pictureHeight = layout.cellsHigh * 8;
    return layout;
  }
  layout.cellWidth = cellWidth;
  layout.cellHeight = cellHeight;
  // chafa cuts a sixel image down to whole bands of six rows.
  auto bands = [form](int height) { return form == PictureForm::Sixel ? std::max(height / 6 * 6, 6) : height; };
  int width = layout.cellsWide * cellWidth, height = bands(layout.cellsHigh * cellHeight);
  layout.pictureWidth = width;
  layout.pictureHeight = height;
  // The window's centre, the picture's bottom above the last row.
  int x = std::max((columns * cellWidth - width) / 2, 0);
  int y = std::max(std::min((layout.screenRows * cellHeight - height) / 2, rows * cellHeight - height), 0);
  layout.left = 1 + x / cellWidth;
  layout.top = 1 + y / cellHeight;
  layout.pictureX = x % cellWidth;
  layout.pictureY = y % cellHeight;
  layout.cellsWide = (layout.pictureX + width + cellWidth - 1) / cellWidth;
  layout.cellsHigh = (layout.pictureY + height + cellHeight - 1) / cellHeight;
  // A sixel image whose bands would cut the picture's foot takes a row more
  // where there is one, or the picture moves up to its image's last band.
  if (bands(layout.cellsHigh * cellHeight) < layout.pictureY + height && layout.top + layout.cellsHigh <= rows &&
      bands((layout.cellsHigh + 1) * cellHeight) <= limitY)
    ++layout.cellsHigh;
  layout.pictureY = std::max(std::min(layout.pictureY, bands(layout.cellsHigh * cellHeight) - height), 0);
  // A picture of one cell as large as the limit has no room for an offset.
  if (layout.cellsWide * cellWidth > limitX) layout.pictureX = 0, layout.cellsWide = width / cellWidth;
  if (layout.cellsHigh * cellHeight > limitY)
    layout.pictureY = 0, layout.cellsHigh = (height + cellHeight - 1) / cellHeight;
  // Cells of a pixel or two: the least sixel image (a band) may be taller
  // than the rows there are; its cells are counted within them all the same.
  layout.cellsHigh = std::clamp(layout.cellsHigh, 1, rows - layout.top + 1);
  layout.imageWidth = layout.cellsWide * cellWidth;
  layout.imageHeight = std::max(bands(layout.cellsHigh * cellHeight), layout.pictureY + height);
  return layout;
}

void ScaleFrame(const PixelFrame& frame, int width, int height, std::vector<uint8_t>& rgba) {
  rgba.resize(static_cast<size_t>(width) * height * 4);
  std::vector<int> sourceColumn(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) sourceColumn[x] = SourceIndex(x, width, kPixelColumns);
  uint8_t palette[4][4];
  for (int a = 0; a < 4; ++a)
    palette[a][0] = frame.colours[a][0], palette[a][1] = frame.colours[a][1], palette[a][2] = frame.colours[a][2],
    palette[a][3] = 0xFF;
  uint8_t* out = rgba.data();
  int previousSource = -1;
  for (int y = 0; y < height; ++y) {
    int sourceRow = SourceIndex(y, height, kPixelRows);
    if (sourceRow == previousSource) {  // a repeated row: copy the one above
      std::copy_n(out - static_cast<size_t>(width) * 4, static_cast<size_t>(width) * 4, out);
    } else {
      const uint8_t* source = frame.attributes + sourceRow * kPixelColumns;
      for (int x = 0; x < width; ++x) std::copy_n(palette[source[sourceColumn[x]] & 3], 4, out + 4 * x);
    }
    previousSource = sourceRow;
    out += static_cast<size_t>(width) * 4;
  }
}

void PlaceFrame(const PixelFrame& frame, const PictureLayout& layout, std::vector<uint8_t>& rgba) {
  if (layout.pictureX == 0 && layout.pictureY == 0 && layout.pictureWidth == layout.imageWidth &&
      layout.pictureHeight == layout.imageHeight) {
    ScaleFrame(frame, layout.imageWidth, layout.imageHeight, rgba);
    return;
  }
  std::vector<uint8_t> picture;
  ScaleFrame(frame, layout.pictureWidth, layout.pictureHeight, picture);
  rgba.resize(static_cast<size_t>(layout.imageWidth) * layout.imageHeight * 4);
  const uint8_t background[4] = {frame.colours[0][0], frame.colours[0][1], frame.colours[0][2], 0xFF};
  for (size_t p = 0; p < rgba.size(); p += 4) std::copy_n(background, 4, &rgba[p]);
  for (int y = 0; y < layout.pictureHeight; ++y)
    std::copy_n(&picture[static_cast<size_t>(y) * layout.pictureWidth * 4],
                static_cast<size_t>(layout.pictureWidth) * 4,
                &rgba[(static_cast<size_t>(layout.pictureY + y) * layout.imageWidth + layout.pictureX) * 4]);
}

void AverageFrame(const PixelFrame& frame, int width, int height, std::vector<uint8_t>& rgba) {
  // Output pixel X spans [X * source, (X + 1) * source) in units in which
  // source pixel c spans [c * size, (c + 1) * size): the overlaps are whole
  // numbers and add up to `source` for every X.
  struct Share {
    int index, weight;
  };
  auto shares = [](int size, int source) {
    std::vector<std::vector<Share>> all(static_cast<size_t>(size));
    for (int x = 0; x < size; ++x) {
      long begin = static_cast<long>(x) * source, end = begin + source;
      for (long c = begin / size; c * size < end; ++c) {
        long weight = std::min(end, (c + 1) * size) - std::max(begin, c * size);
        if (weight > 0) all[x].push_back(Share{static_cast<int>(c), static_cast<int>(weight)});
      }
    }
    return all;
  };
  std::vector<std::vector<Share>> columns = shares(width, kPixelColumns), rows = shares(height, kPixelRows);

  // Across first: each frame row as `width` weighted sums per channel.
  std::vector<int32_t> across(static_cast<size_t>(kPixelRows) * width * 3);
  for (int y = 0; y < kPixelRows; ++y) {
    const uint8_t* source = frame.attributes + y * kPixelColumns;
    int32_t* out = across.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x, out += 3) {
      int32_t r = 0, g = 0, b = 0;
      for (const Share& share : columns[x]) {
        const uint8_t* colour = frame.colours[source[share.index] & 3];
        r += share.weight * colour[0], g += share.weight * colour[1], b += share.weight * colour[2];
      }
      out[0] = r, out[1] = g, out[2] = b;
    }
  }
  // Then down, and divided by the whole area with rounding.
  const int32_t area = kPixelColumns * kPixelRows;
  rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, out += 4) {
      int32_t sum[3] = {0, 0, 0};
      for (const Share& share : rows[y]) {
        const int32_t* in = across.data() + (static_cast<size_t>(share.index) * width + x) * 3;
        for (int c = 0; c < 3; ++c) sum[c] += share.weight * in[c];
      }
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((2 * sum[c] + area) / (2 * area));
      out[3] = 0xFF;
    }
  }
}

void DitherQuadrants(const PixelFrame& frame, int cellsWide, int cellsHigh, std::vector<uint8_t>& rgba) {
  int quadsWide = 2 * cellsWide, quadsHigh = 2 * cellsHigh;
  std::vector<uint8_t> average;
  AverageFrame(frame, quadsWide, quadsHigh, average);

  // The colours to dither to: those the frame shows, and the two greys of
  // the sixteen for the densities between: colour 8 as xterm's 7F7F7F, and
  // colour 7 as D8D8D8, between the usual terminals' (VTE's D3D7CF, xterm's
  // E5E5E5) and well within what chafa takes for colour 7 (above E4 it takes
  // white).
  uint8_t levels[6][3];
  int levelCount = 0;
  bool used[4] = {false, false, false, false};
  for (int p = 0; p < kPixelColumns * kPixelRows; ++p) used[frame.attributes[p] & 3] = true;
  for (int a = 0; a < 4; ++a)
    if (used[a]) std::copy_n(frame.colours[a], 3, levels[levelCount++]);
  for (uint8_t grey : {uint8_t{0x7F}, uint8_t{0xD8}}) std::fill_n(levels[levelCount++], 3, grey);

  // Floyd-Steinberg, serpentine; errors in sixteenths, carried in two rows
  // with a spare entry at each end.
  std::vector<int> here(static_cast<size_t>(quadsWide + 2) * 3), below(here.size());
  std::vector<uint8_t> chosen(static_cast<size_t>(quadsWide) * quadsHigh);
  for (int y = 0; y < quadsHigh; ++y) {
    bool rightward = y % 2 == 0;
    int step = rightward ? 1 : -1;
    std::fill(below.begin(), below.end(), 0);
    for (int k = 0; k < quadsWide; ++k) {
      int x = rightward ? k : quadsWide - 1 - k;
      const uint8_t* in = average.data() + (static_cast<size_t>(y) * quadsWide + x) * 4;
      int want[3];
      for (int c = 0; c < 3; ++c) want[c] = in[c] + here[(x + 1) * 3 + c] / 16;
      int best = 0;
      long bestDistance = -1;
      for (int a = 0; a < levelCount; ++a) {
        long distance = 0;
        for (int c = 0; c < 3; ++c) distance += static_cast<long>(want[c] - levels[a][c]) * (want[c] - levels[a][c]);
        if (bestDistance < 0 || distance < bestDistance) best = a, bestDistance = distance;
      }
      chosen[static_cast<size_t>(y) * quadsWide + x] = static_cast<uint8_t>(best);
      for (int c = 0; c < 3; ++c) {
        int error = want[c] - levels[best][c];
        here[(x + 1 + step) * 3 + c] += 7 * error;
        below[(x + 1 - step) * 3 + c] += 3 * error;
        below[(x + 1) * 3 + c] += 5 * error;
        below[(x + 1 + step) * 3 + c] += error;
      }
    }
    here.swap(below);
  }

  int width = cellsWide * 8, height = cellsHigh * 8;
  rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
    const uint8_t* quads = chosen.data() + static_cast<size_t>(y / 4) * quadsWide;
    for (int x = 0; x < width; ++x, out += 4) {
      const uint8_t* colour = levels[quads[x / 4]];
      out[0] = colour[0], out[1] = colour[1], out[2] = colour[2], out[3] = 0xFF;
    }
  }
}

namespace {

// The picture scaled into its layout: attribute 0, the background, around it.
struct ScaledRows {
  const PixelFrame* frame;
  const PictureLayout* layout;
  std::vector<int> sourceColumn;
};

void FillScaledRow(void* context, int y, uint8_t* row) {
  const ScaledRows& scaled = *static_cast<const ScaledRows*>(context);
  const PictureLayout& layout = *scaled.layout;
  std::fill_n(row, (layout.imageWidth + 3) / 4, uint8_t{0});
  int pictureRow = y - layout.pictureY;
  if (pictureRow < 0 || pictureRow >= layout.pictureHeight) return;
  const uint8_t* source =
      scaled.frame->attributes + SourceIndex(pictureRow, layout.pictureHeight, kPixelRows) * kPixelColumns;
  for (int k = 0; k < layout.pictureWidth; ++k) {
    int x = layout.pictureX + k;
    row[x / 4] |= static_cast<uint8_t>((source[scaled.sourceColumn[k]] & 3) << (6 - 2 * (x % 4)));
  }
}

}  // namespace

bool EncodeScaledPng(const PixelFrame& frame, const PictureLayout& layout, std::string& png) {
  ScaledRows scaled{&frame, &layout, std::vector<int>(static_cast<size_t>(layout.pictureWidth))};
  for (int x = 0; x < layout.pictureWidth; ++x)
    scaled.sourceColumn[x] = SourceIndex(x, layout.pictureWidth, kPixelColumns);
  IndexedPng picture;
  picture.width = layout.imageWidth;
  picture.height = layout.imageHeight;
  picture.colours = frame.colours;
  picture.fillRow = FillScaledRow;
  picture.context = &scaled;
  picture.quick = true;
  png.clear();
  auto append = [](void* bytes, const uint8_t* data, size_t length) {
    static_cast<std::string*>(bytes)->append(reinterpret_cast<const char*>(data), length);
  };
  if (WritePng(picture, append, &png, nullptr)) return true;
  png.clear();
  return false;
}

PictureEncoder::PictureEncoder(PictureForm form, SymbolColours colours, const PictureLayout& layout,
                               ChafaTermInfo* termInfo)
    : form_(form), colours_(colours), layout_(layout), termInfo_(termInfo) {
  // Every thread that chafa starts is born with the asynchronous signals
  // blocked: they are the main thread's to take.
  HeldSignals held(AsynchronousSignals());
  UseThreadsIfAny();
  if (termInfo_ != nullptr)
    chafa_term_info_ref(termInfo_);
  else
    termInfo_ = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  // No canvas for kitty and iTerm2: their PNG is made here.
  if (form == PictureForm::Kitty || form == PictureForm::Iterm2) return;
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, layout.cellsWide, layout.cellsHigh);
  chafa_canvas_config_set_pixel_mode(config, PixelMode(form));
  chafa_canvas_config_set_canvas_mode(config, CanvasMode(form, colours));
  if (form != PictureForm::Symbols) chafa_canvas_config_set_cell_geometry(config, layout.cellWidth, layout.cellHeight);
  // The dots must stay exact: no dithering, no preprocessing.
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  // Attributes reused, but no cell repeats or skips that a terminal might not know.
  chafa_canvas_config_set_optimizations(config, CHAFA_OPTIMIZATION_REUSE_ATTRIBUTES);
  if (form == PictureForm::Symbols) {
    // Blocks, which every terminal font has and whose shares of the cell are
    // plain: halves, quadrants and, where the colours are free, eighths.
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                                       CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_HALF));
    if (!Dithered(colours)) chafa_symbol_map_add_by_tags(symbols, CHAFA_SYMBOL_TAG_BLOCK);
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_symbol_map_unref(symbols);
    chafa_canvas_config_set_work_factor(config, 1.0f);
  }
  canvas_ = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
}

PictureEncoder::~PictureEncoder() {
  if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
  chafa_term_info_unref(termInfo_);
}

const std::string& PictureEncoder::Encode(const PixelFrame& frame) {
  if (form_ == PictureForm::Kitty) {
    // A PNG of the scaled picture: its rows and runs repeat, so it deflates
    // to a small part of the raw pixels.
    bytes_.assign(kKittyDeleteImages);
    AppendCursorMove(bytes_, layout_.top, layout_.left);
    if (EncodeScaledPng(frame, layout_, png_)) AppendKittyPng(bytes_, png_, layout_.cellsWide, layout_.cellsHigh);
    return bytes_;
  }
  if (form_ == PictureForm::Iterm2) {
    // The same PNG; chafa's own iTerm2 image is an uncompressed TIFF, 4 bytes
    // a pixel.
    bytes_.clear();
    AppendCursorMove(bytes_, layout_.top, layout_.left);
    if (EncodeScaledPng(frame, layout_, png_))
      AppendIterm2Png(bytes_, png_, layout_.cellsWide, layout_.cellsHigh, termInfo_);
    return bytes_;
  }
  if (form_ == PictureForm::Symbols && Dithered(colours_))
    DitherQuadrants(frame, layout_.cellsWide, layout_.cellsHigh, rgba_);
  else if (form_ == PictureForm::Symbols)
    AverageFrame(frame, layout_.imageWidth, layout_.imageHeight, rgba_);
  else if (form_ == PictureForm::Sixel)
    PlaceFrame(PixelFrame{frame.attributes, kSixelGreys}, layout_, rgba_);
  else
    PlaceFrame(frame, layout_, rgba_);
  GString* printed = nullptr;
  {
    HeldSignals held(AsynchronousSignals());  // chafa may start threads here
    // RGBA: chafa 1.12 shears RGB rows whose stride is not a multiple of 4.
    chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba_.data(), layout_.imageWidth,
                                 layout_.imageHeight, layout_.imageWidth * 4);
    printed = chafa_canvas_print(canvas_, termInfo_);
  }
  bytes_.clear();
  if (form_ == PictureForm::Symbols) {
    // One row at a time, each placed at the picture's left edge.
    int row = layout_.top;
    size_t start = 0;
    while (start <= printed->len) {
      const char* end = static_cast<const char*>(memchr(printed->str + start, '\n', printed->len - start));
      size_t stop = end != nullptr ? static_cast<size_t>(end - printed->str) : printed->len;
      AppendCursorMove(bytes_, row++, layout_.left);
      bytes_.append(printed->str + start, stop - start);
      start = stop + 1;
    }
    AppendBorder(bytes_, layout_, colours_);
    bytes_.append("\x1b[0m");
  } else {
    AppendCursorMove(bytes_, layout_.top, layout_.left);
    size_t image = bytes_.size();
    bytes_.append(printed->str, printed->len);
    if (form_ == PictureForm::Sixel) SetSixelRegisters(bytes_, image, frame.colours);
  }
  g_string_free(printed, TRUE);
  return bytes_;
}

}  // namespace mirquand
