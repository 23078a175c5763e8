#include "terminal/iterm2_encoder.h"

#include "terminal/kitty_encoder.h"

namespace mirquand {

namespace {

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

void EncodeIterm2(const PixelPicture& picture, const PictureLayout& layout, ChafaTermInfo* termInfo, std::string& png,
                  std::string& bytes) {
  // The kitty form's PNG; chafa's own iTerm2 image is an uncompressed TIFF,
  // 4 bytes a pixel.
  bytes.clear();
  AppendCursorMove(bytes, layout.top, layout.left);
  if (EncodeScaledPng(picture, layout, png)) AppendIterm2Png(bytes, png, layout.cellsWide, layout.cellsHigh, termInfo);
}

}  // namespace mirquand
