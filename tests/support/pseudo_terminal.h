// A pseudo-terminal held at both ends, for the tests: a device of the test's
// own writes to its far end, or a program runs on it as its controlling
// terminal. Everything written there is read all the time and kept whole;
// the queries it finds are answered as the test chose; keys, signals and a
// hang-up come at moments the test chooses; every wait ends on the state it
// waits for or at its deadline.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace mirquand::test {

// How long a wait for something that must happen may last before the test
// calls it a hang: long enough for a loaded two-core machine, a sanitizer
// build and an emulator, never a measure of speed.
constexpr int kPatienceMilliseconds = 120000;

// Waits until the condition holds, looking again every few milliseconds;
// false when the time runs out first.
bool AwaitCondition(const std::function<bool()>& condition, int milliseconds);

// The one-letter state of a process (R, S, T...), ' ' when it is gone.
char ProcessState(pid_t pid);

// The modes that the terminal starts with.
enum class TerminalModes {
  Kernel,  // as a new pseudo-terminal has them: line editing, echo, a line end written as CR LF
  Shell,   // as a shell leaves them: line editing, the signal and job-control keys, CR typed read as LF,
           // the output passed through as written
  Bare,    // line editing and the signal keys alone, the input and the output passed through as they are
};

// The answers to the queries found in the terminal's output, each sent as
// soon as its query has come whole; an empty answer is silence.
struct QueryAnswers {
  std::string cursor;      // ESC[6n, the cursor's position
  std::string attributes;  // ESC[c, the device's attributes
  std::string area;        // ESC[14t, the text area's size in pixels
  std::string cell;        // ESC[16t, a cell's size in pixels
  std::string sixelLimit;  // ESC[?2;4;0S, the largest sixel image
};
// An xterm's answers to the cursor and attributes queries (the top left
// corner, a VT220 with colours); the sizes in pixels are not answered.
QueryAnswers XtermAnswers();

struct TerminalOptions {
  unsigned short columns = 80, rows = 24, pixelWidth = 0, pixelHeight = 0;
  TerminalModes modes = TerminalModes::Kernel;
  bool echo = true;          // echo of typed keys (Shell and Bare)
  bool flowControl = false;  // IXON: Ctrl-S pauses the output, Ctrl-Q resumes it
  QueryAnswers answers;      // none by default
  // A terminal emulated by the test in place of the answers: it is fed each
  // piece of the output as it is read, and what it returns is typed back.
  std::function<std::string(std::string_view)> emulator;
};

// A terminal of the size given in cells and pixels, in the kernel's modes,
// that answers no query.
TerminalOptions SizedTerminal(int columns, int rows, int pixelWidth = 0, int pixelHeight = 0);

// A program to start on the terminal.
struct TerminalLaunch {
  std::vector<std::string> argv;    // a wrapper (prlimit, setpriv) first, if any
  std::vector<std::string> env;     // the whole environment, in order
  std::string directory;            // the working directory; empty: the test's own
  std::string errorPath;            // a file for standard error; empty: the terminal
  std::vector<int> ignoredSignals;  // ignored when the program starts, as nohup does
  // Keys in the terminal's input before the program starts: the start waits
  // until the terminal has taken them in (their echo, one byte a key, is
  // then dropped from the output).
  std::string typedAhead;
  bool nonBlocking = false;  // the terminal's handle left non-blocking, as another program may leave it
};

// The program with its arguments and its whole environment, the rest as by default.
TerminalLaunch LaunchOf(std::vector<std::string> argv, std::vector<std::string> env);

class PseudoTerminal {
 public:
  explicit PseudoTerminal(const TerminalOptions& options = {});
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The terminal's own side, for a device in the test's process; the same
  // open file that a program started on the terminal gets.
  int DeviceHandle() const { return device_; }

  // Starts the program in a session of its own with the terminal as its
  // controlling terminal, standard input and output; every other handle of
  // the test's closed, the signals at their defaults, no core file.
  void Start(const TerminalLaunch& launch);
  pid_t Pid() const { return pid_; }
  void Signal(int signal);
  // The signal to the program's main thread alone, as a fault there would raise it.
  void SignalMainThread(int signal);

