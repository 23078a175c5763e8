// The memory display device: the pixel buffer is the display and nothing is
// shown. It keeps a short record of what it was asked to do, so that a test
// can see the calls that stand for the video BIOS.
#pragma once

#include <vector>

#include "display/display_device.h"

namespace mirquand {

class MemoryDisplay : public DisplayDevice {
 public:
  MemoryDisplay() = default;
  explicit MemoryDisplay(TextScreenState startup, bool offersColourGraphics = true)
      : startup_(startup), offersColourGraphics_(offersColourGraphics) {}

  TextScreenState StartupState() override { return startup_; }
  bool OffersColourGraphics() override { return offersColourGraphics_; }

  void SetMode(int mode) override;
  void ClearTextRows(int firstRow, int lastRow) override;
  void ScrollTextRows(int firstRow, int lastRow) override;
  void SetTextCursor(int row, int column) override;
  void OfferPicture(const PixelPicture& picture) override;
  void PresentPicture(const PixelPicture& picture) override;

  // What a test sets: the text screen found at start-up, and whether the
  // adapter can show the four-colour mode (false: a monochrome adapter).
  void SetStartupState(TextScreenState state) { startup_ = state; }
  void SetOffersColourGraphics(bool offers) { offersColourGraphics_ = offers; }

  // The record of calls.
  struct RowRange {
    int first;
    int last;
    friend bool operator==(RowRange, RowRange) = default;
  };
  std::vector<int> modesSet;           // every SetMode, in order
  int mode = -1;                       // the last mode set; -1 before any
  std::vector<RowRange> clearedRows;   // every ClearTextRows, in order
  std::vector<RowRange> scrolledRows;  // every ScrollTextRows, in order
  int cursorRow = 1;
  int cursorColumn = 1;
  long picturesOffered = 0;    // OfferPicture calls
  long picturesPresented = 0;  // PresentPicture calls

 private:
  TextScreenState startup_{};
  bool offersColourGraphics_ = true;
};

}  // namespace mirquand
