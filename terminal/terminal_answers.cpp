/*
 * Turns a terminal's reply bytes into structured answers, and can read late replies off the
 * terminal so that they are not left as input. Feed is a small state machine that gathers the
 * numbers of one control sequence and hands them to Finish at its final byte. Finish stores them
 * only if shape and values fit. Parsing a string and draining a descriptor both run the same
 * scanner; draining stops at the attributes answer, the last one asked for.
 */
#include "terminal/terminal_answers.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "system/signal_safe.h"

namespace mirquand {

void TerminalAnswerScanner::Feed(unsigned char byte) {
  if (byte == 0x1b) {
    state_ = State::Escape;
    return;
  }
  if (byte == 0x9b || (state_ == State::Escape && byte == '[')) {
    state_ = State::Sequence;
    private_ = malformed_ = false;
    first_ = true;
    // A sequence without digits still has one parameter, of value 0.
    count_ = 1;
    values_[0] = 0;
    return;
  }
  if (state_ != State::Sequence || byte == 0x18 || byte == 0x1a) {  // CAN and SUB cancel a sequence
    state_ = State::Ground;
    return;
  }
  if (byte < 0x20) return;  // a control inside a sequence is done on its own
  // Taken before it is cleared, so that "?" counts as the private marker only directly after the
  // start; later it makes the sequence malformed.
  bool first = first_;
  first_ = false;
  if (byte == '?' && first) {
    private_ = true;
  } else if (byte >= '0' && byte <= '9') {
    // Parameters past the sixteenth are counted but not stored. The cap keeps long digit runs from
    // overflowing: 100000 followed by 9 gives 1000009, then 100000 again.
    if (count_ <= static_cast<int>(std::size(values_)))
      values_[count_ - 1] = std::min(values_[count_ - 1] * 10 + (byte - '0'), 100000);
  } else if (byte == ';') {
    if (++count_ <= static_cast<int>(std::size(values_))) values_[count_ - 1] = 0;
  } else if (byte >= 0x40 && byte <= 0x7e) {
    Finish(byte);
    state_ = State::Ground;
  } else if (byte >= 0x20 && byte <= 0x3f) {
    malformed_ = true;  // intermediates and markers that neither answer has
  } else {
    state_ = State::Ground;
  }
}

void TerminalAnswerScanner::Finish(unsigned char final) {
  if (malformed_) return;
  if ((!private_ && (final == 't' || final == 'R')) || (private_ && (final == 'S' || final == 'c'))) ++replies_;
  if (!private_ && final == 't') {
    // A window report: 4 the text area, 6 a cell, each height then width.
    if (count_ == 3 && values_[1] > 0 && values_[2] > 0) {
      if (values_[0] == 4) answers_.areaHeight = values_[1], answers_.areaWidth = values_[2];
      if (values_[0] == 6) answers_.cellHeight = values_[1], answers_.cellWidth = values_[2];
    }
  } else if (!private_ && final == 'R') {
    if (count_ == 2 && values_[0] >= 1 && values_[1] >= 1) {
      answers_.cursorRow = values_[0];
      answers_.cursorColumn = values_[1];
    }
  } else if (private_ && final == 'S') {
    // Graphics attributes: item 2 (the sixel geometry), status 0 (success).
    if (count_ == 4 && values_[0] == 2 && values_[1] == 0 && values_[2] > 0 && values_[3] > 0)
      answers_.sixelWidth = values_[2], answers_.sixelHeight = values_[3];
  } else if (private_ && final == 'c') {
    answers_.attributesSeen = true;
    // count_ can exceed the array. The first value is skipped: in "ESC[?62;4c" only the 4 is
    // tested.
    int kept = std::min(count_, static_cast<int>(std::size(values_)));
    for (int k = 1; k < kept; ++k) answers_.sixels = answers_.sixels || values_[k] == 4;
  }
}

TerminalAnswers ParseTerminalAnswers(std::string_view bytes) {
  TerminalAnswerScanner scanner;
  for (char c : bytes) scanner.Feed(static_cast<unsigned char>(c));
  return scanner.Answers();
}

void DrainTerminalAnswers(int fd, double deadline) {
  termios now;
  if (tcgetpgrp(fd) != getpgrp() || tcgetattr(fd, &now) != 0) return;
  termios raw = now;
  // The answers end in no newline, so line editing would hold them back from read.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return;
  TerminalAnswerScanner scanner;
  for (double left; !scanner.Answers().attributesSeen && (left = deadline - SignalSafeNow()) > 0;) {
    struct pollfd ready {
      fd, POLLIN, 0
    };
    // Rounded up, so that the last fraction of a millisecond does not become a zero timeout and a
    // busy loop.
    int n = poll(&ready, 1, static_cast<int>(left * 1000) + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !(ready.revents & POLLIN)) break;
    char buffer[64];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) scanner.Feed(static_cast<unsigned char>(buffer[i]));
  }
  tcsetattr(fd, TCSANOW, &now);
}

}  // namespace mirquand
