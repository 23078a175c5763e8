// The screen's record itself, for the screen's own sources and for its tests,
// which build the states they start from with it. It is offered to no other
// library: they read the record through Screen() and change it through the
// operations of screen.h and text.h.
#pragma once

#include "screen/screen.h"

namespace mirquand {

GraphicsScreen& ScreenRecord();

// In a graphics mode, offers the picture to the device: it has changed.
void OfferCurrentPicture();

}  // namespace mirquand
