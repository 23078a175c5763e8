// Terminals that a test drives from outside while the real program runs on
// them: a pseudo-terminal held at both ends (ControlledTerminal), and an
// interactive shell in a tmux pane of its own (TmuxShell).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace mirquand::test {

struct TerminalLaunch {
  std::vector<std::string> argv;  // a wrapper (prlimit, setpriv) first, if any
  std::vector<std::string> env;   // the whole environment
  std::string directory;          // the working directory; standard error goes to directory/../err
  unsigned short columns = 80, rows = 24, pixelWidth = 0, pixelHeight = 0;
  bool flowControl = false;         // IXON: Ctrl-S pauses the output, Ctrl-Q resumes it
  std::vector<int> ignoredSignals;  // ignored when the program starts, as nohup does
  std::string typedAhead;           // keys in the terminal's input before the program starts
  bool nonBlocking = false;         // the terminal's handle left non-blocking, as another program may leave it
  // The answers to the cursor-position and device-attributes queries, sent
  // as soon as the last query (device attributes) is seen; withheld when
  // answerQueries is false. The cell-size queries get no answer.
  bool answerQueries = true;
  std::string cursorAnswer = "\x1b[1;1R";
  std::string attributesAnswer = "\x1b[?62;22c";
};

// The program on a pseudo-terminal that is its controlling terminal and its
// standard input and output. Everything it writes is read all the time; the
// test keeps a handle of its own on the terminal, so that the modes and the
// input still queued can be read after the program has ended.
class ControlledTerminal {
 public:
  explicit ControlledTerminal(const TerminalLaunch& launch);
  ~ControlledTerminal();
  ControlledTerminal(const ControlledTerminal&) = delete;
  ControlledTerminal& operator=(const ControlledTerminal&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits until the output holds text; false when the time runs out first.
  bool AwaitOutput(std::string_view text, int milliseconds);
  bool AwaitQueries(int milliseconds);
  // Waits until the program reads keys one by one (canonical mode off).
  bool AwaitKeyRead(int milliseconds);
  // True once the terminal takes no output (paused by Ctrl-S).
  bool AwaitOutputPaused(int milliseconds);
  // Waits until the program is stopped (job control), without reaping it.
  bool AwaitStopped(int milliseconds);
  // Bytes as the terminal's keyboard sends them.
  void Type(std::string_view keys);
  // The answers to the queries, at a moment the test chooses.
  void Answer();
  void Signal(int signal);
  // The signal to the program's main thread alone, as a fault there would raise it.
  void SignalMainThread(int signal);

  // Waits for the end (the wait status, or -1 when the program hung and was
  // killed), then reads everything that it wrote.
  int Finish(int milliseconds);
  std::string Output();
  // The terminal's modes now, and as they were before the program started.
  termios Modes() const;
  const termios& InitialModes() const { return initial_; }
  // What the next program to read the terminal would get.
  std::string QueuedInput();
  std::string ErrorText() const;

 private:
  void Read();
  void Restart();
  bool Await(const std::function<bool()>& condition, int milliseconds);

  TerminalLaunch launch_;
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  termios initial_{};
  std::string errorPath_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::string output_;
  size_t answeredUpTo_ = 0;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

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

// An interactive bash in an 80-column tmux pane of a server of its own
// (a private socket), started with no settings of the user's.
class TmuxShell {
 public:
  TmuxShell(int columns, int rows, const std::string& term);
  ~TmuxShell();
  static bool Available();

  // Types a command line and Enter.
  void Run(const std::string& command);
  void Keys(const std::string& tmuxKeys);  // as send-keys names them (C-z, Enter)
  std::string Format(const std::string& format);
  bool AwaitFormat(const std::string& format, const std::string& value, int milliseconds);
  std::vector<std::string> Rows();
  bool AwaitRow(const std::string& text, int milliseconds);  // a row that begins with text
  // The shell's child process (the program or its wrapper), 0 for none.
  pid_t Child();
  // The terminal's modes by stty -g, as the shell would find them.
  std::string Modes();
  // The one-letter state of a process (R, S, T...), ' ' when it is gone.
  static char ProcessState(pid_t pid);

 private:
  std::string Tmux(const std::string& arguments);
  std::string socket_;
  int rows_;
};

}  // namespace mirquand::test
