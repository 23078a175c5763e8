/*
 * Starts a program in a forked child, with its standard streams redirected, and collects its wait
 * status and output. Run goes through RunWatched, which sees the child through to its end; Spawn
 * instead returns at once, leaving the caller to watch the child with AwaitText, StopWhileRunning
 * or SignalIsTaken and to reap it. Both fork paths end in Exec. BareTerminal and OnTerminal
 * prepare the settings for a run on a terminal.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/test_files.h"

namespace mirquand::test {

namespace {

// A run that takes longer than this has hung: it is killed.
constexpr int kDeadlineSeconds = 600;

// The array execve wants, ended by a null pointer. It borrows the characters of the strings passed
// in, so these must outlive it and stay unchanged.
struct Strings {
  std::vector<char*> pointers;
  explicit Strings(const std::vector<std::string>& values) {
    for (const std::string& value : values) pointers.push_back(const_cast<char*>(value.c_str()));
    pointers.push_back(nullptr);
  }
};

// Runs in the child only. An ignored signal stays ignored across execve, so the program starts
// with SIGHUP ignored. If execve fails, _exit ends the child with 127 without flushing stdio
// buffers copied from the parent.
[[noreturn]] void Exec(const Launch& launch) {
  if (launch.ignoreHangUp) signal(SIGHUP, SIG_IGN);
  Strings argv(launch.argv), env(launch.env);
  execve(argv.pointers[0], argv.pointers.data(), env.pointers.data());
  _exit(127);
}

// The emulator's own line on a signal that dumps core ("qemu: uncaught
// target signal 3 (Quit) - core dumped"), which the program did not write.
std::string WithoutEmulatorNotes(std::string err) {
#ifdef MIRQUAND_EMULATED
  for (size_t at; (at = err.find("qemu: uncaught target signal ")) != std::string::npos;) {
    size_t end = err.find('\n', at);
    err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
#endif
  return err;
}

// Polls, since waitpid has no timeout. A child past the deadline is killed and then reaped, so
// that no zombie is left. The -1 for that, or for a failed wait, matches no exit code in
// ExitedWith.
int WaitWithDeadline(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (true) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// The caller owns the read end left in *output. Standard error is discarded.
pid_t Spawn(const Launch& launch, int* output) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(ends[1], 1);
    dup2(null, 2);
    // Drops the child's copy of the read end too; with it open, the child would count as a reader
    // of its own pipe and get no SIGPIPE after the caller closes its end.
    for (int fd = 3; fd < 64; ++fd) close(fd);
    Exec(launch);
  }
  close(ends[1]);
  *output = ends[0];
  return pid;
}

// Text split between two reads is still found, as the search covers all that was read. What
// follows the match in the last read is consumed and lost to later calls.
bool AwaitText(int handle, const std::string& text, int milliseconds) {
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd watch{handle, POLLIN, 0};
    if (poll(&watch, 1, 10) <= 0) continue;
    char buffer[256];
    ssize_t got = read(handle, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// WNOWAIT leaves the child's state to be collected by a later wait. False also means that the
// child ended before it could stop.
bool StopWhileRunning(pid_t pid) {
  if (kill(pid, SIGSTOP) != 0) return false;
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  return info.si_code == CLD_STOPPED;
}

bool SignalIsTaken(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  unsigned long long ignored = 0, caught = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
    if (line.rfind("SigCgt:", 0) == 0) caught = std::stoull(line.substr(7), nullptr, 16);
  }
  // Signal n is bit n - 1 of the masks: SIGTERM, 15, is 0x4000. Without a status file both masks
  // stay 0 and the answer is false.
  return ((ignored | caught) >> (signal - 1)) & 1;
}

Outcome Run(const Launch& launch) { return RunWatched(launch, nullptr, nullptr); }

// The callback runs only for Output::Pipe, after each poll of at most 10 ms, with all output so
// far, even if nothing new came.
Outcome RunWatched(const Launch& launch, void (*onOutput)(pid_t, const std::string&, void*), void* context) {
  std::string dir = test::MakeTempDir("frame");
  std::string outPath = dir + "/out", errPath = dir + "/err";
  int pipeEnds[2] = {-1, -1};
  bool piped = launch.output == Output::Pipe || launch.output == Output::BrokenPipe;
  if (piped && pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  if (launch.output == Output::BrokenPipe) {
    close(pipeEnds[0]);  // no reader, from the start
    pipeEnds[0] = -1;
  }

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    switch (launch.output) {
      case Output::File: dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1); break;
      case Output::Closed: close(1); break;
      case Output::Full: dup2(open("/dev/full", O_WRONLY), 1); break;
      case Output::Pipe:
      case Output::BrokenPipe: dup2(pipeEnds[1], 1); break;
    }
    for (int fd = 3; fd < 64; ++fd) close(fd);
    Exec(launch);
  }

  Outcome outcome;
  if (launch.output == Output::Pipe) {
    // While the parent held this end, read would never report the end of the output.
    close(pipeEnds[1]);
    char buffer[4096];
    while (true) {
      pollfd watch{pipeEnds[0], POLLIN, 0};
      int ready = poll(&watch, 1, 10);
      if (ready > 0) {
        ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        outcome.out.append(buffer, static_cast<size_t>(got));
      }
      if (onOutput != nullptr) onOutput(pid, outcome.out, context);
      // The same deadline has then passed for WaitWithDeadline, which kills the child if it still
      // runs.
      if (std::chrono::steady_clock::now() > deadline) break;
    }
    close(pipeEnds[0]);
  } else if (launch.output == Output::BrokenPipe) {
    close(pipeEnds[1]);
  }
  outcome.status = WaitWithDeadline(pid, deadline);
  // Read only after the child has ended, so the file is complete.
  if (launch.output == Output::File) outcome.out = test::ReadFile(outPath);
  outcome.err = WithoutEmulatorNotes(test::ReadFile(errPath));
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  rmdir(dir.c_str());
  return outcome;
}

TerminalOptions BareTerminal(bool echo) {
  TerminalOptions options;
  options.rows = 25;
  options.modes = TerminalModes::Bare;
  options.echo = echo;
  return options;
}

TerminalLaunch OnTerminal(const Launch& launch, const std::string& errorPath) {
  TerminalLaunch onTerminal;
  onTerminal.argv = launch.argv;
  onTerminal.env = launch.env;
  onTerminal.errorPath = errorPath;
  if (launch.ignoreHangUp) onTerminal.ignoredSignals = {SIGHUP};
  return onTerminal;
}

}  // namespace mirquand::test
