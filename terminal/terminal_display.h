// The terminal display device: the text screen is the terminal's normal
// screen, and the 320 x 200 graphics screen is drawn on its alternate screen
// with libchafa, in the best picture form that the terminal speaks. What the
// terminal can do is found by the probe (terminal_probe.h), when a picture
// is due is the pacer's to say (picture_pacer.h), and the writer turns the
// pictures into bytes (terminal_writer.h); the device switches the screens,
// sends the bytes, and puts the terminal back.
#pragma once

#include <signal.h>
#include <termios.h>

#include <memory>
#include <string>

#include "display/display_device.h"
#include "pacing/clock.h"
#include "pacing/picture_pacer.h"
#include "terminal/terminal_module.h"
#include "terminal/terminal_picture.h"
#include "terminal/terminal_probe.h"
#include "terminal/terminal_writer.h"

namespace mirquand {

struct TerminalSettings : ProbeSettings {
  double holdSeconds = 0;  // the finished picture stays this long
};

class TerminalDisplay : public DisplayDevice {
 public:
  // fd: the terminal, open for reading and writing; closed by the device when
  // ownsFd. Asks the terminal for its cursor and attributes right away. The
  // clock paces the pictures and times the hold.
  TerminalDisplay(int fd, bool ownsFd, const TerminalSettings& settings, Clock& clock = MonotonicClock());
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  TextScreenState StartupState() override { return capabilities_.startup; }
  bool OffersColourGraphics() override { return capabilities_.colour; }
  void SetMode(int mode) override;
  void ClearTextRows(int firstRow, int lastRow) override;
  void ScrollTextRows(int firstRow, int lastRow) override;
  void SetTextCursor(int row, int column) override;
  void OfferPicture(const PixelPicture& picture) override;
  void PresentPicture(const PixelPicture& picture) override;
  Clock* LiveClock() override { return &clock_; }
  void WaitUntil(const PixelPicture& picture, Nanoseconds until) override;
  void Abandon() override;
  void Suspend() override;
  void Resume() override;

  // The form that the picture is drawn in at the current size, where it
  // stands, and what has been sent so far.
  PictureForm Form() const;
  PictureLayout Layout() const { return writer_.Layout(); }
  long PicturesShown() const { return picturesShown_; }
  long BytesWritten() const { return bytesWritten_; }

 private:
  void Present(const PixelPicture& picture);
  void HoldPicture();
  int TypedLineBytes() const;
  void Write(const std::string& bytes);
  // A write failed with error: the terminal is taken as gone.
  void LoseTerminal(int error);
  void SendPicture(const std::string& bytes);
  // Async-signal-safe, for Abandon and Suspend as well.
  bool ModesAreOurs() const;
  void PutBackModes();
  void DrainAnswers(double deadline);
  // The bytes that move the person's lines from before the run into the
  // scrollback, where rows firstRow to lastRow are about to be erased and
  // they are all among them; nothing otherwise.
  std::string PushEarlierLines(int firstRow, int lastRow);

  int fd_;
  bool ownsFd_;
  double holdSeconds_;
  Clock& clock_;
  TerminalCapabilities capabilities_;
  TerminalWriter writer_{capabilities_};
  PicturePacer pacer_{clock_};
  bool terminalGone_ = false;

  // The terminal's modes as found, and while the picture is shown (no echo).
  bool haveModes_ = false;
  struct termios savedModes_ {};
  struct termios graphicsModes_ {};
  // Prepared at start-up so that the signal-time calls only write(2) them.
  std::string enterGraphics_;
  std::string leaveGraphics_;

  int mode_ = 0;
  // The rows from the top that still hold what the terminal showed before
  // the run.
  int earlierLines_ = 0;
  PixelPicture offered_{nullptr, nullptr};  // the screen's picture, last offered
  long picturesShown_ = 0;
  long bytesWritten_ = 0;

  volatile sig_atomic_t graphicsShown_ = 0;  // the alternate screen is up
  volatile sig_atomic_t suspended_ = 0;      // put back by Suspend
  volatile sig_atomic_t redrawPending_ = 0;  // Resume asks for a whole redraw
  volatile sig_atomic_t resumeCount_ = 0;
  int typedAtPicture_ = 0;                        // the bytes of whole lines typed when the picture came up
  volatile sig_atomic_t answersOutstanding_ = 0;  // late answers may still come
  double answerWait_ = 0.2;                       // as long as the start-up waited for them
  int threadsBefore_ = 0;                         // before any encoder started its own
};

// The terminal device on the controlling terminal (/dev/tty), configured from
// the process environment (TERM, COLORTERM) and the program's options;
// nullptr when the process has no controlling terminal.
std::unique_ptr<DisplayDevice> OpenTerminalDisplay(const TerminalOptions& options);

}  // namespace mirquand
