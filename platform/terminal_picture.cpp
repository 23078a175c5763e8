#include "platform/terminal_picture.h"

#include <chafa.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mirquand {

namespace {

int Rounded(long numerator, long denominator) { return static_cast<int>((2 * numerator + denominator) / (2 * denominator)); }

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
    case SymbolColours::Indexed16: return CHAFA_CANVAS_MODE_INDEXED_16;
    case SymbolColours::Indexed8: return CHAFA_CANVAS_MODE_INDEXED_8;
  }
  return CHAFA_CANVAS_MODE_TRUECOLOR;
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

// chafa's sixel palette is built from a sample of the pixels, which greys or
// merges the colours of a sparse picture; its fixed 16-colour palette maps
// each of the frame's four colours to a register of its own instead. Each
// register defined ("#n;2;r;g;b") is given the frame colour nearest to it,
// exactly.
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
          long d = Percent(colours[a][c]) - values[1 + c];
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

PictureLayout FitPicture(PictureForm form, const TerminalGeometry& geometry) {
  int columns = std::max(geometry.columns, 1);
  int rows = std::max(geometry.rows - 1, 1);  // the last row stays unused so nothing scrolls
  bool pixels = form != PictureForm::Symbols;
  int cellWidth = geometry.cellWidth, cellHeight = geometry.cellHeight;
  if (cellWidth <= 0 || cellHeight <= 0) cellWidth = 1, cellHeight = 2;
  int limit = form == PictureForm::Sixel ? kSixelLimit : kLargestPicture;
  cellWidth = std::min(cellWidth, limit);
  cellHeight = std::min(cellHeight, limit);

  // As many cells as the image's pixels allow each way.
  int imageCellWidth = pixels ? cellWidth : 8, imageCellHeight = pixels ? cellHeight : 8;
  int maxWide = std::clamp(limit / imageCellWidth, 1, columns);
  int maxHigh = std::clamp(limit / imageCellHeight, 1, rows);
  // The screen's shape in the terminal's (square) pixels.
  const long aspectWidth = kScreenAspect.width, aspectHeight = kScreenAspect.height;
  PictureLayout layout;
  layout.cellsHigh =
      std::clamp(static_cast<int>(aspectHeight * maxWide * cellWidth / (aspectWidth * cellHeight)), 1, maxHigh);
  layout.cellsWide =
      std::clamp(Rounded(aspectWidth * layout.cellsHigh * cellHeight, aspectHeight * cellWidth), 1, maxWide);
  layout.top = 1 + (rows - layout.cellsHigh) / 2;
  layout.left = 1 + (columns - layout.cellsWide) / 2;
  if (pixels) {
    layout.cellWidth = cellWidth;
    layout.cellHeight = cellHeight;
    layout.imageWidth = layout.cellsWide * cellWidth;
    layout.imageHeight = layout.cellsHigh * cellHeight;
    // chafa cuts a sixel image down to whole bands of six rows.
    if (form == PictureForm::Sixel) layout.imageHeight = std::max(layout.imageHeight / 6 * 6, 6);
  } else {
    layout.imageWidth = layout.cellsWide * 8;
    layout.imageHeight = layout.cellsHigh * 8;
  }
  return layout;
}

