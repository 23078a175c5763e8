// The browser's display device: the page's canvas. The picture goes to the
// page's script, which paints it at most once per animation frame and only
// when it changed; the walk's waits and the hold are the browser's, through
// emscripten_sleep (the program stays one straight line of control, unwound
// and resumed by Asyncify around each wait). The page is the console: its
// keys, clicks and taps are the keyboard.
#pragma once

#include <cstdint>
#include <optional>

#include "display/display_device.h"
#include "pacing/picture_pacer.h"
#include "web/browser_clock.h"

namespace mirquand {

class WebDisplay : public DisplayDevice {
 public:
  // holdSeconds: how long the finished picture stays before the text screen
  // comes back (a key, click or tap ends it sooner).
  explicit WebDisplay(double holdSeconds, Clock& clock = BrowserClock());

  TextScreenState StartupState() override;
  bool OffersColourGraphics() override { return true; }
  void SetMode(int mode) override;
  void ClearTextRows(int firstRow, int lastRow) override;
  void SetTextCursor(int, int) override {}
  void OfferPicture(const PixelPicture& picture) override;
  void PresentPicture(const PixelPicture& picture) override;
  Clock* LiveClock() override { return &clock_; }
  void WaitUntil(const PixelPicture& picture, Nanoseconds until) override;
  bool HasKeys() override { return true; }
  void DiscardKeys() override;
  bool WaitForKey(int milliseconds) override;
  bool IsConsole() override { return true; }

 private:
  // The picture to the page, unless it is the one painted last.
  void Paint(const PixelPicture& picture);
  void Hold();

  double holdSeconds_;
  Clock& clock_;
  PicturePacer pacer_;
  int mode_ = 0;
  bool changed_ = false;                 // offered since it was last painted
  bool painted_ = false;                 // a graphics picture is on the page
  std::optional<PixelPicture> offered_;  // the buffers are the screen's, alive for the run
  unsigned inputsSeen_ = 0;
  unsigned paintedFrame_ =
      ~0u;  // the animation frame of the last picture  // the page's count of keys, clicks and taps
};

}  // namespace mirquand
