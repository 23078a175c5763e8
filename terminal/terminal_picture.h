// The graphics picture as a terminal shows it, encoded in one of the forms
// that terminals speak (kitty graphics, iTerm2 images, sixels, Unicode
// symbols): one encoder for a layout, reused for every picture drawn at it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/display_device.h"
#include "terminal/picture_layout.h"

typedef struct ChafaCanvas ChafaCanvas;
typedef struct ChafaTermInfo ChafaTermInfo;

namespace mirquand {

class SymbolsEncoder;

// One layout's encoder: a chafa canvas reused for every picture drawn at it;
// kitty and iTerm2 pictures are PNG data of the encoder's own.
class PictureEncoder {
 public:
  // termInfo: the terminal's sequences as chafa knows them; nullptr: chafa's
  // fallback set, which has every form.
  PictureEncoder(PictureForm form, SymbolColours colours, const PictureLayout& layout,
                 ChafaTermInfo* termInfo = nullptr);
  ~PictureEncoder();
  PictureEncoder(const PictureEncoder&) = delete;
  PictureEncoder& operator=(const PictureEncoder&) = delete;

  PictureForm Form() const { return form_; }
  const PictureLayout& Layout() const { return layout_; }

  // The bytes that draw the picture at the layout's place: cursor moves and
  // the image (kitty: after deleting the images shown before; symbols: with
  // a border of black cells on each side where the screen has room, so that
  // the picture keeps its edge on a light background). overLast: the
  // terminal shows the last picture encoded here, whole and untouched; the
  // symbols then draw only the cells that changed (SymbolsEncoder).
  const std::string& Encode(const PixelPicture& picture, bool overLast = false);
  // The symbol cells that the last Encode drew (0 for the pixel forms).
  long CellsDrawn() const;

 private:
  PictureForm form_;
  PictureLayout layout_;
  ChafaCanvas* canvas_ = nullptr;
  ChafaTermInfo* termInfo_ = nullptr;
  std::unique_ptr<SymbolsEncoder> symbols_;
  std::vector<uint8_t> rgba_;
  std::string png_;
  std::string bytes_;
};

}  // namespace mirquand
