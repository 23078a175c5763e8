#include "terminal/terminal_probe.h"

#include <chafa.h>
#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "pacing/clock.h"
#include "system/signal_safe.h"
#include "terminal/terminfo.h"

namespace mirquand {

namespace {

// A cell size answered beyond this many pixels is taken as no answer.
constexpr int kLargestCell = 1000;

// Sends the cursor-position, sixel-limit and device-attributes queries
// (with askPixels, those for the text area's and a cell's pixel size after
// the cursor's) and
// collects the answers until the attributes are in or the time is up;
// outstanding tells whether the time ran out first. Nothing when the
// process may not ask: in the background it would be stopped.
TerminalAnswers QueryTerminal(int fd, int timeoutMs, bool askPixels, SignalledModesFunction signalledModes,
                              bool& outstanding) {
  outstanding = false;
  struct termios saved;
  pid_t foreground = tcgetpgrp(fd);
  if (tcgetattr(fd, &saved) != 0 || (foreground != -1 && foreground != getpgrp())) return {};
  // Until the modes are back, a signal waits: its handler finds the
  // terminal as it was.
  HeldSignals held(AsynchronousSignals());
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  // A fault is not held: its handler puts the modes back and reads what
  // the terminal answers meanwhile.
  if (signalledModes != nullptr) signalledModes(fd, &saved, &quiet, DrainTerminalAnswers);
  if (tcsetattr(fd, TCSANOW, &quiet) != 0) {
    if (signalledModes != nullptr) signalledModes(fd, nullptr, nullptr, nullptr);
    return {};
  }
  // Keys typed ahead are the shell's (or the next program's): with any in
  // the input, the terminal is not asked, so that nothing of them is read.
  int typedAhead = 0;
  if (ioctl(fd, FIONREAD, &typedAhead) == 0 && typedAhead > 0) {
    tcsetattr(fd, TCSANOW, &saved);
    if (signalledModes != nullptr) signalledModes(fd, nullptr, nullptr, nullptr);
    return {};
  }
  // The device attributes come last: every terminal answers them, and in
  // order, so once they are in, the other answers that a terminal gives are
  // in as well.
  static const char kQueries[] = "\x1b[6n\x1b[?2;4;0S\x1b[c";
  static const char kPixelQueries[] = "\x1b[6n\x1b[14t\x1b[16t\x1b[?2;4;0S\x1b[c";
  if (askPixels)
    WriteAll(fd, kPixelQueries, sizeof kPixelQueries - 1);
  else
    WriteAll(fd, kQueries, sizeof kQueries - 1);
  TerminalAnswerScanner scanner;
  // Bytes that are no answer (keys typed while the answers come) are put
  // back afterwards; a sequence's bytes wait until it is known to be one.
  std::string keys, sequence;
  auto take = [&](unsigned char byte) {
    if ((byte == 0x1b || byte == 0x9b) && !sequence.empty()) {
      keys += sequence;  // cut off by the next sequence: no answer
      sequence.clear();
    }
    int replies = scanner.Replies();
    scanner.Feed(byte);
    sequence += static_cast<char>(byte);
    if (scanner.Within()) return;
    if (scanner.Replies() == replies) keys += sequence;
    sequence.clear();
  };
  Clock& clock = MonotonicClock();
  const Nanoseconds deadline = clock.Now() + std::chrono::milliseconds{timeoutMs};
  for (;;) {
    int left = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.Now()).count());
    if (left <= 0) break;
    struct pollfd ready {
      fd, POLLIN, 0
    };
    int n = poll(&ready, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (ready.revents & POLLIN) == 0) break;
    char buffer[256];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) take(static_cast<unsigned char>(buffer[i]));
    if (scanner.Answers().attributesSeen) break;
  }
  if (scanner.Answers().attributesSeen) {
    // Keys typed just after the answers go back with those before them, in
    // their order.
    char buffer[256];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
      for (ssize_t i = 0; i < got; ++i) take(static_cast<unsigned char>(buffer[i]));
    keys += sequence;
  }
  // Put back while echo is still off, so that the keys are not shown twice;
  // where the kernel lets no process do so, they are lost. The kernel reads
  // one byte; each key is given four times over, so that an emulator that
  // takes the argument for an int and swaps its bytes (qemu's user mode for
  // a big-endian program does) still passes on that key.
  for (char key : keys) {
    char repeated[sizeof(int)];
    std::memset(repeated, key, sizeof repeated);
    if (ioctl(fd, TIOCSTI, repeated) != 0) break;
  }
  tcsetattr(fd, TCSANOW, &saved);
  if (signalledModes != nullptr) signalledModes(fd, nullptr, nullptr, nullptr);
  outstanding = !scanner.Answers().attributesSeen;
  return scanner.Answers();
}

}  // namespace

TerminalGeometry ReadTerminalGeometry(int fd, const TerminalCapabilities& capabilities) {
  TerminalGeometry geometry = ReadTerminalGeometry(fd);
  if ((geometry.cellWidth <= 0 || geometry.cellHeight <= 0) && capabilities.cellWidth > 0) {
    geometry.cellWidth = capabilities.cellWidth;
    geometry.cellHeight = capabilities.cellHeight;
  }
  if (geometry.cellWidth <= 0 || geometry.cellHeight <= 0) geometry.cellShape = capabilities.cellShape;
  return geometry;
}

void ChafaTermInfoRelease::operator()(ChafaTermInfo* info) const { chafa_term_info_unref(info); }

