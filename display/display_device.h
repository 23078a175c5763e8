// The display device: what stands in for the PC's video BIOS and screen.
// screen/ keeps the picture (attributes and palette) and calls these where
// the BIOS would act; a device only shows what it is given. Devices: the
// memory device (shows nothing), the terminal device and the window device.
#pragma once

#include <chrono>
#include <cstdint>
#include <numeric>

namespace mirquand {

class Clock;

// The graphics picture's size, and the shape of the screen that shows it:
// 320 x 200 pixels on a 4:3 screen, so that one pixel is 1.2 times as tall
// as wide. Every output that gives the picture its shape reads these.
inline constexpr int kPixelColumns = 320;
inline constexpr int kPixelRows = 200;

struct AspectRatio {
  int width;
  int height;
  friend constexpr bool operator==(AspectRatio, AspectRatio) = default;
};

constexpr AspectRatio Reduced(AspectRatio ratio) {
  int common = std::gcd(ratio.width, ratio.height);
  return {ratio.width / common, ratio.height / common};
}

inline constexpr AspectRatio kScreenAspect{4, 3};
// One pixel's width to its height: 4 / 320 to 3 / 200, that is 5 : 6.
inline constexpr AspectRatio kPixelAspect =
    Reduced({kScreenAspect.width * kPixelRows, kScreenAspect.height* kPixelColumns});

// The graphics picture: 320 x 200 attributes (0 to 3), row by row from the
// top left, and the RGB colour that each attribute shows.
struct PixelPicture {
  const uint8_t* attributes;
  const uint8_t (*colours)[3];
};

// The text screen as the device found it. Rows and columns count from 1.
struct TextScreenState {
  int columns = 80;
  int rows = 25;
  int cursorRow = 1;
  int cursorColumn = 1;
  // A text screen of whatever size it has (a terminal): that size is its
  // text mode, where the PC's screen has a few fixed ones.
  bool ownSize = false;
};

class DisplayDevice {
 public:
  virtual ~DisplayDevice() = default;

  virtual TextScreenState StartupState() = 0;
  // False for a monochrome display: the four-colour mode cannot be shown.
  virtual bool OffersColourGraphics() = 0;

  // The set-mode call. Mode 0: the text screen, cleared, cursor at the top
  // left. Mode 1: the 320 x 200 four-colour graphics screen.
  virtual void SetMode(int mode) = 0;

  // Text mode: blank rows first to last (inclusive), place the cursor.
  virtual void ClearTextRows(int firstRow, int lastRow) = 0;
  virtual void SetTextCursor(int row, int column) = 0;
  // Text mode: move rows firstRow + 1 to lastRow up by one, blank lastRow.
  // A device that keeps no text of its own has nothing to move.
  virtual void ScrollTextRows(int /*firstRow*/, int /*lastRow*/) {}

  // Graphics mode: the picture or its palette changed. A live device shows
  // it when a picture is due, and the last one offered before the mode
  // changes back in any case. The picture's buffers live for the whole run, so
  // a device may show them later.
  virtual void OfferPicture(const PixelPicture& picture) = 0;
  // Graphics mode: show the picture now (a report on the graphics screen).
  virtual void PresentPicture(const PixelPicture& picture) = 0;

  // A live device, one that shows the picture while it grows: the clock that
  // times its pictures, on which a paced walk keeps its schedule. nullptr
  // for a device that shows nothing while the program runs (nothing to pace).
  virtual Clock* LiveClock() { return nullptr; }
  // Graphics mode, a paced walk ahead of its schedule: returns once the
  // live clock reads `until` (a moment of that clock), having shown picture meanwhile whenever a
  // picture fell due and picture had changed.
  virtual void WaitUntil(const PixelPicture& /*picture*/, std::chrono::nanoseconds /*until*/) {}

  // For the frame's signal handling (async-signal-safe): put the terminal
  // back at once before the process dies; before and after a stop.
  virtual void Abandon() {}
  virtual void Suspend() {}
  virtual void Resume() {}

  // A device with a keyboard of its own (a window): at the key prompt a key
  // pressed there counts as well as one typed on the console. DiscardKeys
  // drops the keys pressed so far; WaitForKey waits at most the time given
  // and says whether a key came (or the device was closed, which ends any
  // wait as well).
  virtual bool HasKeys() { return false; }
  // Takes what the device's own events say so far, as it does whenever it
  // draws: a close seen reports it (SetClosedHandler). For a run that has
  // asked nothing of the device for a while (a pause).
  virtual void TakePendingEvents() {}
  virtual void DiscardKeys() {}
  virtual bool WaitForKey(int /*milliseconds*/) { return false; }

  // True when the device stands for the console itself (a window started
  // with no terminal of its own): the frame then draws its text there and
  // takes its key from there, whatever the standard handles are.
  virtual bool IsConsole() { return false; }

  // The user closed the device (the window): the handler, set by the frame,
  // ends the run unless the end is already under way, and then does not
  // return. A device calls it only where it may be left behind for good.
  void SetClosedHandler(void (*handler)()) { closedHandler_ = handler; }

 protected:
  void ReportClosed() {
    if (closedHandler_ != nullptr) closedHandler_();
  }

 private:
  void (*closedHandler_)() = nullptr;
};

}  // namespace mirquand
