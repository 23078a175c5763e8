#include "terminal/terminal_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "terminal/kitty_encoder.h"

namespace mirquand {

namespace {

// Cell size assumed for a forced pixel form on a terminal that reports none.
constexpr int kAssumedCellWidth = 10, kAssumedCellHeight = 20;

constexpr char kClearAndHome[] = "\x1b[H\x1b[2J";

}  // namespace

PictureForm TerminalWriter::FormAt(TerminalGeometry& geometry) const {
  if (!capabilities_.pixelFormKnown) return PictureForm::Symbols;
  if (geometry.cellWidth > 0 && geometry.cellHeight > 0) return capabilities_.pixelForm;
  // Without a cell size only symbols fit, unless a pixel form is forced:
  // then a usual cell is assumed, of the shape set where there is one.
  if (!capabilities_.pixelFormForced) return PictureForm::Symbols;
  geometry.cellWidth = kAssumedCellWidth;
  geometry.cellHeight = geometry.cellShape > 0 ? static_cast<int>(std::lround(kAssumedCellWidth * geometry.cellShape))
                                               : kAssumedCellHeight;
  return capabilities_.pixelForm;
}

PictureForm TerminalWriter::Form(TerminalGeometry geometry) const {
  if (encoder_) return encoder_->Form();
  return FormAt(geometry);
}

PictureLayout TerminalWriter::Layout() const { return encoder_ ? encoder_->Layout() : PictureLayout{}; }

void TerminalWriter::Begin(const TerminalGeometry& geometry) {
  encoder_.reset();
  Follow(geometry);
  shown_.Forget();
  clearBeforeNext_ = false;
}

void TerminalWriter::Follow(const TerminalGeometry& geometry) {
  if (Fits(geometry)) return;
  geometry_ = geometry;
  TerminalGeometry fitted = geometry;
  PictureForm form = FormAt(fitted);
  PictureLayout layout = FitPicture(form, fitted, capabilities_.sixelLimit);
  encoder_.reset();
  encoder_ = std::make_unique<PictureEncoder>(form, capabilities_.symbolColours, layout, capabilities_.termInfo.get());
  Invalidate();
}

void TerminalWriter::Invalidate() {
  shown_.Forget();
  clearBeforeNext_ = true;
}

const std::string* TerminalWriter::Draw(const PixelPicture& frame) {
  if (shown_.Same(frame)) return nullptr;
  shown_.Keep(frame);
  // Over the picture drawn last, unless the screen is to be cleared.
  const std::string& picture = encoder_->Encode(Shown(), !clearBeforeNext_);
  bytes_.clear();
  if (clearBeforeNext_) {
    if (capabilities_.SpeaksKitty()) bytes_ += kKittyDeleteImages;
    bytes_ += kClearAndHome;
  }
  bytes_ += picture;
  // A cursor that cannot be hidden waits in the last cell, which no picture
  // covers.
  if (capabilities_.hideCursor.empty()) {
    PictureLayout layout = encoder_->Layout();
    bytes_ += "\x1b[" + std::to_string(std::max(layout.screenRows, 1)) + ";" +
              std::to_string(std::max(layout.screenColumns, 1)) + "H";
  }
  clearBeforeNext_ = false;
  return &bytes_;
}

}  // namespace mirquand
