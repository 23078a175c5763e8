// Runs a built program as a process, with the standard handles and the
// environment a test chooses, or on a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mirquand::test {

// How long a wait for something that must happen may last before the test
// calls it a hang: long enough for a loaded two-core machine and a
// sanitizer build, never a measure of speed.
constexpr int kPatienceMilliseconds = 120000;

enum class Output { File, Closed, Full, BrokenPipe, Pipe };

struct Launch {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // the whole environment, in order
  Output output = Output::File;
  bool ignoreHangUp = false;  // start with SIGHUP ignored, as nohup does
  // On a pseudo-terminal: its size in cells and pixels, and a file for
  // standard error (empty: /dev/null).
  unsigned short columns = 80, rows = 25, pixelWidth = 0, pixelHeight = 0;
  std::string errorPath;
};

struct Outcome {
  std::string out;  // what standard output received (File and Pipe)
  std::string err;
  int status = 0;  // as waitpid gives it
};

// Runs the program to its end with standard input from /dev/null.
Outcome Run(const Launch& launch);

// The same with standard output a pipe: calls onOutput with each piece read
// and the process id while the program runs.
Outcome RunWatched(const Launch& launch, void (*onOutput)(pid_t pid, const std::string& sofar, void* context),
                   void* context);

bool ExitedWith(int status, int code);

// Starts the program in a process group of its own (so that job control can
// stop it) with standard input /dev/null and standard output a pipe, whose
// reading end *output receives; the caller waits.
pid_t Spawn(const Launch& launch, int* output);

// Reads from a handle until it holds text, for at most the time given.
bool AwaitText(int handle, const std::string& text, int milliseconds);

// Stops a running child with SIGSTOP and tells whether it was still running
// (true: it is stopped now, still to be reaped) or had already ended (false:
// nothing to continue; the child is not reaped either).
bool StopWhileRunning(pid_t pid);

// Whether the process catches or ignores the signal now (not the default).
bool SignalIsTaken(pid_t pid, int signal);

// A program on a pseudo-terminal that is both its standard input and output
// (standard error goes to the launch's error file or /dev/null). The terminal
// passes bytes through as they are on output; echo and line editing are on
// when echo is set. Keys typed ahead are in the terminal's input before the
// program starts.
class PtySession {
 public:
  PtySession(const Launch& launch, bool echo, const std::string& typedAhead = "");
  ~PtySession();

  // Reads until the output holds text or the time runs out.
  bool ReadUntil(const std::string& text, int milliseconds);
  // Reads until the program has turned the terminal's line editing off to
  // read a single key (a key typed from then on is the one it reads), or
  // the time runs out.
  bool AwaitKeyRead(int milliseconds);
  // Reads until the program waits for a key with no end of its own: the
  // terminal reads a single byte with no time limit (VMIN 1, VTIME 0) and
  // the program is asleep. False when it ends first or the time runs out.
  bool AwaitKeyWait(int milliseconds);
  void Type(char key);
  // Closes the terminal's master side: the program's terminal hangs up.
  void HangUp();
  bool Running();
  // Waits for the exit and reads the output to its end; -1 on timeout.
  int Finish(int milliseconds);
  const std::string& output() const { return output_; }

 private:
  void ReadFor(int milliseconds);
  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string output_;
};

}  // namespace mirquand::test
