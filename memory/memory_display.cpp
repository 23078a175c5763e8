/*
 * Calls append to lists or bump counters that nothing here resets, so they accumulate over the
 * object's life; pictures are counted without being read.
 */
#include "memory/memory_display.h"

namespace mirquand {

void MemoryDisplay::SetMode(int newMode) {
  modesSet.push_back(newMode);
  mode = newMode;
  // Even setting the same mode again homes the cursor, discarding any earlier SetTextCursor
  // position.
  cursorRow = 1;
  cursorColumn = 1;
}

void MemoryDisplay::ClearTextRows(int firstRow, int lastRow) { clearedRows.push_back({firstRow, lastRow}); }

void MemoryDisplay::ScrollTextRows(int firstRow, int lastRow) { scrolledRows.push_back({firstRow, lastRow}); }

void MemoryDisplay::SetTextCursor(int row, int column) {
  cursorRow = row;
  cursorColumn = column;
}

void MemoryDisplay::OfferPicture(const PixelPicture&) { ++picturesOffered; }

void MemoryDisplay::PresentPicture(const PixelPicture&) { ++picturesPresented; }

}  // namespace mirquand