  void SetAnswers(const QueryAnswers& answers);
  // The answers to the cursor and attributes queries, typed at a moment the
  // test chooses (a terminal that answers late).
  void Answer(const QueryAnswers& answers = XtermAnswers());
  // The queries as they came, one letter each: 'n' cursor, 'c' attributes,
  // 'a' text area, 'l' cell, 'g' sixel limit; and their number.
  std::string QueryOrder();
  size_t QueriesSeen();

  void Resize(unsigned short columns, unsigned short rows, unsigned short pixelWidth, unsigned short pixelHeight);
  // Bytes as the terminal's keyboard sends them.
  void Type(std::string_view keys);
  // Keys that end a line (CR), for a reader that is not reading yet: returns
  // once the line is there to be read.
  void TypeLine(std::string_view keys);
  // Closes the test's end: the program's terminal hangs up. Nothing more is read.
  void HangUp();

  // Waits until the output holds text.
  bool AwaitOutput(std::string_view text, int milliseconds);
  // Waits until the device-attributes query, the last of the start-up's, has come.
  bool AwaitQueries(int milliseconds);
  // Waits until the terminal reads keys one by one (line editing off): a key
  // typed from then on is the one read. False when the program ends first.
  bool AwaitKeyRead(int milliseconds);
  // Waits until the program waits for a key with no end of its own: single
  // bytes with no time limit (VMIN 1, VTIME 0) and the program asleep.
  bool AwaitKeyWait(int milliseconds);
  // Waits until the terminal takes no output (paused by Ctrl-S).
  bool AwaitOutputPaused(int milliseconds);
  // Waits until the program is stopped (job control), without reaping it.
  bool AwaitStopped(int milliseconds);

  bool Running();
  // The wait status once the program has ended; -1 while it still runs at the deadline.
  int Wait(int milliseconds);
  // Waits for the end (the wait status, or -1 when the program hung and was
  // killed); everything it wrote is in the output then.
  int Finish(int milliseconds);

  // Everything written to the terminal so far, the bytes on their way
  // through it included.
  std::string Output();
  void ClearOutput();
  // The terminal's modes now, and as they were when it was made.
  termios Modes() const;
  const termios& InitialModes() const { return initial_; }
  // What the next program to read the terminal would get.
  std::string QueuedInput();
  // What the program wrote to standard error, when that was a file.
  std::string ErrorText() const;

 private:
  void Read();
  void Take(std::string_view piece);
  std::string AnswerQueries(size_t complete);
  bool Settle();
  void StopReading();
  void Restart();
  void Reaped(int status);

  TerminalOptions options_;
  int master_ = -1, device_ = -1, own_ = -1;  // own_: the test's own open file of the far end
  int wake_[2] = {-1, -1};
  termios initial_{};
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string errorPath_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::string output_;
  size_t scanned_ = 0;  // output_ has been searched for queries up to here
  size_t pending_ = 0;  // output_'s last bytes, which may be a sync's marker cut off
  std::string queryOrder_;
  unsigned syncsSent_ = 0, syncsSeen_ = 0;
  bool closed_ = false;
  std::thread reader_;
};

// The terminal of a run on a pseudo-terminal: 80 x 25 cells, line editing
// and the signal keys, the bytes passed through as they are; echo as chosen.
TerminalOptions BareTerminal(bool echo);

// The launch (its program, environment, folder and ignored hang-up) as a
// run on a pseudo-terminal, standard error to the file given (/dev/null:
// dropped).
TerminalLaunch OnTerminal(const Launch& launch, const std::string& errorPath = "/dev/null");

// A program's whole run on a terminal of its own: all it wrote, and how it
// ended.
struct TerminalOutcome {
  std::string output;
  int status = -1;        // as from waitpid
  bool timedOut = false;  // it hung and was killed (status -1)
};
TerminalOutcome RunOnTerminal(const TerminalOptions& options, const TerminalLaunch& launch, int milliseconds);

// Where the terminal's screen stands after the bytes: the alternate screen
// on or off, the cursor shown or hidden (by the sequences that the terminal
// entries used in the tests send).
struct ScreenState {
  bool alternate = false;
  bool cursorHidden = false;
};
ScreenState ScreenAfter(std::string_view bytes);

// The modes that matter to a shell after the program: echo, line editing,
// signals from keys, flow control and the read timing.
bool SameModes(const termios& a, const termios& b);
std::string DescribeModes(const termios& modes);

}  // namespace mirquand::test
