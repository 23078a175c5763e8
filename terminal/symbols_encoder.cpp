#include "terminal/symbols_encoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "system/signal_safe.h"
#include "terminal/chafa_canvas.h"
#include "terminal/picture_threads.h"
#include "terminal/resampling.h"

namespace mirquand {

bool DitheredSymbols(SymbolColours colours) {
  return colours == SymbolColours::Indexed16 || colours == SymbolColours::Indexed8;
}

bool CellsStandAlone(SymbolColours colours) { return !DitheredSymbols(colours); }

namespace {

constexpr int kCellPixels = 8;   // a cell of the canvas is 8 x 8 pixels
constexpr int kStripCells = 16;  // the changed cells are drawn this many at a time
// Beyond this share of the cells, the whole picture costs no more to make
// and less to send.
constexpr long kMostChangedShare = 4;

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

// The colours in force at a cell of chafa's printed row, as SGR parameters:
// the foreground, the background (empty: the terminal's default) and
// inverse video.
struct CellColours {
  std::string_view foreground, background;
  bool inverse = false;
  void Append(std::string& bytes) const {
    bytes.append("\x1b[0");
    if (!foreground.empty()) bytes.append(";").append(foreground);
    if (!background.empty()) bytes.append(";").append(background);
    if (inverse) bytes.append(";7");
    bytes.append("m");
  }
};

// One cell of a printed row: its bytes (the SGR sequences before it and its
// character) and the colours in force at its character.
struct PrintedCell {
  size_t begin = 0, character = 0, end = 0;
  CellColours colours;
};

// The number at text[at...], moving at past it and the ';' after it; -1 for
// none.
int Parameter(std::string_view text, size_t& at) {
  int value = -1;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = std::max(value, 0) * 10 + (text[at++] - '0');
  if (at < text.size() && text[at] == ';') ++at;
  return value;
}

// SGR parameters applied to the colours; false for one that is not a colour,
// a reset or inverse video, whose effect is not followed here.
bool ApplySgr(std::string_view parameters, CellColours& colours) {
  size_t at = 0;
  if (parameters.empty()) colours = CellColours{};
  while (at < parameters.size()) {
    size_t start = at;
    int code = Parameter(parameters, at);
    if (code == 38 || code == 48) {
      int kind = Parameter(parameters, at);
      int count = kind == 2 ? 3 : kind == 5 ? 1 : -1;
      if (count < 0) return false;
      for (int k = 0; k < count; ++k)
        if (Parameter(parameters, at) < 0) return false;
      std::string_view colour = parameters.substr(start, at - start);
      if (!colour.empty() && colour.back() == ';') colour.remove_suffix(1);
      (code == 38 ? colours.foreground : colours.background) = colour;
    } else if (code <= 0) {
      colours = CellColours{};
    } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
      colours.foreground = parameters.substr(start, at - start - (parameters[at - 1] == ';' ? 1 : 0));
    } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
      colours.background = parameters.substr(start, at - start - (parameters[at - 1] == ';' ? 1 : 0));
    } else if (code == 39) {
      colours.foreground = {};
    } else if (code == 49) {
      colours.background = {};
    } else if (code == 7 || code == 27) {
      colours.inverse = code == 7;
    } else {
      return false;
    }
  }
  return true;
}

// A printed row split into its cells; false where it holds anything but
// SGR sequences and characters, or not `cells` of them.
bool SplitRow(std::string_view row, int cells, std::vector<PrintedCell>& out) {
  out.clear();
  CellColours colours;
  size_t at = 0, begin = 0;
  while (at < row.size()) {
    unsigned char byte = static_cast<unsigned char>(row[at]);
    if (byte == 0x1b) {
      if (at + 1 >= row.size() || row[at + 1] != '[') return false;
      size_t final = at + 2;
      while (final < row.size() && ((row[final] >= '0' && row[final] <= '9') || row[final] == ';')) ++final;
      if (final >= row.size() || row[final] != 'm') return false;
      if (!ApplySgr(row.substr(at + 2, final - at - 2), colours)) return false;
      at = final + 1;
      continue;
    }
    if (byte < 0x20 || byte == 0x7f) return false;
    size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > row.size()) return false;
    out.push_back(PrintedCell{begin, at, at + length, colours});
    at += length;
    begin = at;
  }
  return static_cast<int>(out.size()) == cells;
}

}  // namespace

SymbolsEncoder::SymbolsEncoder(SymbolColours colours, const PictureLayout& layout, ChafaTermInfo* termInfo)
    : colours_(colours),
      layout_(layout),
      termInfo_(termInfo),
      canvas_(NewPictureCanvas(PictureForm::Symbols, colours, layout)) {}

SymbolsEncoder::~SymbolsEncoder() {
  if (strip_ != nullptr) chafa_canvas_unref(strip_);
  chafa_canvas_unref(canvas_);
}

void SymbolsEncoder::FindChangedCells() {
  changed_.clear();
  const size_t row = static_cast<size_t>(layout_.imageWidth) * 4, cell = kCellPixels * 4;
  for (int cy = 0; cy < layout_.cellsHigh; ++cy) {
    for (int cx = 0; cx < layout_.cellsWide; ++cx) {
      size_t at = static_cast<size_t>(cy) * kCellPixels * row + cx * cell;
      bool same = true;
      for (int y = 0; y < kCellPixels && same; ++y, at += row) same = std::memcmp(&rgba_[at], &shown_[at], cell) == 0;
      if (!same) changed_.push_back(cy * layout_.cellsWide + cx);
    }
  }
}

