#include "web/web_display.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

namespace mirquand {

namespace {

// The page's side (web/page/page.js): each call hands it what changed.
EM_JS(void, PageSetMode, (int mode), { Module.page.setMode(mode); });
EM_JS(void, PagePaint, (const uint8_t* attributes, int pixels, const uint8_t* colours),
      { Module.page.paint(HEAPU8.subarray(attributes, attributes + pixels), HEAPU8.subarray(colours, colours + 12)); });
EM_JS(unsigned, PageInputs, (), { return Module.page.inputs(); });

constexpr Nanoseconds kLongestSlice = std::chrono::milliseconds(100);  // the longest single wait of a hold
constexpr Nanoseconds kFrameSlice = std::chrono::milliseconds(4);      // a look for the next animation frame

}  // namespace

WebDisplay::WebDisplay(double holdSeconds, Clock& clock) : holdSeconds_(holdSeconds), clock_(clock), pacer_(clock) {}

TextScreenState WebDisplay::StartupState() { return {}; }

void WebDisplay::SetMode(int mode) {
  // The finished picture, shown and held before the text screen comes back.
  if (mode_ != 0 && mode == 0) {
    if (changed_ && offered_) {
      // One picture per animation frame: the last one waits for the next.
      while (AnimationFrames() == paintedFrame_) clock_.Sleep(kFrameSlice);
      changed_ = false;
      Paint(*offered_);
    }
    if (painted_) Hold();
  }
  mode_ = mode;
  painted_ = false;
  changed_ = false;
  offered_.reset();
  PageSetMode(mode);
  if (mode != 0) pacer_.Start();
}

void WebDisplay::ClearTextRows(int, int) {
  // The text screen keeps no text of its own here: it is blank throughout.
}

void WebDisplay::OfferPicture(const PixelPicture& picture) {
  offered_ = picture;
  changed_ = true;
}

void WebDisplay::PresentPicture(const PixelPicture& picture) {
  changed_ = false;
  Paint(picture);
}

void WebDisplay::Paint(const PixelPicture& picture) {
  paintedFrame_ = AnimationFrames();
  pacer_.PictureStarted();
  PagePaint(picture.attributes, kPixelColumns * kPixelRows, &picture.colours[0][0]);
  painted_ = true;
  pacer_.PictureSent();
}

void WebDisplay::WaitUntil(const PixelPicture& picture, Nanoseconds until) {
  offered_ = picture;
  for (;;) {
    // At most one picture per animation frame, and only a changed one.
    if (changed_ && AnimationFrames() != paintedFrame_ && clock_.Now() >= pacer_.NextDue()) {
      changed_ = false;
      Paint(picture);
    }
    Nanoseconds now = clock_.Now();
    if (now >= until) return;
    clock_.Sleep(std::min(until - now, pacer_.NextInterval()));
  }
}

void WebDisplay::Hold() {
  Nanoseconds hold = FromSeconds(holdSeconds_);
  if (hold.count() <= 0) return;
  Nanoseconds deadline = clock_.Now() + hold;
  unsigned inputs = PageInputs();
  for (;;) {
    Nanoseconds left = deadline - clock_.Now();
    if (left.count() <= 0 || PageInputs() != inputs) return;
    clock_.Sleep(std::min(left, kLongestSlice));
  }
}

void WebDisplay::DiscardKeys() { inputsSeen_ = PageInputs(); }

bool WebDisplay::WaitForKey(int milliseconds) {
  Nanoseconds deadline = clock_.Now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (unsigned inputs = PageInputs(); inputs != inputsSeen_) {
      inputsSeen_ = inputs;
      return true;
    }
    Nanoseconds left = deadline - clock_.Now();
    if (left.count() <= 0) return false;
    clock_.Sleep(std::min(left, kLongestSlice));
  }
}

}  // namespace mirquand
