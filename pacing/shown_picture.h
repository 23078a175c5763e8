// The picture that a live device shows: its own copy of the last one drawn,
// so that the same picture is not drawn twice and a redraw shows it again.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display_device.h"

namespace mirquand {

class ShownPicture {
 public:
  // Whether a picture is shown (none before the first, and after Forget).
  bool Valid() const { return valid_; }
  // Whether picture is the picture shown.
  bool Same(const PixelPicture& picture) const;
  // picture is the picture shown from now on; the shown picture itself may be
  // given back.
  void Keep(const PixelPicture& picture);
  // The next picture counts as a change, whatever it is.
  void Forget() { valid_ = false; }
  // The copy; valid while Valid().
  PixelPicture Picture() const { return PixelPicture{attributes_.data(), colours_}; }

 private:
  std::vector<uint8_t> attributes_;
  uint8_t colours_[4][3]{};
  bool valid_ = false;
};

}  // namespace mirquand