void SymbolsEncoder::RedrawChangedCells() {
  // Each cell's pixels in a strip of cells, drawn there, and its symbol and
  // colours put into the picture's canvas.
  if (strip_ == nullptr) {
    strip_ = NewSymbolsCanvas(colours_, kStripCells, 1);
    stripRgba_.assign(static_cast<size_t>(kStripCells) * kCellPixels * kCellPixels * 4, 0);
  }
  UseThreadsForPicture(kStripCells, kCellsPerThread);
  const size_t row = static_cast<size_t>(layout_.imageWidth) * 4, stripRow = static_cast<size_t>(kStripCells) * 32;
  for (size_t from = 0; from < changed_.size(); from += kStripCells) {
    size_t count = std::min<size_t>(kStripCells, changed_.size() - from);
    for (size_t k = 0; k < count; ++k) {
      int cx = changed_[from + k] % layout_.cellsWide, cy = changed_[from + k] / layout_.cellsWide;
      const uint8_t* source = &rgba_[static_cast<size_t>(cy) * kCellPixels * row + cx * kCellPixels * 4];
      for (int y = 0; y < kCellPixels; ++y)
        std::memcpy(&stripRgba_[y * stripRow + k * kCellPixels * 4], source + y * row, kCellPixels * 4);
    }
    DrawPixels(strip_, stripRgba_, kStripCells * kCellPixels, kCellPixels);
    for (size_t k = 0; k < count; ++k) {
      int cx = changed_[from + k] % layout_.cellsWide, cy = changed_[from + k] / layout_.cellsWide;
      gint foreground = 0, background = 0;
      chafa_canvas_get_raw_colors_at(strip_, static_cast<gint>(k), 0, &foreground, &background);
      chafa_canvas_set_char_at(canvas_, cx, cy, chafa_canvas_get_char_at(strip_, static_cast<gint>(k), 0));
      chafa_canvas_set_raw_colors_at(canvas_, cx, cy, foreground, background);
    }
  }
}

bool SymbolsEncoder::AppendChangedCells(const GString* printed, std::string& bytes) const {
  // From the whole picture as chafa prints it, the rows that hold changed
  // cells: each run of them from a cursor move, its first cell in its full
  // colours, the next ones as printed.
  std::string_view text(printed->str, printed->len);
  std::vector<PrintedCell> cells;
  size_t next = 0, lineStart = 0;
  int lineRow = 0;
  while (next < changed_.size()) {
    int row = changed_[next] / layout_.cellsWide;
    for (; lineRow < row; ++lineRow) {
      size_t end = text.find('\n', lineStart);
      if (end == std::string_view::npos) return false;
      lineStart = end + 1;
    }
    std::string_view line = text.substr(lineStart, text.find('\n', lineStart) - lineStart);
    if (!SplitRow(line, layout_.cellsWide, cells)) return false;
    while (next < changed_.size() && changed_[next] / layout_.cellsWide == row) {
      int first = changed_[next] % layout_.cellsWide, last = first;
      while (next + 1 < changed_.size() && changed_[next + 1] == changed_[next] + 1 &&
             changed_[next + 1] / layout_.cellsWide == row)
        ++next, ++last;
      ++next;
      AppendCursorMove(bytes, layout_.top + row, layout_.left + first);
      cells[first].colours.Append(bytes);
      bytes.append(line.substr(cells[first].character, cells[last].end - cells[first].character));
    }
  }
  return true;
}

void SymbolsEncoder::EncodeWhole(std::string& bytes) {
  UseThreadsForPicture(static_cast<long>(layout_.cellsWide) * layout_.cellsHigh, kCellsPerThread);
  GString* printed = PrintPicture(canvas_, termInfo_, rgba_, layout_);
  bytes.clear();
  // One row at a time, each placed at the picture's left edge.
  int row = layout_.top;
  size_t start = 0;
  while (start <= printed->len) {
    const char* end = static_cast<const char*>(memchr(printed->str + start, '\n', printed->len - start));
    size_t stop = end != nullptr ? static_cast<size_t>(end - printed->str) : printed->len;
    AppendCursorMove(bytes, row++, layout_.left);
    bytes.append(printed->str + start, stop - start);
    start = stop + 1;
  }
  AppendBorder(bytes, layout_, colours_);
  bytes.append("\x1b[0m");
  g_string_free(printed, TRUE);
  cellsDrawn_ = static_cast<long>(layout_.cellsWide) * layout_.cellsHigh;
}

void SymbolsEncoder::Encode(const PixelPicture& picture, bool overLast, std::string& bytes) {
  if (DitheredSymbols(colours_))
    DitherQuadrants(picture, layout_.cellsWide, layout_.cellsHigh, rgba_);
  else
    AveragePicture(picture, layout_.imageWidth, layout_.imageHeight, rgba_);
  bool partial = overLast && haveShown_ && CellsStandAlone(colours_) && shown_.size() == rgba_.size();
  if (partial) {
    FindChangedCells();
    partial = static_cast<long>(changed_.size()) * kMostChangedShare <=
              static_cast<long>(layout_.cellsWide) * layout_.cellsHigh;
  }
  if (partial) {
    RedrawChangedCells();
    bytes.clear();
    if (!changed_.empty()) {
      HeldSignals held(AsynchronousSignals());
      GString* printed = chafa_canvas_print(canvas_, termInfo_);
      partial = AppendChangedCells(printed, bytes);
      g_string_free(printed, TRUE);
      bytes.append("\x1b[0m");
    }
    cellsDrawn_ = static_cast<long>(changed_.size());
  }
  if (!partial) EncodeWhole(bytes);
  shown_.swap(rgba_);
  haveShown_ = true;
}

}  // namespace mirquand
