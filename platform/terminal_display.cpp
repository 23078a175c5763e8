#include "platform/terminal_display.h"

#include <chafa.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal_setup.h"

extern char** environ;

namespace mirquand {

namespace {

constexpr double kFrameInterval = 1.0 / 30;  // at most 30 pictures a second
constexpr unsigned kOffersPerClockCheck = 64;
constexpr size_t kWriteChunk = 16384;
constexpr double kHoldPoll = 0.05;           // a held picture follows a resize this fast
constexpr double kLongestHold = 1e9;         // keeps the deadline arithmetic finite

// Cell size assumed for a forced pixel form on a terminal that reports none.
constexpr int kAssumedCellWidth = 10, kAssumedCellHeight = 20;

constexpr char kClearAndHome[] = "\x1b[H\x1b[2J";
constexpr char kSaveCursor[] = "\x1b" "7";
constexpr char kRestoreCursor[] = "\x1b" "8";
// Ends a control string (a sixel or kitty image) cut off in mid-flight.
constexpr char kEndString[] = "\x1b\\";

std::string CursorTo(int row, int column) {
  char move[32];
  int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row, column);
  return std::string(move, static_cast<size_t>(n));
}

void WriteRaw(int fd, const char* bytes, size_t length) {
  // Async-signal-safe: used by Abandon and Suspend.
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace

TerminalDisplay::TerminalDisplay(int fd, bool ownsFd, const TerminalSettings& settings)
    : fd_(fd), ownsFd_(ownsFd), settings_(settings) {
  const char* term = settings_.term.empty() ? nullptr : settings_.term.c_str();
  TerminfoEntry entry = ReadTerminfo(term);
  colour_ = IsColourTerminal(term, entry, settings_.colorterm.c_str());

  haveModes_ = tcgetattr(fd_, &savedModes_) == 0;
  graphicsModes_ = savedModes_;
  graphicsModes_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);  // keys typed must not draw over the picture

  // chafa detects from the environment what the terminal speaks.
  std::vector<char*> environment;
  for (std::string& item : settings_.environment) environment.push_back(item.data());
  environment.push_back(nullptr);
  ChafaTermDb* db = chafa_term_db_get_default();
  termInfo_ = chafa_term_db_detect(db, environment.data());
  bool direct = chafa_term_info_have_seq(termInfo_, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT) ||
                settings_.colorterm == "truecolor" || settings_.colorterm == "24bit";
  bool kitty = chafa_term_info_have_seq(termInfo_, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
  bool iterm2 = chafa_term_info_have_seq(termInfo_, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE);
  bool sixels = chafa_term_info_have_seq(termInfo_, CHAFA_TERM_SEQ_BEGIN_SIXELS);
  // Whatever form is chosen, its sequences must be there to print it.
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
  chafa_term_info_supplement(termInfo_, fallback);
  chafa_term_info_unref(fallback);
  if (direct)
    symbolColours_ = SymbolColours::Direct;
  else if (entry.colours >= 256)
    symbolColours_ = SymbolColours::Indexed256;
  else if (entry.colours >= 16)
    symbolColours_ = SymbolColours::Indexed16;
  else
    symbolColours_ = SymbolColours::Indexed8;

  TerminalGeometry geometry = ReadGeometry();
  startup_.columns = geometry.columns;
  startup_.rows = geometry.rows;
  QueryTerminal(settings_.answerTimeoutMs);

  switch (settings_.form) {
    case TerminalForm::Best:
      pixelFormKnown_ = true;
      if (kitty)
        pixelForm_ = PictureForm::Kitty;
      else if (iterm2)
        pixelForm_ = PictureForm::Iterm2;
      else if (sixels || sixelAnswer_)
        pixelForm_ = PictureForm::Sixel;
      else
        pixelFormKnown_ = false;
      break;
    case TerminalForm::Kitty: pixelFormKnown_ = true, pixelForm_ = PictureForm::Kitty; break;
    case TerminalForm::Iterm2: pixelFormKnown_ = true, pixelForm_ = PictureForm::Iterm2; break;
    case TerminalForm::Sixel: pixelFormKnown_ = true, pixelForm_ = PictureForm::Sixel; break;
    case TerminalForm::Symbols: pixelFormKnown_ = false; break;
  }

  // Alternate screen and hidden cursor; a terminal whose entry has no
  // alternate screen shows the picture on its normal screen, cleared. A
  // colour terminal without an entry here (COLORTERM says so) gets the
  // sequences that every such terminal knows. Kitty images are deleted, or
  // they would stay.
  if (!entry.found && colour_) {
    entry.enterAlternate = "\x1b[?1049h";
    entry.leaveAlternate = "\x1b[?1049l";
    entry.hideCursor = "\x1b[?25l";
    entry.showCursor = "\x1b[?25h";
  }
  enterGraphics_ = entry.enterAlternate + entry.hideCursor + kClearAndHome;
  leaveGraphics_ = std::string(kEndString) + (SpeaksKitty() ? kKittyDeleteImages : "") + "\x1b[0m" +
                   entry.leaveAlternate + (entry.showCursor.empty() ? "\x1b[?25h" : entry.showCursor);
}

TerminalDisplay::~TerminalDisplay() {
  if (graphicsShown_) {
    Write(leaveGraphics_);
    graphicsShown_ = 0;
  }
  if (haveModes_) tcsetattr(fd_, TCSANOW, &savedModes_);
  encoder_.reset();
  chafa_term_info_unref(termInfo_);
  if (ownsFd_) close(fd_);
}

TerminalGeometry TerminalDisplay::ReadGeometry() const {
  TerminalGeometry geometry;
  struct winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    geometry.columns = size.ws_col;
    geometry.rows = size.ws_row;
    if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
      geometry.cellWidth = size.ws_xpixel / size.ws_col;
      geometry.cellHeight = size.ws_ypixel / size.ws_row;
    }
  } else {
    geometry.columns = 80;
    geometry.rows = 25;
  }
  return geometry;
}