void ScaleFrame(const PixelFrame& frame, int width, int height, std::vector<uint8_t>& rgba) {
  rgba.resize(static_cast<size_t>(width) * height * 4);
  std::vector<int> sourceColumn(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) sourceColumn[x] = SourceIndex(x, width, kPixelColumns);
  uint8_t palette[4][4];
  for (int a = 0; a < 4; ++a) palette[a][0] = frame.colours[a][0], palette[a][1] = frame.colours[a][1],
                              palette[a][2] = frame.colours[a][2], palette[a][3] = 0xFF;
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

void ReduceFrameToQuadrants(const PixelFrame& frame, int cellsWide, int cellsHigh, std::vector<uint8_t>& rgba) {
  int quadsWide = 2 * cellsWide, quadsHigh = 2 * cellsHigh;
  // Quadrant q covers frame pixels first[q] to first[q + 1] - 1; every pixel
  // belongs to one, and a quadrant smaller than a pixel takes its nearest.
  auto bounds = [](int quads, int size) {
    std::vector<int> first(static_cast<size_t>(quads) + 1);
    for (int q = 0; q <= quads; ++q) first[q] = static_cast<int>(static_cast<long>(q) * size / quads);
    return first;
  };
  std::vector<int> columnFirst = bounds(quadsWide, kPixelColumns), rowFirst = bounds(quadsHigh, kPixelRows);

  std::vector<uint8_t> lit(static_cast<size_t>(quadsWide) * quadsHigh);
  for (int qy = 0; qy < quadsHigh; ++qy) {
    int y0 = rowFirst[qy], y1 = std::max(rowFirst[qy + 1], y0 + 1);
    if (y1 > kPixelRows) y0 = kPixelRows - 1, y1 = kPixelRows;
    for (int qx = 0; qx < quadsWide; ++qx) {
      int x0 = columnFirst[qx], x1 = std::max(columnFirst[qx + 1], x0 + 1);
      if (x1 > kPixelColumns) x0 = kPixelColumns - 1, x1 = kPixelColumns;
      uint8_t highest = 0;
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = frame.attributes + y * kPixelColumns;
        for (int x = x0; x < x1; ++x) highest = std::max<uint8_t>(highest, row[x] & 3);
      }
      lit[static_cast<size_t>(qy) * quadsWide + qx] = highest;
    }
  }

  int width = cellsWide * 8, height = cellsHigh * 8;
  rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
    const uint8_t* quads = lit.data() + static_cast<size_t>(y / 4) * quadsWide;
    for (int x = 0; x < width; ++x, out += 4) {
      const uint8_t* colour = frame.colours[quads[x / 4]];
      out[0] = colour[0], out[1] = colour[1], out[2] = colour[2], out[3] = 0xFF;
    }
  }
}

PictureEncoder::PictureEncoder(PictureForm form, SymbolColours colours, const PictureLayout& layout,
                               ChafaTermInfo* termInfo)
    : form_(form), layout_(layout), termInfo_(termInfo) {
  if (termInfo_ != nullptr)
    chafa_term_info_ref(termInfo_);
  else
    termInfo_ = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, layout.cellsWide, layout.cellsHigh);
  chafa_canvas_config_set_pixel_mode(config, PixelMode(form));
  chafa_canvas_config_set_canvas_mode(config, CanvasMode(form, colours));
  if (form != PictureForm::Symbols)
    chafa_canvas_config_set_cell_geometry(config, layout.cellWidth, layout.cellHeight);
  // The dots must stay exact: no dithering, no preprocessing.
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  // Attributes reused, but no cell repeats or skips that a terminal might not know.
  chafa_canvas_config_set_optimizations(config, CHAFA_OPTIMIZATION_REUSE_ATTRIBUTES);
  if (form == PictureForm::Symbols) {
    // Blocks only: every quadrant pattern is one of them, exactly.
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(
        symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                              CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_HALF));
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_symbol_map_unref(symbols);
    chafa_canvas_config_set_work_factor(config, 1.0f);
  }
  canvas_ = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
}

PictureEncoder::~PictureEncoder() {
  chafa_canvas_unref(canvas_);
  chafa_term_info_unref(termInfo_);
}

const std::string& PictureEncoder::Encode(const PixelFrame& frame) {
  if (form_ == PictureForm::Symbols)
    ReduceFrameToQuadrants(frame, layout_.cellsWide, layout_.cellsHigh, rgba_);
  else
    ScaleFrame(frame, layout_.imageWidth, layout_.imageHeight, rgba_);
  // RGBA: chafa 1.12 shears RGB rows whose stride is not a multiple of 4.
  chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba_.data(), layout_.imageWidth,
                               layout_.imageHeight, layout_.imageWidth * 4);
  GString* printed = chafa_canvas_print(canvas_, termInfo_);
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
    bytes_.append("\x1b[0m");
  } else {
    if (form_ == PictureForm::Kitty) bytes_.append(kKittyDeleteImages);
    AppendCursorMove(bytes_, layout_.top, layout_.left);
    size_t image = bytes_.size();
    bytes_.append(printed->str, printed->len);
    if (form_ == PictureForm::Sixel) SetSixelRegisters(bytes_, image, frame.colours);
  }
  g_string_free(printed, TRUE);
  return bytes_;
}

}  // namespace mirquand
