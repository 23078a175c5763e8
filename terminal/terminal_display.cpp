#include "terminal/terminal_display.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "system/signal_safe.h"
#include "terminal/kitty_encoder.h"
#include "terminal/picture_threads.h"

extern char** environ;

namespace mirquand {

namespace {

constexpr size_t kWriteChunk = 16384;
constexpr Nanoseconds kHoldPoll = std::chrono::milliseconds{50};  // a held picture follows a resize this fast
// Putting the terminal back on an ending signal takes at most this long,
// whatever the terminal does.
constexpr double kAbandonSeconds = 1.0;

constexpr char kClearAndHome[] = "\x1b[H\x1b[2J";
constexpr char kSaveCursor[] =
    "\x1b"
    "7";
constexpr char kRestoreCursor[] =
    "\x1b"
    "8";
// Ends a control string (a sixel or kitty image) cut off in mid-flight.
constexpr char kEndString[] = "\x1b\\";

std::string CursorTo(int row, int column) {
  char move[32];
  int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row, column);
  return std::string(move, static_cast<size_t>(n));
}

// Rows first to last erased one by one: terminals of the VTE kind (and
// qterminal) copy a screen erased whole ("ESC[2J") into their scrollback,
// blank rows and all.
std::string EraseRows(int firstRow, int lastRow) {
  std::string bytes;
  for (int row = firstRow; row <= lastRow; ++row) bytes += CursorTo(row, 1) + "\x1b[2K";
  return bytes;
}

}  // namespace

TerminalDisplay::TerminalDisplay(int fd, bool ownsFd, const TerminalSettings& settings, Clock& clock)
    : fd_(fd),
      ownsFd_(ownsFd),
      holdSeconds_(settings.holdSeconds),
      clock_(clock),
      capabilities_(ProbeTerminal(fd, settings)) {
  haveModes_ = tcgetattr(fd_, &savedModes_) == 0;
  threadsBefore_ = ThreadCount();
  answersOutstanding_ = capabilities_.answersOutstanding ? 1 : 0;
  answerWait_ = settings.answerTimeoutMs / 1000.0;
  // The person's lines above the cursor, and the cursor's own where it is
  // not at the start of its row; the rows below are taken as blank. Unknown
  // without a cursor report: none then.
  if (capabilities_.cursorReported) {
    const TextScreenState& startup = capabilities_.startup;
    earlierLines_ = startup.cursorColumn > 1 ? startup.cursorRow : startup.cursorRow - 1;
  }
  graphicsModes_ = savedModes_;
  graphicsModes_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);  // keys typed must not draw over the picture

  // Alternate screen and hidden cursor; a terminal whose entry has no
  // alternate screen shows the picture on its normal screen, cleared. Kitty
  // images are deleted, or they would stay.
  enterGraphics_ = capabilities_.enterAlternate + capabilities_.hideCursor + kClearAndHome;
  leaveGraphics_ = std::string(kEndString) + (capabilities_.SpeaksKitty() ? kKittyDeleteImages : "") + "\x1b[0m" +
                   capabilities_.leaveAlternate +
                   (capabilities_.showCursor.empty() ? "\x1b[?25h" : capabilities_.showCursor);
}

TerminalDisplay::~TerminalDisplay() {
  {
    HeldSignals held(JobControlSignals());
    if (graphicsShown_) {
      Write(leaveGraphics_);
      graphicsShown_ = 0;
    }
    DrainAnswers(SignalSafeNow() + answerWait_);
    PutBackModes();
  }
  if (ownsFd_) close(fd_);
  StopPictureThreads(threadsBefore_);
}

bool TerminalDisplay::ModesAreOurs() const {
  termios now;
  return haveModes_ && tcgetattr(fd_, &now) == 0 && SameModes(now, graphicsModes_);
}

void TerminalDisplay::PutBackModes() {
  // Only modes that the device set: a shell that has set its own since (the
  // process having gone to the background) keeps them.
  if (ModesAreOurs()) tcsetattr(fd_, TCSANOW, &savedModes_);
}