void TerminalDisplay::QueryTerminal(int timeoutMs) {
  // A process in the background may not ask (it would be stopped).
  pid_t foreground = tcgetpgrp(fd_);
  if (!haveModes_ || (foreground != -1 && foreground != getpgrp())) return;
  struct termios quiet = savedModes_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &quiet) != 0) return;
  // The device attributes come last: every terminal answers them, so once
  // they are in, the cursor report that a terminal gives is in as well.
  static const char kQueries[] = "\x1b[6n\x1b[c";
  WriteRaw(fd_, kQueries, sizeof kQueries - 1);
  std::string answers;
  double deadline = Now() + timeoutMs / 1000.0;
  for (;;) {
    int left = static_cast<int>(std::ceil((deadline - Now()) * 1000));
    if (left <= 0) break;
    struct pollfd ready{fd_, POLLIN, 0};
    int n = poll(&ready, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (ready.revents & POLLIN) == 0) break;
    char buffer[256];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answers.append(buffer, static_cast<size_t>(got));
    if (ParseTerminalAnswers(answers).attributesSeen) break;
  }
  tcsetattr(fd_, TCSANOW, &savedModes_);
  TerminalAnswers parsed = ParseTerminalAnswers(answers);
  startup_.cursorRow = std::clamp(parsed.cursorRow.value_or(1), 1, startup_.rows);
  startup_.cursorColumn = std::clamp(parsed.cursorColumn.value_or(1), 1, startup_.columns);
  sixelAnswer_ = parsed.sixels;
}

PictureForm TerminalDisplay::Form() const {
  if (encoder_) return encoder_->Form();
  TerminalGeometry geometry = ReadGeometry();
  return FormFor(geometry);
}

PictureForm TerminalDisplay::FormFor(TerminalGeometry& geometry) const {
  if (!pixelFormKnown_) return PictureForm::Symbols;
  if (geometry.cellWidth > 0 && geometry.cellHeight > 0) return pixelForm_;
  // Without a cell size only symbols fit, unless a pixel form is forced:
  // then a usual cell is assumed.
  if (settings_.form == TerminalForm::Best) return PictureForm::Symbols;
  geometry.cellWidth = kAssumedCellWidth;
  geometry.cellHeight = kAssumedCellHeight;
  return pixelForm_;
}

PictureLayout TerminalDisplay::Layout() const { return encoder_ ? encoder_->Layout() : PictureLayout{}; }

bool TerminalDisplay::FollowGeometry() {
  TerminalGeometry geometry = ReadGeometry();
  if (encoder_ && geometry == geometry_) return false;
  geometry_ = geometry;
  PictureForm form = FormFor(geometry);
  PictureLayout layout = FitPicture(form, geometry);
  encoder_.reset();
  encoder_ = std::make_unique<PictureEncoder>(form, symbolColours_, layout, termInfo_);
  return true;
}

