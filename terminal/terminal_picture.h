// The graphics picture as a terminal shows it, encoded in one of the forms
// that terminals speak (kitty graphics, iTerm2 images, sixels, Unicode
// symbols): one encoder for a layout, reused for every picture drawn at it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_device.h"
#include "terminal/picture_layout.h"

typedef struct ChafaCanvas ChafaCanvas;
typedef struct ChafaTermInfo ChafaTermInfo;

namespace mirquand {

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
  // the picture keeps its edge on a light background).
  const std::string& Encode(const PixelPicture& picture);

 private:
  PictureForm form_;
  SymbolColours colours_;
  PictureLayout layout_;
  ChafaCanvas* canvas_ = nullptr;
  ChafaTermInfo* termInfo_ = nullptr;
  std::vector<uint8_t> rgba_;
  std::string png_;
  std::string bytes_;
};

}  // namespace mirquand