void TerminalDisplay::DrainAnswers(double deadline) {
  // Async-signal-safe; once.
  if (!answersOutstanding_) return;
  answersOutstanding_ = 0;
  DrainTerminalAnswers(fd_, deadline);
}

PictureForm TerminalDisplay::Form() const { return writer_.Form(ReadTerminalGeometry(fd_, capabilities_)); }

void TerminalDisplay::Write(const std::string& bytes) {
  if (terminalGone_) return;
  const char* p = bytes.data();
  size_t length = bytes.size();
  while (length > 0) {
    size_t n = WriteAll(fd_, p, length);
    bytesWritten_ += n;
    p += n;
    length -= n;
    if (length == 0) break;
    if (errno == EAGAIN) {
      struct pollfd ready {
        fd_, POLLOUT, 0
      };
      poll(&ready, 1, 100);
      continue;
    }
    LoseTerminal(errno);
    return;
  }
}

void TerminalDisplay::LoseTerminal(int error) {
  // Nothing more is written, drawn, paced or held on a terminal that is
  // gone. A hang-up (EIO) whose SIGHUP reached no one here (the session's
  // leader ignores it) ends the run as that signal would; with the signal
  // ignored (nohup) the run goes on to its end without the display.
  terminalGone_ = true;
  struct sigaction hangUp {};
  if (error == EIO && sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) raise(SIGHUP);
}

void TerminalDisplay::SendPicture(const std::string& bytes) {
  // In pieces: a stop and continue in mid-picture drops the rest, and the
  // whole picture is drawn again on a clean screen.
  sig_atomic_t resumes = resumeCount_;
  for (size_t at = 0; at < bytes.size() && !terminalGone_; at += kWriteChunk) {
    if (resumeCount_ != resumes || suspended_) {
      writer_.Invalidate();
      return;
    }
    Write(bytes.substr(at, kWriteChunk));
  }
}

void TerminalDisplay::Present(const PixelPicture& picture) {
  if (terminalGone_) return;
  if (redrawPending_) {
    redrawPending_ = 0;
    writer_.Invalidate();
  }
  writer_.Follow(ReadTerminalGeometry(fd_, capabilities_));
  pacer_.PictureStarted();
  const std::string* bytes = writer_.Draw(picture);
  if (bytes == nullptr) return;  // the terminal shows this picture already
  SendPicture(*bytes);
  ++picturesShown_;
  pacer_.PictureSent();
}

void TerminalDisplay::OfferPicture(const PixelPicture& picture) {
  if (mode_ != 1 || picture.attributes == nullptr) return;
  offered_ = picture;
  // Called for every dot. After a continue the picture is drawn again in
  // full, when the pacer next allows one: a storm of stops and continues
  // draws no more than a changing picture does.
  if (!pacer_.OfferDue()) return;
  Present(picture);
}

void TerminalDisplay::PresentPicture(const PixelPicture& picture) {
  if (mode_ != 1 || picture.attributes == nullptr) return;
  offered_ = picture;
  Present(picture);
}

void TerminalDisplay::WaitUntil(const PixelPicture& picture, Nanoseconds until) {
  bool shown = mode_ == 1 && picture.attributes != nullptr;
  if (shown) offered_ = picture;
  while (!terminalGone_) {
    Nanoseconds now = clock_.Now();
    // A picture when one is due: sent only if it changed or a continue
    // asked for it again.
    if (shown && now >= pacer_.NextDue()) {
      Present(picture);
      now = clock_.Now();
    }
    if (now >= until) return;
    // A signal (a stop and continue) ends the sleep early.
    clock_.Sleep((shown ? std::min(until, pacer_.NextDue()) : until) - now);
  }
}

int TerminalDisplay::TypedLineBytes() const {
  // With the line editing on, the bytes of the whole lines waiting to be read.
  int bytes = 0;
  return ioctl(fd_, FIONREAD, &bytes) == 0 ? bytes : 0;
}

