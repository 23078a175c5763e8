// Programs that the tests start without a terminal: the standard handles,
// the environment, the working folder and the session that the test
// chooses; a run to its end, or a process left running for the test to
// drive. Every wait ends on the process's own state or at its deadline.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mirquand::test {

// A list of strings as execve takes it: a pointer to each, then a null. It
// holds copies of its own; made before a fork, as the child of a process
// with threads may not allocate.
class ExecList {
 public:
  explicit ExecList(std::vector<std::string> values);
  ExecList(const ExecList&) = delete;
  ExecList& operator=(const ExecList&) = delete;
  char* const* Data() const { return pointers_.data(); }

 private:
  std::vector<std::string> values_;
  std::vector<char*> pointers_;
};

// Where standard output goes: a file, nowhere (closed), a full device, a
// pipe that nobody reads (closed at its reading end), a pipe the test reads,
// or one the test reads that holds kPipeFiller bytes ('.') when the program
// starts, all it takes: the program's first write waits until the test reads.
enum class Output { File, Closed, Full, BrokenPipe, Pipe, FullPipe };
constexpr int kPipeFiller = 1 << 16;

// The process's place among the test's: in the test's own process group,
// in one of its own (job control can stop it), or in a session of its own
// (no controlling terminal).
enum class Session { Inherited, OwnGroup, Own };

// The child could not make a mount namespace of its own (Launch::emptyProc).
constexpr int kNoNamespace = 125;

struct Launch {
  std::vector<std::string> argv;  // the program first: a path, or a name looked for on PATH
  std::vector<std::string> env;   // the whole environment, in order
  Output output = Output::File;
  // The files that standard output (Output::File) and standard error go
  // to; empty: files of Run's own, whose text it returns.
  std::string outputPath, errorPath;
  std::string directory;  // the working folder; empty: the test's own
  Session session = Session::Inherited;
  bool ignoreHangUp = false;  // started with SIGHUP ignored, as nohup does
  bool emptyProc = false;     // in a mount namespace of its own with an empty /proc
  bool byHandle = false;      // argv[0] started through an open handle: no path leads to it
};

// The test's own environment, in order, as a launch takes it.
std::vector<std::string> TestEnvironment();

// The program's handles: standard input /dev/null, the others as the launch
// says; every other handle of the test's closed.
struct Started {
  pid_t pid = -1;   // -1: it could not be started
  int output = -1;  // Output::Pipe, FullPipe: the reading end, the caller's to close
};
Started Start(const Launch& launch);

// The wait status once the process has ended (it is reaped then), -1 while
// it still runs at the end of the time given.
int AwaitExit(pid_t pid, int milliseconds);

struct Outcome {
  std::string out;  // what standard output received (a file of Run's own, or Pipe)
  std::string err;  // what standard error received (a file of Run's own)
  int status = 0;   // as waitpid gives it; -1 when it hung and was killed
};

// Runs the program to its end.
Outcome Run(const Launch& launch);

// The same with standard output a pipe: calls onOutput with each piece read
// and the process id while the program runs.
Outcome RunWatched(const Launch& launch, void (*onOutput)(pid_t pid, const std::string& sofar, void* context),
                   void* context);

bool ExitedWith(int status, int code);

// Reads from a handle until it holds text, for at most the time given.
bool AwaitText(int handle, const std::string& text, int milliseconds);

// Whether the process catches or ignores the signal now (not the default).
bool SignalIsTaken(pid_t pid, int signal);

// Waits until the process is blocked in a system call whose first argument
// is the handle and whose third is the length (a write of that many bytes
// to it, when the call is a write), as /proc/PID/syscall shows it: true
// then; false once it has ended or at the end of the time given. The call's
// number is not compared: under a user-mode emulator it is the host's.
bool AwaitBlockedCall(pid_t pid, int handle, size_t length, int milliseconds);

}  // namespace mirquand::test
