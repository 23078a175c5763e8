// Runs a built program as a process, with the standard handles and the
// environment a test chooses; or on a pseudo-terminal (the terminal harness).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/pseudo_terminal.h"

namespace mirquand::test {

enum class Output { File, Closed, Full, BrokenPipe, Pipe };

struct Launch {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // the whole environment, in order
  Output output = Output::File;
  bool ignoreHangUp = false;  // start with SIGHUP ignored, as nohup does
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

// The terminal of a run on a pseudo-terminal: 80 x 25 cells, line editing
// and the signal keys, the bytes passed through as they are; echo as chosen.
TerminalOptions BareTerminal(bool echo);

// The launch as a run on a pseudo-terminal, standard error to the file
// given (/dev/null: dropped).
TerminalLaunch OnTerminal(const Launch& launch, const std::string& errorPath = "/dev/null");

}  // namespace mirquand::test