void TerminalDisplay::HoldPicture() {
  const Nanoseconds hold = FromSeconds(holdSeconds_);
  if (hold <= Nanoseconds{0}) return;
  // Only the time in which the picture is up counts: a slice of the wait in
  // which the program was stopped and continued (resumeCount_ moved on) is
  // not held, so that after a long stop the picture still gets its hold.
  Nanoseconds deadline = clock_.Now() + hold;
  // A line typed while the picture is up (Enter) ends the hold early, as a
  // key does in the window; lines typed before the picture came, and those
  // another reader took (the shell, while stopped), do not count. The
  // terminal's line editing stays on, so what was typed is left for the
  // shell and a late answer to the start-up query (no line of its own)
  // cannot end the hold.
  int typedBefore = typedAtPicture_;
  while (!terminalGone_) {
    const Nanoseconds start = clock_.Now(), left = deadline - start;
    int typed = TypedLineBytes();
    if (left <= Nanoseconds{0} || typed > typedBefore) break;
    typedBefore = typed;  // what another reader took meanwhile is gone
    sig_atomic_t resumes = resumeCount_;
    clock_.Sleep(std::min(left, kHoldPoll));
    // A resize or a continue after a stop: draw the picture again, when the
    // pacer allows one.
    if ((redrawPending_ || !writer_.Fits(ReadTerminalGeometry(fd_, capabilities_))) &&
        clock_.Now() >= pacer_.NextDue()) {
      writer_.DrawAgain();
      Present(writer_.Shown());
    }
    if (resumeCount_ != resumes || suspended_) deadline += clock_.Now() - start;
  }
}

void TerminalDisplay::SetMode(int mode) {
  // A stop or a continue waits until the screens are switched; an ending
  // signal may come at any point: Abandon then leaves a screen that is up or
  // being put up.
  if (mode == 1) {
    if (mode_ == 1) return;
    HeldSignals held(JobControlSignals());
    if (haveModes_) tcsetattr(fd_, TCSANOW, &graphicsModes_);
    graphicsShown_ = 1;
    Write(enterGraphics_);
    typedAtPicture_ = TypedLineBytes();
    mode_ = 1;
    writer_.Begin(ReadTerminalGeometry(fd_, capabilities_));
    offered_ = PixelPicture{nullptr, nullptr};
    pacer_.Start();
    return;
  }
  if (mode_ == 1) {
    // The finished picture, once more and whole, before the text returns.
    if (offered_.attributes != nullptr) Present(offered_);
    if (writer_.Showing()) HoldPicture();
    HeldSignals held(JobControlSignals());
    Write(leaveGraphics_);
    graphicsShown_ = 0;
    DrainAnswers(SignalSafeNow() + answerWait_);
    if (haveModes_) tcsetattr(fd_, TCSANOW, &savedModes_);
  }
  mode_ = 0;
  // The text screen blank, the cursor at the top left.
  int rows = ReadTerminalGeometry(fd_).rows;
  Write(PushEarlierLines(1, rows) + EraseRows(1, rows) + "\x1b[H");
}

std::string TerminalDisplay::PushEarlierLines(int firstRow, int lastRow) {
  if (earlierLines_ <= 0) return {};
  if (firstRow > earlierLines_) return {};  // they stay as they are
  if (firstRow != 1 || lastRow < earlierLines_) {
    earlierLines_ = 0;  // erased or moved in part: no longer known
    return {};
  }
  // Line feeds on the last row move them into the scrollback; the rows
  // that come up in their place were blank.
  std::string bytes =
      CursorTo(ReadTerminalGeometry(fd_).rows, 1) + std::string(static_cast<size_t>(earlierLines_), '\n');
  earlierLines_ = 0;
  return bytes;
}

void TerminalDisplay::ClearTextRows(int firstRow, int lastRow) {
  if (mode_ != 0) return;
  TerminalGeometry geometry = ReadTerminalGeometry(fd_);
  firstRow = std::max(firstRow, 1);
  lastRow = std::min(lastRow, geometry.rows);
  if (firstRow > lastRow) return;
  // The cursor stays where it is, as with the BIOS scroll call. The
  // person's lines from before the run go into the scrollback rather than
  // being erased.
  Write(kSaveCursor + PushEarlierLines(firstRow, lastRow) + EraseRows(firstRow, lastRow) + kRestoreCursor);
}

