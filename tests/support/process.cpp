/*
 * Starts programs with fork and exec under the handles, session and environment that a Launch
 * chooses, and follows them to their end. Start prepares its strings and pipes before the fork, so
 * the child makes only system calls until it becomes the program. RunWatched adds files for
 * uncaptured output, calls Start, drains the pipe if there is one, reaps through AwaitExit and
 * reads the files back; Run is the same without a callback. The waits poll in short steps and
 * report a passed deadline in their result rather than by throwing.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support/test_files.h"

extern char** environ;

namespace mirquand::test {

namespace {

using Clock = std::chrono::steady_clock;

// A run that takes longer than this has hung: it is killed.
constexpr int kRunDeadlineMilliseconds = 600000;

// The program's file: a name without a slash is looked for on the test's
// PATH, as execvp would, but before the fork.
std::string ProgramFile(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  // An empty entry stands for the working folder: PATH ":/bin" and the name "ls" try "./ls", then
  // "/bin/ls".
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string file = (folder.empty() ? "." : folder) + "/" + name;
    struct stat info;
    // Folders pass the X_OK test too, hence the check for a regular file.
    if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0) return file;
  }
  return name;
}

// Opens the file at the handle's number, or leaves the number closed.
void OpenAt(int handle, const char* path, int flags) {
  int opened = open(path, flags, 0600);
  // open takes the lowest free number, so a closed handle may get its file at once; the close
  // below would then shut that very file.
  if (opened >= 0 && opened != handle) {
    dup2(opened, handle);
    close(opened);
  }
}

// The emulator's own line on a signal that dumps core ("qemu: uncaught
// target signal 3 (Quit) - core dumped"), which the program did not write.
std::string WithoutEmulatorNotes(std::string err) {
#ifdef MIRQUAND_EMULATED
  // Each pass removes one note with its newline and searches again; a note without a newline goes
  // to the end of the text.
  for (size_t at; (at = err.find("qemu: uncaught target signal ")) != std::string::npos;) {
    size_t end = err.find('\n', at);
    err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
#endif
  return err;
}

// Makes the pipe hold kPipeFiller bytes ('.') and nothing more; the handle
// stays blocking, as the program is given it.
void FillPipe(int handle) {
  const std::string dots(kPipeFiller, '.');
  int flags = fcntl(handle, F_GETFL);
  // The size is read back because the kernel may round it up. Non-blocking mode lets the extra
  // byte fail with EAGAIN instead of hanging; the old flags must return, since the program shares
  // them through the same open pipe.
  bool filled = flags >= 0 && fcntl(handle, F_SETPIPE_SZ, kPipeFiller) >= 0 &&
                fcntl(handle, F_GETPIPE_SZ) == kPipeFiller && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0 &&
                write(handle, dots.data(), dots.size()) == kPipeFiller && write(handle, ".", 1) < 0 &&
                errno == EAGAIN && fcntl(handle, F_SETFL, flags) == 0;
  if (!filled) throw std::runtime_error("the pipe was not filled");
}

}  // namespace

// The pointers are taken once the strings are in their final place: a short string may keep its
// characters inside the object, so moving it would leave a pointer behind.
ExecList::ExecList(std::vector<std::string> values) : values_(std::move(values)) {
  for (std::string& value : values_) pointers_.push_back(value.data());
  pointers_.push_back(nullptr);
}

std::vector<std::string> TestEnvironment() {
  std::vector<std::string> env;
  for (char** variable = environ; *variable != nullptr; ++variable) env.emplace_back(*variable);
  return env;
}

// Throws when the pipe or the fork fails. Later failures happen in the child and show only as its
// exit code: kNoNamespace, 126 for the folder, 127 for the exec.
Started Start(const Launch& launch) {
  if (launch.argv.empty()) throw std::logic_error("a launch without a program");
  int pipeEnds[2] = {-1, -1};
  bool piped =
      launch.output == Output::Pipe || launch.output == Output::BrokenPipe || launch.output == Output::FullPipe;
  if (piped && pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (launch.output == Output::FullPipe) FillPipe(pipeEnds[1]);
  if (launch.output == Output::BrokenPipe) {
    close(pipeEnds[0]);  // no reader, from the start
    // The caller gets -1 and so has nothing to close.
    pipeEnds[0] = -1;
  }
  // Everything the child needs, made before the fork.
  const std::string program = ProgramFile(launch.argv[0]);
  ExecList argv(launch.argv), env(launch.env);
  const std::string outputPath = launch.outputPath.empty() ? "/dev/null" : launch.outputPath;
  const std::string errorPath = launch.errorPath.empty() ? "/dev/null" : launch.errorPath;

  Started started;
  started.pid = fork();
  if (started.pid < 0) throw std::runtime_error("fork failed");
  if (started.pid == 0) {
    if (launch.session == Session::OwnGroup) setpgid(0, 0);
    if (launch.session == Session::Own) setsid();
    // An ignored signal stays ignored across an exec, where a handler would be reset.
    if (launch.ignoreHangUp) signal(SIGHUP, SIG_IGN);
    OpenAt(0, "/dev/null", O_RDONLY);
    switch (launch.output) {
      case Output::File: OpenAt(1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC); break;
      case Output::Closed: close(1); break;
      case Output::Full: OpenAt(1, "/dev/full", O_WRONLY); break;
      case Output::Pipe:
      case Output::FullPipe:
      case Output::BrokenPipe: dup2(pipeEnds[1], 1); break;
    }
    OpenAt(2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    // This also drops the child's copies of the pipe ends; a reading end kept here would hide from
    // the program that the test had closed its own.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // The mounts are made private first, or the empty /proc would spread to the namespace the test
    // runs in.
    if (launch.emptyProc &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0))
      _exit(kNoNamespace);
    // Coming after the opens, this leaves relative output paths to the test's folder, while a
    // relative program path is resolved from the new one.
    if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(126);
    if (launch.byHandle) {
      int handle = open(program.c_str(), O_RDONLY | O_CLOEXEC);
      fexecve(handle, argv.Data(), env.Data());
    } else {
      execve(program.c_str(), argv.Data(), env.Data());
    }
    // Reached only when the exec fails; _exit skips the exit handlers and buffered output copied
    // from the test.
    _exit(127);
  }
  // With this copy left open, the reader would not see the end of the output.
  if (piped) close(pipeEnds[1]);
  started.output = pipeEnds[0];
  return started;
}

// Checks at least once, even with no time given. -1 also covers a waitpid failure, such as a
// process already reaped; after a timeout the process is still the caller's to kill and reap.
int AwaitExit(pid_t pid, int milliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

Outcome Run(const Launch& launch) { return RunWatched(launch, nullptr, nullptr); }

Outcome RunWatched(const Launch& launch, void (*onOutput)(pid_t, const std::string&, void*), void* context) {
  TempFolder folder("run");
  Launch captured = launch;
  // Only the copy gets these paths; the original's empty ones later tell which files to read back.
  if (captured.outputPath.empty()) captured.outputPath = folder.Path() + "/out";
  if (captured.errorPath.empty()) captured.errorPath = folder.Path() + "/err";
  // One deadline covers both reading and waiting for the exit.
  auto deadline = Clock::now() + std::chrono::milliseconds(kRunDeadlineMilliseconds);
  Started started = Start(captured);

  Outcome outcome;
  if (started.output >= 0) {
    char buffer[4096];
    while (Clock::now() < deadline) {
      pollfd watch{started.output, POLLIN, 0};
      if (poll(&watch, 1, 10) > 0) {
        ssize_t got = read(started.output, buffer, sizeof buffer);
        if (got <= 0) break;
        outcome.out.append(buffer, static_cast<size_t>(got));
      }
      // Called on every turn, about each 10 ms even without new output, with all the text so far.
      if (onOutput != nullptr) onOutput(started.pid, outcome.out, context);
    }
    close(started.output);
  }
  // Past the deadline the rest is negative; as 0 it still gives AwaitExit one look.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  outcome.status = AwaitExit(started.pid, static_cast<int>(std::max<long long>(left, 0)));
  if (outcome.status == -1) {
    kill(started.pid, SIGKILL);
    waitpid(started.pid, nullptr, 0);
  }
  if (launch.output == Output::File && launch.outputPath.empty()) outcome.out = ReadFile(captured.outputPath);
  if (launch.errorPath.empty()) outcome.err = WithoutEmulatorNotes(ReadFile(captured.errorPath));
  return outcome;
}

// Keeps all it has read, so text split between reads is found. What follows the text in the last
// read is lost to later readers.
bool AwaitText(int handle, const std::string& text, int milliseconds) {
  std::string seen;
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (seen.find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    pollfd watch{handle, POLLIN, 0};
    if (poll(&watch, 1, 10) <= 0) continue;
    char buffer[256];
    ssize_t got = read(handle, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

bool SignalIsTaken(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  unsigned long long ignored = 0, caught = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
    if (line.rfind("SigCgt:", 0) == 0) caught = std::stoull(line.substr(7), nullptr, 16);
  }
  // Bit 0 stands for signal 1: SIGTERM, 15, caught gives 0x4000, and shifting by 14 leaves 1. With
  // no such process both masks stay 0.
  return ((ignored | caught) >> (signal - 1)) & 1;
}

bool AwaitBlockedCall(pid_t pid, int handle, size_t length, int milliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  auto hex = [](unsigned long long value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
  };
  // Written as the kernel writes them: handle 1 and length 65536 become "0x1" and "0x10000".
  const std::string handleText = hex(static_cast<unsigned long long>(handle)), lengthText = hex(length);
  for (;;) {
    // "NUMBER ARG1 ARG2 ARG3 ..." while blocked, "running" while not,
    // nothing once it has ended.
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, first, second, third;
    if (!(file >> number)) return false;
    if (file >> first >> second >> third && first == handleText && third == lengthText) return true;
    // WNOWAIT only looks, leaving the ended process for AwaitExit to reap.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace mirquand::test
