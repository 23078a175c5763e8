/*
 * Turns pictures into terminal bytes for one form and layout, both fixed at construction. The
 * constructor sets up only what the form needs: a symbols encoder, a chafa canvas for sixels, or
 * neither for the PNG forms. Encode then hands each picture to the form's encoder, with bytes_ as
 * the shared output buffer.
 */
#include "terminal/terminal_picture.h"

#include <chafa.h>

#include "system/signal_safe.h"
#include "terminal/chafa_canvas.h"
#include "terminal/iterm2_encoder.h"
#include "terminal/kitty_encoder.h"
#include "terminal/picture_threads.h"
#include "terminal/sixel_encoder.h"
#include "terminal/symbols_encoder.h"

namespace mirquand {

PictureEncoder::PictureEncoder(PictureForm form, SymbolColours colours, const PictureLayout& layout,
                               ChafaTermInfo* termInfo)
    : form_(form), layout_(layout), termInfo_(termInfo) {
  // Every thread that chafa starts is born with the asynchronous signals
  // blocked: they are the main thread's to take.
  HeldSignals held(AsynchronousSignals());
  UseThreadsIfAny();
  // Either way one reference is held, added here or handed over by the fallback call, and the
  // destructor drops it.
  if (termInfo_ != nullptr)
    chafa_term_info_ref(termInfo_);
  else
    termInfo_ = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  // No canvas for kitty and iTerm2: their PNG is made by the encoder.
  if (form == PictureForm::Kitty || form == PictureForm::Iterm2) return;
  if (form == PictureForm::Symbols)
    symbols_ = std::make_unique<SymbolsEncoder>(colours, layout, termInfo_);
  else
    canvas_ = NewPictureCanvas(form, colours, layout);
}

PictureEncoder::~PictureEncoder() {
  // The symbols encoder was given termInfo_, so it goes before that reference is dropped.
  symbols_.reset();
  if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
  chafa_term_info_unref(termInfo_);
}

long PictureEncoder::CellsDrawn() const { return symbols_ ? symbols_->CellsDrawn() : 0; }

const std::string& PictureEncoder::Encode(const PixelPicture& picture, bool overLast) {
  switch (form_) {
    case PictureForm::Kitty: EncodeKitty(picture, layout_, png_, bytes_); break;
    case PictureForm::Iterm2: EncodeIterm2(picture, layout_, termInfo_, png_, bytes_); break;
    case PictureForm::Sixel: EncodeSixel(canvas_, termInfo_, picture, layout_, rgba_, bytes_); break;
    case PictureForm::Symbols: symbols_->Encode(picture, overLast, bytes_); break;
  }
  // The caller gets bytes_ itself, not a copy: use or copy it before the next Encode.
  return bytes_;
}

}  // namespace mirquand
