// The terminal display device: the text screen is the terminal's normal
// screen, and the 320 x 200 graphics screen is drawn on its alternate screen
// with libchafa, in the best picture form that the terminal speaks.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display_device.h"
#include "platform/terminal_picture.h"

namespace mirquand {

// Best: found from the environment and the terminal's answers; the others
// are forced by MIRQUAND_DISPLAY.
enum class TerminalForm { Best, Kitty, Iterm2, Sixel, Symbols };

struct TerminalSettings {
  TerminalForm form = TerminalForm::Best;
  double holdSeconds = 0;      // the finished picture stays this long
  int answerTimeoutMs = 200;   // for the cursor and device-attribute queries
  std::string term;            // TERM; empty when unset
  std::string colorterm;       // COLORTERM
  std::vector<std::string> environment;  // "NAME=value", for chafa's terminal detection
};

class TerminalDisplay : public DisplayDevice {
 public:
  // fd: the terminal, open for reading and writing; closed by the device when
  // ownsFd. Asks the terminal for its cursor and attributes right away.
  TerminalDisplay(int fd, bool ownsFd, const TerminalSettings& settings);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  TextScreenState StartupState() override { return startup_; }
  bool OffersColourGraphics() override { return colour_; }
  void SetMode(int mode) override;
  void ClearTextRows(int firstRow, int lastRow) override;
  void ScrollTextRows(int firstRow, int lastRow) override;
  void SetTextCursor(int row, int column) override;
  void ShowFrame(const PixelFrame& frame, bool force) override;
  void Abandon() override;
  void Suspend() override;
  void Resume() override;

  // The form that the picture is drawn in at the current size, where it
  // stands, and what has been sent so far.
  PictureForm Form() const;
  PictureLayout Layout() const;
  long FramesShown() const { return framesShown_; }
  long BytesWritten() const { return bytesWritten_; }

 private:
  TerminalGeometry ReadGeometry() const;
  void QueryTerminal(int timeoutMs);
  // Follows a change of the terminal's size: a new layout and canvas.
  bool FollowGeometry();
  bool SpeaksKitty() const { return pixelFormKnown_ && pixelForm_ == PictureForm::Kitty; }
  // The form at a geometry; fills in an assumed cell size where one is needed.
  PictureForm FormFor(TerminalGeometry& geometry) const;
  void Present(const PixelFrame& frame);
  void HoldPicture();
  void Write(const std::string& bytes);
  void WriteFrame(const std::string& bytes);
  static double Now();

  int fd_;
  bool ownsFd_;
  TerminalSettings settings_;
  bool colour_ = false;
  bool pixelFormKnown_ = false;  // the terminal speaks pixelForm_
  PictureForm pixelForm_ = PictureForm::Symbols;
  bool sixelAnswer_ = false;     // the device attributes name sixels
  SymbolColours symbolColours_ = SymbolColours::Indexed16;
  ChafaTermInfo* termInfo_ = nullptr;
  TextScreenState startup_;
  bool terminalGone_ = false;

  // The terminal's modes as found, and while the picture is shown (no echo).
  bool haveModes_ = false;
  struct termios savedModes_{};
  struct termios graphicsModes_{};
  // Prepared at start-up so that the signal-time calls only write(2) them.
  std::string enterGraphics_;
  std::string leaveGraphics_;

  int mode_ = 0;
  TerminalGeometry geometry_{};
  std::unique_ptr<PictureEncoder> encoder_;
  PixelFrame offered_{nullptr, nullptr};  // the screen's picture, last offered
  std::vector<uint8_t> shownAttributes_;
  uint8_t shownColours_[4][3]{};
  bool shownValid_ = false;
  bool clearBeforeNext_ = false;
  unsigned long offers_ = 0;
  double lastPresent_ = 0;
  double nextInterval_ = 1.0 / 30;
  long framesShown_ = 0;
  long bytesWritten_ = 0;

  volatile sig_atomic_t graphicsShown_ = 0;   // the alternate screen is up
  volatile sig_atomic_t suspended_ = 0;       // put back by Suspend
  volatile sig_atomic_t redrawPending_ = 0;   // Resume asks for a whole redraw
  volatile sig_atomic_t resumeCount_ = 0;
};

// The terminal device on the controlling terminal (/dev/tty), configured from
// the process environment (TERM, COLORTERM, MIRQUAND_HOLD); nullptr when the
// process has no controlling terminal.
std::unique_ptr<DisplayDevice> OpenTerminalDisplay(TerminalForm form);

}  // namespace mirquand