void TerminalDisplay::ScrollTextRows(int firstRow, int lastRow) {
  if (mode_ != 0) return;
  TerminalGeometry geometry = ReadTerminalGeometry(fd_);
  firstRow = std::max(firstRow, 1);
  lastRow = std::min(lastRow, geometry.rows);
  if (firstRow > lastRow) return;
  if (firstRow == 1 && earlierLines_ > 0 && lastRow >= earlierLines_) {
    // The top row holds one of the person's lines, and the rows from the
    // foot of the region down are blank: a line feed on the last row does
    // the same and keeps that line in the scrollback.
    --earlierLines_;
    Write(std::string(kSaveCursor) + CursorTo(geometry.rows, 1) + "\n" + kRestoreCursor);
    return;
  }
  if (firstRow <= earlierLines_) earlierLines_ = 0;
  // Within a scrolling region of those rows, an index at its foot moves
  // them up and blanks the last; the cursor is put back.
  char region[32];
  std::snprintf(region, sizeof region, "\x1b[%d;%dr", firstRow, lastRow);
  Write(std::string(kSaveCursor) + region + CursorTo(lastRow, 1) +
        "\x1b"
        "D" +
        "\x1b[r" + kRestoreCursor);
}

void TerminalDisplay::SetTextCursor(int row, int column) {
  if (mode_ != 0) return;
  TerminalGeometry geometry = ReadTerminalGeometry(fd_);
  Write(CursorTo(std::clamp(row, 1, geometry.rows), std::clamp(column, 1, geometry.columns)));
}

void TerminalDisplay::Abandon() {
  // Bounded in time: the writes wait for a terminal that takes nothing only
  // until the deadline (see WriteBefore). The handler holds SIGTTOU, so that
  // the modes are set from the background too.
  double deadline = SignalSafeNow() + kAbandonSeconds;
  int flags = fcntl(fd_, F_GETFL);
  if (flags != -1) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  if (graphicsShown_) {
    graphicsShown_ = 0;
    WriteBefore(fd_, leaveGraphics_.data(), leaveGraphics_.size(), deadline);
  }
  DrainAnswers(std::min(deadline, SignalSafeNow() + answerWait_));
  PutBackModes();
  if (flags != -1) fcntl(fd_, F_SETFL, flags);
}

void TerminalDisplay::Suspend() {
  if (!graphicsShown_) return;
  graphicsShown_ = 0;
  suspended_ = 1;
  WriteAll(fd_, leaveGraphics_.data(), leaveGraphics_.size());
  PutBackModes();
}

void TerminalDisplay::Resume() {
  // After Suspend, or after a stop that gave no warning (SIGSTOP), while the
  // picture is up; the text screen needs nothing.
  if (!suspended_ && !graphicsShown_) return;
  suspended_ = 0;
  if (haveModes_) tcsetattr(fd_, TCSANOW, &graphicsModes_);
  WriteAll(fd_, enterGraphics_.data(), enterGraphics_.size());
  graphicsShown_ = 1;
  resumeCount_ = resumeCount_ + 1;
  redrawPending_ = 1;
}

std::unique_ptr<DisplayDevice> OpenTerminalDisplay(const TerminalOptions& options) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!isatty(fd)) {
    close(fd);
    return nullptr;
  }
  TerminalSettings settings;
  settings.form = options.form;
  settings.signalledModes = options.signalledModes;
  if (const char* term = std::getenv("TERM")) settings.term = term;
  if (const char* colorterm = std::getenv("COLORTERM")) settings.colorterm = colorterm;
  settings.holdSeconds = options.holdSeconds;
  settings.cellShape = options.cellShape;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    settings.environment.emplace_back(*entry);
  return std::make_unique<TerminalDisplay>(fd, true, settings);
}

}  // namespace mirquand
