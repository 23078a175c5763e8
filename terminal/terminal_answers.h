// The terminal's answers to the start-up queries: read byte by byte, also
// in a signal handler, and those that come late read and dropped.
#pragma once

#include <optional>
#include <string_view>

namespace mirquand {

// The answers collected after "ESC[6n ESC[14t ESC[16t ESC[?2;4;0S ESC[c":
// the cursor position report "ESC[row;columnR", the text area's pixel size
// "ESC[4;height;widtht", the cell's "ESC[6;height;widtht", the largest
// sixel image "ESC[?2;0;width;heightS" (0: success) and the device
// attributes "ESC[?a;b;...c".
struct TerminalAnswers {
  std::optional<int> cursorRow, cursorColumn;
  std::optional<int> areaWidth, areaHeight;
  std::optional<int> cellWidth, cellHeight;
  std::optional<int> sixelWidth, sixelHeight;
  bool attributesSeen = false;
  bool sixels = false;  // attribute 4 among the device attributes
};

// Reads what the terminal sends, byte by byte. A control sequence begins
// with ESC [ or with the one-byte CSI (9Bh); an ESC or a CSI inside one
// begins the next, as a terminal does with a sequence cut off. Bytes that
// belong to neither answer (keys typed meanwhile) are passed over. Allocates
// nothing, so that a signal handler may use it.
class TerminalAnswerScanner {
 public:
  void Feed(unsigned char byte);
  const TerminalAnswers& Answers() const { return answers_; }
  // Inside a control sequence (or just after its ESC).
  bool Within() const { return state_ != State::Ground; }
  // The sequences seen so far that are answers of the kinds asked for
  // (whether or not their values are usable).
  int Replies() const { return replies_; }

 private:
  void Finish(unsigned char final);
  enum class State : unsigned char { Ground, Escape, Sequence };
  State state_ = State::Ground;
  bool first_ = false;      // no byte of the sequence yet after its start
  bool private_ = false;    // "?" before the parameters
  bool malformed_ = false;  // bytes that neither answer has
  int count_ = 0;
  int values_[16] = {};
  int replies_ = 0;
  TerminalAnswers answers_;
};

// All of bytes through a scanner.
TerminalAnswers ParseTerminalAnswers(std::string_view bytes);

// Answers to the queries that came after the wait for them: read from the
// terminal and dropped, until the attributes answer is in or the deadline
// is reached; keys typed meanwhile go with them. The modes are as before
// afterwards. Nothing from the background, where reading would stop the
// process. Async-signal-safe.
void DrainTerminalAnswers(int fd, double deadline);

}  // namespace mirquand
