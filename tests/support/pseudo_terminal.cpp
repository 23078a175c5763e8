/*
 * Runs one program on a pseudo-terminal and plays the terminal's part towards it. A reader thread
 * takes bytes from the master end and passes them to Take, which stores them, removes the test's
 * sync markers and answers queries. Settle writes a numbered marker at the device end and waits
 * until the reader has seen it, so that Output and ClearOutput work on all that was written
 * before. The stored output and its scan positions are shared under lock_, and changed_ wakes the
 * waits on them. Start may be called once per object; Running, Wait and Finish then reap the
 * program, while the other waits poll the kernel's view of the terminal or process.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mirquand::test {

namespace {

using Clock = std::chrono::steady_clock;

// Written through the test's own end and read back at the far end: what was
// written before it has then been read. An application control string that
// no device sends; it is taken out of the output.
constexpr std::string_view kSyncStart = "\x1b_mirquand-test-sync ";
// Sync 7 thus travels as the start, the digit 7 and this terminator.
constexpr std::string_view kSyncEnd = "\x1b\\";
// The device-attributes query, which a start-up sends last of its queries.
constexpr std::string_view kAttributesQuery = "\x1b[c";

// Starts from zeroed settings, so every flag not named here is off. The constructor passes the
// result to openpty except for TerminalModes::Kernel, which keeps the kernel's defaults.
termios ModesOf(const TerminalOptions& options) {
  termios settings{};
  const tcflag_t echo = options.echo ? ECHO : 0;
  const tcflag_t flow = options.flowControl ? IXON : 0;
  settings.c_oflag = 0;  // the bytes as written, no CR added before LF
  settings.c_cflag = CS8 | CREAD | CLOCAL;
  settings.c_cc[VINTR] = 0x03;
  settings.c_cc[VQUIT] = 0x1c;
  settings.c_cc[VERASE] = 0x7f;
  settings.c_cc[VKILL] = 0x15;
  settings.c_cc[VEOF] = 0x04;
  // Without effect while ICANON is on. A program that clears only ICANON gets reads that wait for
  // one byte, the state AwaitKeyWait looks for.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  // Control characters left at 0 are disabled on Linux, so Ctrl-Z suspends a program only in the
  // Shell modes here.
  if (options.modes == TerminalModes::Shell) {
    settings.c_iflag = ICRNL | flow;
    settings.c_lflag = ICANON | ISIG | IEXTEN | echo | ECHOE | ECHOK;
    settings.c_cc[VSTART] = 0x11;
    settings.c_cc[VSTOP] = 0x13;
    settings.c_cc[VSUSP] = 0x1a;
  } else {
    settings.c_iflag = flow;
    settings.c_lflag = ICANON | ISIG | echo;
  }
  // A speed of zero, B0, would mean a hang-up.
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  return settings;
}

}  // namespace

// Tests the condition before looking at the clock, so it runs at least once even with no time
// given. It is called again about every 10 ms and may have side effects, as Running has when it
// reaps.
bool AwaitCondition(const std::function<bool()>& condition, int milliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

char ProcessState(pid_t pid) {
  // The state field follows the command's name in parentheses.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return ' ';
  // Searched from the end, because the name may itself hold a parenthesis. In "7 (sh) S 1" the
  // last one is at 5 and the state at 7. A space is returned when there is no such process.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : ' ';
}

QueryAnswers XtermAnswers() {
  QueryAnswers answers;
  answers.cursor = "\x1b[1;1R";
  answers.attributes = "\x1b[?62;22c";
  return answers;
}

// The kernel keeps these sizes in 16 bits, so values must lie within 0 to 65535.
TerminalOptions SizedTerminal(int columns, int rows, int pixelWidth, int pixelHeight) {
  TerminalOptions options;
  options.columns = static_cast<unsigned short>(columns);
  options.rows = static_cast<unsigned short>(rows);
  options.pixelWidth = static_cast<unsigned short>(pixelWidth);
  options.pixelHeight = static_cast<unsigned short>(pixelHeight);
  return options;
}

TerminalLaunch LaunchOf(std::vector<std::string> argv, std::vector<std::string> env) {
  TerminalLaunch launch;
  launch.argv = std::move(argv);
  launch.env = std::move(env);
  return launch;
}

// Three handles are kept: master_ is the terminal's side, device_ the one the program inherits,
// and own_ the test's separate opening of the device. While the test holds the last two, the
// master does not report an end when the program exits, so the reader goes on.
PseudoTerminal::PseudoTerminal(const TerminalOptions& options) : options_(options) {
  winsize size{options.rows, options.columns, options.pixelWidth, options.pixelHeight};
  termios settings = ModesOf(options);
  char name[256];
  if (openpty(&master_, &device_, name, options.modes == TerminalModes::Kernel ? nullptr : &settings, &size) != 0)
    throw std::runtime_error("openpty failed");
  // Opened by name rather than duplicated, so that O_NONBLOCK applies to the test's handle and not
  // to the program's. O_NOCTTY keeps the device from becoming the test's controlling terminal.
  own_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("cannot open the terminal's far end");
  tcgetattr(own_, &initial_);
  // Started last, since the thread uses master_ and wake_ at once.
  reader_ = std::thread([this] { Read(); });
}

// The order matters: the program is killed first, then the reader joined, and only then are the
// handles closed, so the thread does not poll a number that has been closed or reused. A reaped
// program is left alone, as its process id may belong to another by now.
PseudoTerminal::~PseudoTerminal() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  StopReading();
  for (int fd : {master_, device_, own_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

// The reader polls without a timeout, so a byte in the wake pipe is what ends it. A second call,
// such as the destructor's after HangUp, finds nothing to join.
void PseudoTerminal::StopReading() {
  if (!reader_.joinable()) return;
  char stop = 0;
  (void)!write(wake_[1], &stop, 1);
  reader_.join();
}

void PseudoTerminal::Read() {
  char buffer[65536];
  for (;;) {
    pollfd watch[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(watch, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A requested stop returns without setting closed_; HangUp sets it itself. Only a lost far end
    // or a failed poll goes on to the code below the loop, which wakes the waiting tests.
    if (watch[1].revents != 0) return;
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      Take(std::string_view(buffer, static_cast<size_t>(got)));
      continue;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // no far end any more
  }
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  changed_.notify_all();
}

// Runs on the reader thread. The text is edited under the lock, but the emulator is called and the
// answers are written after it is released, so a waiting test may see a query before its answer
// has been sent.
void PseudoTerminal::Take(std::string_view piece) {
  std::string answers, fresh;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Everything before this point was handled by an earlier call; the pending_ bytes held back
    // then are looked at again together with the new piece.
    size_t fed = output_.size() - pending_;
    output_.append(piece);
    // The markers of the syncs, taken out; one cut off waits for its rest.
    size_t complete = std::string::npos;
    for (size_t at = fed; (at = output_.find(kSyncStart, at)) != std::string::npos;) {
      size_t end = output_.find(kSyncEnd, at + kSyncStart.size());
      if (end == std::string::npos) {
        // The text is usable only up to the unfinished marker.
        complete = at;
        break;
      }
      syncsSeen_ = std::max(
          syncsSeen_,
          static_cast<unsigned>(std::stoul(output_.substr(at + kSyncStart.size(), end - at - kSyncStart.size()))));
      output_.erase(at, end + kSyncEnd.size() - at);
      // Erasing shifts the later bytes down, so a scan position beyond the marker moves back to
      // where it stood.
      scanned_ = std::min(scanned_, at);
    }
    if (complete == std::string::npos) complete = output_.size();
    // A marker's beginning may still be cut off at the end.
    for (size_t keep = std::min(kSyncStart.size() - 1, complete - fed); keep > 0; --keep)
      if (kSyncStart.substr(0, keep) == std::string_view(output_).substr(complete - keep, keep)) {
        // If the output is "ab" followed by the first five bytes of a marker, complete drops from
        // 7 to 2 and pending_ becomes 5. The longest match is tried first.
        complete -= keep;
        break;
      }
    pending_ = output_.size() - complete;
    // Only bytes that have become complete since the last call, so the emulator gets none twice.
    fresh = output_.substr(fed, complete - fed);
    if (!options_.emulator) answers = AnswerQueries(complete);
    changed_.notify_all();
  }
  if (options_.emulator && !fresh.empty()) answers = options_.emulator(fresh);
  if (!answers.empty()) (void)!write(master_, answers.data(), answers.size());
}

// The caller must hold lock_. Looks for queries from scanned_ on, notes each in queryOrder_ and
// returns the answers joined in the order asked.
std::string PseudoTerminal::AnswerQueries(size_t complete) {
  const struct {
    std::string_view query;
    const std::string& answer;
    char letter;
  } queries[] = {{"\x1b[6n", options_.answers.cursor, 'n'},
                 {kAttributesQuery, options_.answers.attributes, 'c'},
                 {"\x1b[14t", options_.answers.area, 'a'},
                 {"\x1b[16t", options_.answers.cell, 'l'},
                 {"\x1b[?2;4;0S", options_.answers.sixelLimit, 'g'}};
  std::string answers;
  std::string_view text = std::string_view(output_).substr(0, complete);
  bool partial = false;
  for (size_t at; !partial && (at = text.find("\x1b[", scanned_)) != std::string::npos;) {
    std::string_view rest = text.substr(at);
    for (const auto& q : queries) {
      // The text ends inside what may be a query: ESC [ 1 could become either the 14t or the 16t
      // one. scanned_ then stays in front of it for the next call.
      if (rest.size() < q.query.size() && q.query.substr(0, rest.size()) == rest) partial = true;
      if (rest.substr(0, q.query.size()) != q.query) continue;
      // Noted even if the answer is empty, so a query left unanswered still counts.
      queryOrder_ += q.letter;
      answers += q.answer;
    }
    // A query cut off is looked at again once the rest is in.
    if (!partial) scanned_ = at + 2;
  }
  // Moves forward only, past text already searched, but keeps the last five bytes in view for a
  // sequence that begins there.
  if (!partial && scanned_ + 5 < text.size()) scanned_ = text.size() - 5;
  return answers;
}

// Returns false when the terminal is already closed or the marker cannot be written or seen in
// time. If the terminal closes during the last wait, the result is true.
bool PseudoTerminal::Settle() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_ || master_ < 0) return false;
  }
  // The marker waits for room as the program's bytes do (a terminal paused
  // by Ctrl-S takes nothing until its deadline).
  pollfd room{own_, POLLOUT, 0};
  unsigned sync = ++syncsSent_;
  std::string marker = std::string(kSyncStart) + std::to_string(sync) + std::string(kSyncEnd);
  auto deadline = Clock::now() + std::chrono::milliseconds(kPatienceMilliseconds);
  // own_ does not block, so a full terminal gives EAGAIN or a short write; the loop goes on from
  // the bytes sent, and the patience limit applies.
  for (size_t sent = 0; sent < marker.size();) {
    ssize_t wrote = write(own_, marker.data() + sent, marker.size() - sent);
    if (wrote > 0) {
      sent += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else if (Clock::now() > deadline) {
      return false;
    } else {
      poll(&room, 1, 10);
    }
  }
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(kPatienceMilliseconds),
                           [&] { return syncsSeen_ >= sync || closed_; });
}

// Types any keys ahead, then forks and makes the terminal the child's controlling one. Failures in
// the child show only as exit code 126 for the error file or folder and 127 for the exec.
void PseudoTerminal::Start(const TerminalLaunch& launch) {
  if (pid_ > 0) throw std::logic_error("a program already runs on the terminal");
  if (!launch.typedAhead.empty()) {
    // Taken in once echoed: one byte a key, the output passed through.
    termios saved = Modes(), echoing = saved;
    // Echo is turned on whatever the launch's modes are, because the echoed bytes are the sign
    // that the line discipline has the keys.
    echoing.c_lflag |= ECHO;
    tcsetattr(own_, TCSANOW, &echoing);
    size_t before = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      before = output_.size();
    }
    Type(launch.typedAhead);
    bool taken = false;
    {
      std::unique_lock<std::mutex> guard(lock_);
      taken = changed_.wait_for(guard, std::chrono::milliseconds(kPatienceMilliseconds),
                                [&] { return output_.size() - pending_ >= before + launch.typedAhead.size(); });
      if (taken) {
        // The echo is removed again, so the output does not begin with keys the test typed.
        output_.erase(before, launch.typedAhead.size());
        scanned_ = std::min(scanned_, before);
      }
    }
    // Restored before the throw as well, so a failure leaves the modes as they were.
    tcsetattr(own_, TCSANOW, &saved);
    if (!taken) throw std::runtime_error("the terminal did not take the keys typed ahead");
  }
  errorPath_ = launch.errorPath;
  // Made before the fork: the child of a process with threads may not allocate.
  ExecList argv(launch.argv), env(launch.env);
  const char* directory = launch.directory.empty() ? nullptr : launch.directory.c_str();
  const char* errorPath = errorPath_.empty() ? nullptr : errorPath_.c_str();
  // One open file for the test and the program alike: its flags are theirs.
  if (launch.nonBlocking) fcntl(device_, F_SETFL, fcntl(device_, F_GETFL) | O_NONBLOCK);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only a session leader without a terminal can take one with TIOCSCTTY, so setsid comes first.
    setsid();
    ioctl(device_, TIOCSCTTY, 0);
    dup2(device_, 0);
    dup2(device_, 1);
    if (errorPath == nullptr) {
      dup2(device_, 2);
    } else {
      // Opened before the change of folder: a relative path means the test's folder, where
      // ErrorText looks for it.
      int error = open(errorPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (error < 0) _exit(126);
      dup2(error, 2);
    }
    // This includes the child's copy of the master end, which would otherwise keep the terminal
    // alive after HangUp closes the test's.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (directory != nullptr && chdir(directory) != 0) _exit(126);
    // A program ended by SIGQUIT then leaves no core file in the test's folders.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Whatever the test was started with (a shell's background job ignores
    // SIGINT and SIGQUIT), the program starts with the defaults and the
    // signals that the launch ignores.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    // The calls for SIGKILL and SIGSTOP are refused, which changes nothing: their action is fixed.
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &action, nullptr);
    action.sa_handler = SIG_IGN;
    for (int signal : launch.ignoredSignals) sigaction(signal, &action, nullptr);
    execve(argv.Data()[0], argv.Data(), env.Data());
    _exit(127);
  }
}

void PseudoTerminal::Signal(int signal) { kill(pid_, signal); }

// The main thread's id equals the process id. A plain kill could be taken by another thread that
// does not block the signal.
void PseudoTerminal::SignalMainThread(int signal) { syscall(SYS_tgkill, pid_, pid_, signal); }

// Locked because the reader thread uses these answers; queries already answered are not answered
// again.
void PseudoTerminal::SetAnswers(const QueryAnswers& answers) {
  std::lock_guard<std::mutex> guard(lock_);
  options_.answers = answers;
}

// Types the two answers as input, cursor first, whether or not the program has asked.
void PseudoTerminal::Answer(const QueryAnswers& answers) { Type(answers.cursor + answers.attributes); }

std::string PseudoTerminal::QueryOrder() {
  std::lock_guard<std::mutex> guard(lock_);
  return queryOrder_;
}

size_t PseudoTerminal::QueriesSeen() { return QueryOrder().size(); }

void PseudoTerminal::Resize(unsigned short columns, unsigned short rows, unsigned short pixelWidth,
                            unsigned short pixelHeight) {
  winsize size{rows, columns, pixelWidth, pixelHeight};
  // The kernel sends SIGWINCH to the terminal's foreground process group when the size changes.
  ioctl(master_, TIOCSWINSZ, &size);
}

// A short write throws too, so a test does not go on with only part of its keys typed.
void PseudoTerminal::Type(std::string_view keys) {
  if (master_ < 0 || write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("cannot type on the pseudo-terminal");
}

void PseudoTerminal::TypeLine(std::string_view keys) {
  int before = 0;
  // In canonical mode only finished lines are counted, so keys without a line end would make the
  // wait below run its full time.
  ioctl(device_, FIONREAD, &before);
  Type(keys);
  // The line discipline takes typed bytes in on a worker of its own.
  AwaitCondition(
      [&] {
        int now = 0;
        return ioctl(device_, FIONREAD, &now) == 0 && now > before;
      },
      kPatienceMilliseconds);
}

// The reader is joined before the close, as it polls this handle. Closing the master hangs up the
// terminal for the program; output received so far can still be read.
void PseudoTerminal::HangUp() {
  StopReading();
  close(master_);
  master_ = -1;
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
}

// Searches everything kept since the last ClearOutput, so text that came before the call matches
// at once. A closed terminal does not cut the wait short.
bool PseudoTerminal::AwaitOutput(std::string_view text, int milliseconds) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                           [&] { return output_.find(text) != std::string::npos; });
}

bool PseudoTerminal::AwaitQueries(int milliseconds) { return AwaitOutput(kAttributesQuery, milliseconds); }

bool PseudoTerminal::AwaitKeyRead(int milliseconds) {
  bool ended = false;
  bool seen = AwaitCondition(
      [&] {
        if ((Modes().c_lflag & ICANON) == 0) return true;
        // The end of the program also stops the wait, and ended turns the result into false.
        return ended = !Running();
      },
      milliseconds);
  return seen && !ended;
}

// Sleeping in state S with these modes is taken as waiting for a key. The last Running call rules
// out a program that ended just after it was seen so.
bool PseudoTerminal::AwaitKeyWait(int milliseconds) {
  bool ended = false;
  bool seen = AwaitCondition(
      [&] {
        termios now = Modes();
        if ((now.c_lflag & ICANON) == 0 && now.c_cc[VMIN] == 1 && now.c_cc[VTIME] == 0 && ProcessState(pid_) == 'S')
          return true;
        return ended = !Running();
      },
      milliseconds);
  return seen && !ended && Running();
}

bool PseudoTerminal::AwaitOutputPaused(int milliseconds) {
  // A stopped terminal offers no room for output to any writer.
  return AwaitCondition(
      [this] {
        pollfd room{own_, POLLOUT, 0};
        return poll(&room, 1, 0) == 0;
      },
      milliseconds);
}

bool PseudoTerminal::AwaitStopped(int milliseconds) {
  return AwaitCondition(
      [this] {
        // WNOWAIT leaves the stop to be reported again, so repeated calls agree. info starts
        // zeroed, so si_pid matches only if a stop was really reported.
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid_ && info.si_code == CLD_STOPPED;
      },
      milliseconds);
}

// From here Running, Finish and the destructor no longer wait for or kill this process id, which
// the system may give to another process.
void PseudoTerminal::Reaped(int status) {
  reaped_ = true;
  status_ = status;
}

// Asking also reaps: the first call after the end stores the status. If the status cannot be had,
// -1 is stored and the program counts as ended; a stopped program still counts as running.
bool PseudoTerminal::Running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) Reaped(status);
  if (done < 0 && errno != EINTR) Reaped(-1);
  return !reaped_;
}

int PseudoTerminal::Wait(int milliseconds) {
  AwaitCondition([this] { return !Running(); }, milliseconds);
  return reaped_ ? status_ : -1;
}

int PseudoTerminal::Finish(int milliseconds) {
  // Wait gives -1 both for a program still running and for a lost status; only the first is
  // killed.
  if (Wait(milliseconds) == -1 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    Reaped(-1);
  }
  // A terminal still paused would hold the rest of the output back.
  Restart();
  // Comes after the restart, since the marker needs room on the terminal as the program's output
  // does.
  Settle();
  return status_;
}

void PseudoTerminal::Restart() {
  // Output stopped by Ctrl-S starts again only after a stop of one's own.
  tcflow(own_, TCOOFF);
  tcflow(own_, TCOON);
}

// Leaves out a tail that may be the start of a marker. If Settle fails, the text received so far
// is returned.
std::string PseudoTerminal::Output() {
  Settle();
  std::lock_guard<std::mutex> guard(lock_);
  return output_.substr(0, output_.size() - pending_);
}

void PseudoTerminal::ClearOutput() {
  Settle();
  std::lock_guard<std::mutex> guard(lock_);
  // The held-back tail stays, so a marker cut in two is still recognised once its rest arrives.
  // The record of queries is not cleared.
  output_.erase(0, output_.size() - pending_);
  scanned_ = 0;
}

// The modes belong to the device, not to a handle, so changes made by the program show here.
termios PseudoTerminal::Modes() const {
  termios now{};
  tcgetattr(own_, &now);
  return now;
}

// Takes the waiting input away from the program. Leaving canonical mode makes an unfinished line
// readable too, and VMIN 0 lets the loop end when nothing is left; the former modes are then put
// back.
std::string PseudoTerminal::QueuedInput() {
  termios saved = Modes(), raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(own_, TCSANOW, &raw);
  std::string queued;
  char buffer[256];
  for (ssize_t got; (got = read(own_, buffer, sizeof buffer)) > 0;) queued.append(buffer, static_cast<size_t>(got));
  tcsetattr(own_, TCSANOW, &saved);
  return queued;
}

std::string PseudoTerminal::ErrorText() const {
  std::ifstream in(errorPath_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Finish has reaped the program by the time the output is taken, so the destructor has nothing to
// kill. A status of -1, killed at the deadline or lost, is reported as timedOut.
TerminalOutcome RunOnTerminal(const TerminalOptions& options, const TerminalLaunch& launch, int milliseconds) {
  PseudoTerminal terminal(options);
  terminal.Start(launch);
  TerminalOutcome outcome;
  outcome.status = terminal.Finish(milliseconds);
  outcome.timedOut = outcome.status == -1;
  outcome.output = terminal.Output();
  return outcome;
}

TerminalOptions BareTerminal(bool echo) {
  TerminalOptions options;
  options.rows = 25;
  options.modes = TerminalModes::Bare;
  options.echo = echo;
  return options;
}

// Carries over only what applies to a terminal: the launch's output, session, emptyProc and
// byHandle are dropped. argv[0] must be a path here, since the start on a terminal does no PATH
// search.
TerminalLaunch OnTerminal(const Launch& launch, const std::string& errorPath) {
  TerminalLaunch onTerminal;
  onTerminal.argv = launch.argv;
  onTerminal.env = launch.env;
  onTerminal.directory = launch.directory;
  onTerminal.errorPath = errorPath;
  if (launch.ignoreHangUp) onTerminal.ignoredSignals = {SIGHUP};
  return onTerminal;
}

ScreenState ScreenAfter(std::string_view bytes) {
  // -1 stands for a sequence that was not sent and so loses to any real position.
  auto last = [bytes](std::string_view needle) {
    size_t at = bytes.rfind(needle);
    return at == std::string_view::npos ? -1L : static_cast<long>(at);
  };
  // The later of each pair decides: on at 0 and off at 40 gives 0 > 40, false. If neither was
  // sent, -1 > -1 is false as well.
  ScreenState state;
  // xterm's own alternate screen (1049) and the older one of xterm-mono (47).
  state.alternate = last("\x1b[?1049h") > last("\x1b[?1049l") || last("\x1b[?47h") > last("\x1b[?47l");
  state.cursorHidden = last("\x1b[?25l") > last("\x1b[?25h");
  return state;
}

// Compares the listed local and input flags, all output flags and the two read limits; differences
// in speed, other flags or control characters do not count.
bool SameModes(const termios& a, const termios& b) {
  constexpr tcflag_t kLocal = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
  constexpr tcflag_t kInput = IXON | IXOFF | ICRNL | INLCR | IGNCR;
  return (a.c_lflag & kLocal) == (b.c_lflag & kLocal) && (a.c_iflag & kInput) == (b.c_iflag & kInput) &&
         a.c_oflag == b.c_oflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// A minus marks a flag that is off. Bare modes with echo and flow control give " echo icanon isig
// -iexten ixon -icrnl min=1 time=0".
std::string DescribeModes(const termios& modes) {
  std::string text;
  auto flag = [&text](bool on, const char* name) { text += std::string(on ? " " : " -") + name; };
  flag(modes.c_lflag & ECHO, "echo");
  flag(modes.c_lflag & ICANON, "icanon");
  flag(modes.c_lflag & ISIG, "isig");
  flag(modes.c_lflag & IEXTEN, "iexten");
  flag(modes.c_iflag & IXON, "ixon");
  flag(modes.c_iflag & ICRNL, "icrnl");
  text += " min=" + std::to_string(modes.c_cc[VMIN]) + " time=" + std::to_string(modes.c_cc[VTIME]);
  return text;
}

}  // namespace mirquand::test
