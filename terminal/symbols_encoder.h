// The picture in Unicode block symbols, drawn by chafa cell by cell, row by
// row at the picture's left edge, with a border of black cells; over the
// picture it drew before, only the cells that changed.
#pragma once

#include <chafa.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_device.h"
#include "terminal/picture_layout.h"

namespace mirquand {

// With sixteen colours chafa would take each cell's colours to the nearest
// of them, which turns a 30 % grey into 50 %: the picture is dithered to the
// palette first, a colour per quadrant, and chafa then finds each cell's
// quadrant symbol exactly.
bool DitheredSymbols(SymbolColours colours);

// Whether a cell's symbol and colours follow from that cell's own pixels
// alone: without dithering (no error carried across cells), with the
// preprocessing off and each cell's colours found on their own. Then a
// picture can be drawn over the one before it cell by cell.
bool CellsStandAlone(SymbolColours colours);

// A chafa canvas of symbols (the layout's cells, 8 x 8 pixels each) and
// what it drew last.
class SymbolsEncoder {
 public:
  SymbolsEncoder(SymbolColours colours, const PictureLayout& layout, ChafaTermInfo* termInfo);
  ~SymbolsEncoder();
  SymbolsEncoder(const SymbolsEncoder&) = delete;
  SymbolsEncoder& operator=(const SymbolsEncoder&) = delete;

  // The bytes that draw the picture, whole (with a border of black cells on
  // each side where the screen has room, so that the picture keeps its edge
  // on a light background) or, where overLast (the terminal shows the last
  // picture made here, whole) and the cells stand alone, only the cells
  // whose pixels changed since: each run of them placed by a cursor move and
  // started in its full colours. The screen is then the same as after the
  // whole picture, cell for cell, in what a cell shows (its symbol, its
  // foreground where the symbol has any, its background where it leaves
  // any): chafa gives a space a foreground of no meaning, which may differ.
  void Encode(const PixelPicture& picture, bool overLast, std::string& bytes);

  // The cells that the last Encode drew (all of them when whole).
  long CellsDrawn() const { return cellsDrawn_; }

 private:
  void FindChangedCells();
  void RedrawChangedCells();
  bool AppendChangedCells(const GString* printed, std::string& bytes) const;
  void EncodeWhole(std::string& bytes);

  SymbolColours colours_;
  PictureLayout layout_;
  ChafaTermInfo* termInfo_;
  ChafaCanvas* canvas_ = nullptr;
  ChafaCanvas* strip_ = nullptr;  // a row of cells in which the changed ones are drawn
  std::vector<uint8_t> rgba_, shown_, stripRgba_;
  std::vector<int> changed_;  // cells by index, row by row
  bool haveShown_ = false;
  long cellsDrawn_ = 0;
};

}  // namespace mirquand