double TerminalDisplay::Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

void TerminalDisplay::Write(const std::string& bytes) {
  if (terminalGone_) return;
  const char* p = bytes.data();
  size_t length = bytes.size();
  while (length > 0) {
    ssize_t n = write(fd_, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd ready{fd_, POLLOUT, 0};
      poll(&ready, 1, 100);
      continue;
    }
    if (n <= 0) {  // the terminal has gone (a hang-up): write nothing more
      terminalGone_ = true;
      return;
    }
    bytesWritten_ += n;
    p += n;
    length -= static_cast<size_t>(n);
  }
}

void TerminalDisplay::WriteFrame(const std::string& bytes) {
  // In pieces: a stop and continue in mid-picture drops the rest, and the
  // whole picture is drawn again on a clean screen.
  sig_atomic_t resumes = resumeCount_;
  for (size_t at = 0; at < bytes.size() && !terminalGone_; at += kWriteChunk) {
    if (resumeCount_ != resumes || suspended_) {
      shownValid_ = false;
      clearBeforeNext_ = true;
      return;
    }
    Write(bytes.substr(at, kWriteChunk));
  }
}

void TerminalDisplay::Present(const PixelFrame& frame) {
  if (redrawPending_) {
    redrawPending_ = 0;
    shownValid_ = false;
    clearBeforeNext_ = true;
  }
  if (FollowGeometry()) {
    shownValid_ = false;
    clearBeforeNext_ = true;
  }
  double start = Now();
  lastPresent_ = start;
  const size_t size = static_cast<size_t>(kPixelColumns) * kPixelRows;
  if (shownValid_ && std::memcmp(shownAttributes_.data(), frame.attributes, size) == 0 &&
      std::memcmp(shownColours_, frame.colours, sizeof shownColours_) == 0)
    return;  // the terminal shows this picture already
  shownAttributes_.assign(frame.attributes, frame.attributes + size);
  std::memcpy(shownColours_, frame.colours, sizeof shownColours_);
  shownValid_ = true;
  PixelFrame shown{shownAttributes_.data(), shownColours_};
  const std::string& picture = encoder_->Encode(shown);
  std::string bytes = picture;
  if (clearBeforeNext_) bytes = std::string(SpeaksKitty() ? kKittyDeleteImages : "") + kClearAndHome + picture;
  clearBeforeNext_ = false;
  WriteFrame(bytes);
  ++framesShown_;
  // The next picture waits at least twice as long as this one took to make
  // and send, so that drawing never takes more than a third of the run.
  lastPresent_ = Now();
  nextInterval_ = std::max(kFrameInterval, 2 * (lastPresent_ - start));
}

void TerminalDisplay::ShowFrame(const PixelFrame& frame, bool force) {
  if (mode_ != 1 || frame.attributes == nullptr) return;
  offered_ = frame;
  if (!force) {
    // Called for every dot: look at the clock only now and then.
    if (++offers_ % kOffersPerClockCheck != 0 && !redrawPending_) return;
    if (Now() - lastPresent_ < nextInterval_ && !redrawPending_) return;
  }
  Present(frame);
}

void TerminalDisplay::HoldPicture() {
  double hold = std::min(settings_.holdSeconds, kLongestHold);
  if (!(hold > 0)) return;
  double deadline = Now() + hold;
  for (;;) {
    double left = deadline - Now();
    if (left <= 0) break;
    double slice = std::min(left, kHoldPoll);
    struct timespec pause{static_cast<time_t>(slice), static_cast<long>((slice - std::floor(slice)) * 1e9)};
    nanosleep(&pause, nullptr);
    // A resize or a continue after a stop: draw the picture again.
    if (redrawPending_ || ReadGeometry() != geometry_) {
      shownValid_ = false;
      PixelFrame shown{shownAttributes_.data(), shownColours_};
      Present(shown);
    }
  }
}