TerminalGeometry ReadTerminalGeometry(int fd) {
  TerminalGeometry geometry;
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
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

TerminalCapabilities ProbeTerminal(int fd, const ProbeSettings& settings) {
  TerminalCapabilities found;
  const char* term = settings.term.empty() ? nullptr : settings.term.c_str();
  TerminfoEntry entry = ReadTerminfo(term);
  found.colour = IsColourTerminal(term, entry, settings.colorterm.c_str());
  found.cellShape = settings.cellShape;

  // chafa detects from the environment what the terminal speaks.
  std::vector<std::string> environmentText = settings.environment;
  std::vector<char*> environment;
  for (std::string& item : environmentText) environment.push_back(item.data());
  environment.push_back(nullptr);
  ChafaTermDb* db = chafa_term_db_get_default();
  found.termInfo.reset(chafa_term_db_detect(db, environment.data()));
  ChafaTermInfo* termInfo = found.termInfo.get();
  bool direct = chafa_term_info_have_seq(termInfo, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT) ||
                settings.colorterm == "truecolor" || settings.colorterm == "24bit";
  bool kitty = chafa_term_info_have_seq(termInfo, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
  bool iterm2 = chafa_term_info_have_seq(termInfo, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE);
  bool sixels = chafa_term_info_have_seq(termInfo, CHAFA_TERM_SEQ_BEGIN_SIXELS);
  // Whatever form is chosen, its sequences must be there to print it.
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
  chafa_term_info_supplement(termInfo, fallback);
  chafa_term_info_unref(fallback);
  if (direct)
    found.symbolColours = SymbolColours::Direct;
  else if (entry.colours >= 256)
    found.symbolColours = SymbolColours::Indexed256;
  else if (entry.colours >= 16)
    found.symbolColours = SymbolColours::Indexed16;
  else
    found.symbolColours = SymbolColours::Indexed8;

  TerminalGeometry geometry = ReadTerminalGeometry(fd);
  found.startup.columns = geometry.columns;
  found.startup.rows = geometry.rows;
  found.startup.ownSize = true;
  bool askPixels = geometry.cellWidth <= 0 || geometry.cellHeight <= 0;
  TerminalAnswers answers =
      QueryTerminal(fd, settings.answerTimeoutMs, askPixels, settings.signalledModes, found.answersOutstanding);
  found.cursorReported = answers.cursorRow.has_value();
  found.startup.cursorRow = std::clamp(answers.cursorRow.value_or(1), 1, found.startup.rows);
  found.startup.cursorColumn = std::clamp(answers.cursorColumn.value_or(1), 1, found.startup.columns);
  if (askPixels) {
    // The cell's own size, else the text area's shared out among the cells.
    if (answers.cellWidth && answers.cellHeight) {
      found.cellWidth = *answers.cellWidth, found.cellHeight = *answers.cellHeight;
    } else if (answers.areaWidth && answers.areaHeight) {
      found.cellWidth = *answers.areaWidth / geometry.columns;
      found.cellHeight = *answers.areaHeight / geometry.rows;
    }
    if (found.cellWidth <= 0 || found.cellHeight <= 0 || found.cellWidth > kLargestCell ||
        found.cellHeight > kLargestCell)
      found.cellWidth = found.cellHeight = 0;
  }

  // A terminal that tells its largest sixel image gets pictures that large
  // (xterm answers 1000, foot 10000, konsole 16384).
  if (answers.sixelWidth && answers.sixelHeight) {
    found.sixelLimit.width = std::min(*answers.sixelWidth, kLargestPicture);
    found.sixelLimit.height = std::min(*answers.sixelHeight, kLargestPicture);
  }

  found.pixelFormForced = settings.form != TerminalForm::Best;
  switch (settings.form) {
    case TerminalForm::Best:
      found.pixelFormKnown = true;
      if (kitty)
        found.pixelForm = PictureForm::Kitty;
      else if (iterm2)
        found.pixelForm = PictureForm::Iterm2;
      else if (sixels || answers.sixels)
        found.pixelForm = PictureForm::Sixel;
      else
        found.pixelFormKnown = false;
      break;
    case TerminalForm::Kitty: found.pixelFormKnown = true, found.pixelForm = PictureForm::Kitty; break;
    case TerminalForm::Iterm2: found.pixelFormKnown = true, found.pixelForm = PictureForm::Iterm2; break;
    case TerminalForm::Sixel: found.pixelFormKnown = true, found.pixelForm = PictureForm::Sixel; break;
    case TerminalForm::Symbols: found.pixelFormKnown = false; break;
  }

  // A colour terminal without an entry here (COLORTERM says so) gets the
  // sequences that every such terminal knows.
  if (!entry.found && found.colour) {
    entry.enterAlternate = "\x1b[?1049h";
    entry.leaveAlternate = "\x1b[?1049l";
    entry.hideCursor = "\x1b[?25l";
    entry.showCursor = "\x1b[?25h";
  }
  // An entry without the cursor's strings, for a terminal that COLORTERM
  // shows to be a colour emulator (TERM=vt100 there): such terminals all
  // take the usual ones.
  bool directColour = settings.colorterm == "truecolor" || settings.colorterm == "24bit";
  if (entry.found && directColour && entry.hideCursor.empty()) {
    entry.hideCursor = "\x1b[?25l";
    entry.showCursor = "\x1b[?25h";
  }
  found.enterAlternate = entry.enterAlternate;
  found.leaveAlternate = entry.leaveAlternate;
  found.hideCursor = entry.hideCursor;
  found.showCursor = entry.showCursor;
  return found;
}

}  // namespace mirquand