void TerminalDisplay::SetMode(int mode) {
  if (mode == 1) {
    if (mode_ == 1) return;
    if (haveModes_) tcsetattr(fd_, TCSANOW, &graphicsModes_);
    Write(enterGraphics_);
    graphicsShown_ = 1;
    mode_ = 1;
    encoder_.reset();
    FollowGeometry();
    shownValid_ = false;
    clearBeforeNext_ = false;
    offered_ = PixelFrame{nullptr, nullptr};
    lastPresent_ = Now();
    return;
  }
  if (mode_ == 1) {
    // The finished picture, once more and whole, before the text returns.
    if (offered_.attributes != nullptr) Present(offered_);
    if (shownValid_) HoldPicture();
    Write(leaveGraphics_);
    graphicsShown_ = 0;
    if (haveModes_) tcsetattr(fd_, TCSANOW, &savedModes_);
  }
  mode_ = 0;
  Write(kClearAndHome);
}

void TerminalDisplay::ClearTextRows(int firstRow, int lastRow) {
  if (mode_ != 0) return;
  TerminalGeometry geometry = ReadGeometry();
  firstRow = std::max(firstRow, 1);
  lastRow = std::min(lastRow, geometry.rows);
  if (firstRow > lastRow) return;
  // The cursor stays where it is, as with the BIOS scroll call.
  std::string bytes = kSaveCursor;
  for (int row = firstRow; row <= lastRow; ++row) bytes += CursorTo(row, 1) + "\x1b[2K";
  bytes += kRestoreCursor;
  Write(bytes);
}

void TerminalDisplay::ScrollTextRows(int firstRow, int lastRow) {
  if (mode_ != 0) return;
  TerminalGeometry geometry = ReadGeometry();
  firstRow = std::max(firstRow, 1);
  lastRow = std::min(lastRow, geometry.rows);
  if (firstRow > lastRow) return;
  // Within a scrolling region of those rows, an index at its foot moves
  // them up and blanks the last; the cursor is put back.
  char region[32];
  std::snprintf(region, sizeof region, "\x1b[%d;%dr", firstRow, lastRow);
  Write(std::string(kSaveCursor) + region + CursorTo(lastRow, 1) + "\x1b" "D" + "\x1b[r" + kRestoreCursor);
}

void TerminalDisplay::SetTextCursor(int row, int column) {
  if (mode_ != 0) return;
  TerminalGeometry geometry = ReadGeometry();
  Write(CursorTo(std::clamp(row, 1, geometry.rows), std::clamp(column, 1, geometry.columns)));
}

void TerminalDisplay::Abandon() {
  if (graphicsShown_) {
    graphicsShown_ = 0;
    WriteRaw(fd_, leaveGraphics_.data(), leaveGraphics_.size());
  }
  if (haveModes_) tcsetattr(fd_, TCSANOW, &savedModes_);
}

void TerminalDisplay::Suspend() {
  if (!graphicsShown_) return;
  graphicsShown_ = 0;
  suspended_ = 1;
  WriteRaw(fd_, leaveGraphics_.data(), leaveGraphics_.size());
  if (haveModes_) tcsetattr(fd_, TCSANOW, &savedModes_);
}

void TerminalDisplay::Resume() {
  // After Suspend, or after a stop that gave no warning (SIGSTOP), while the
  // picture is up; the text screen needs nothing.
  if (!suspended_ && !graphicsShown_) return;
  suspended_ = 0;
  if (haveModes_) tcsetattr(fd_, TCSANOW, &graphicsModes_);
  WriteRaw(fd_, enterGraphics_.data(), enterGraphics_.size());
  graphicsShown_ = 1;
  resumeCount_ = resumeCount_ + 1;
  redrawPending_ = 1;
}

std::unique_ptr<DisplayDevice> OpenTerminalDisplay(TerminalForm form) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!isatty(fd)) {
    close(fd);
    return nullptr;
  }
  TerminalSettings settings;
  settings.form = form;
  if (const char* term = std::getenv("TERM")) settings.term = term;
  if (const char* colorterm = std::getenv("COLORTERM")) settings.colorterm = colorterm;
  const char* hold = std::getenv("MIRQUAND_HOLD");
  std::optional<double> seconds = ParseHoldSeconds(hold);
  if (!seconds) std::fprintf(stderr, "mirquand: MIRQUAND_HOLD=%s is not a number of seconds (0 is used)\n", hold);
  settings.holdSeconds = seconds.value_or(0);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) settings.environment.emplace_back(*entry);
  return std::make_unique<TerminalDisplay>(fd, true, settings);
}

}  // namespace mirquand
