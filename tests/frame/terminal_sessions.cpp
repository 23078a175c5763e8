/*
 * Runs real programs on terminals for tests, in two independent ways. A ControlledTerminal opens a
 * pseudo-terminal, forks the program onto its slave end and has a reader thread gather what comes
 * out at the master end; that thread and the test share output_ under lock_, with changed_
 * announcing new bytes. Waits for other states, such as modes or a stop, poll the kernel instead.
 * Finish reaps the program and sends a marker after its last byte, and Output strips that marker
 * again. A TmuxShell keeps no copy of its screen: its methods question a private tmux server.
 */
#include "terminal_sessions.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/test_files.h"

namespace mirquand::test {

namespace {

using Clock = std::chrono::steady_clock;

// Written through the test's own handle once the program has ended: the
// output is complete when it comes out at the far end.
constexpr char kEndMarker[] = "\x1b[0m<end of the run>";
// The device-attributes query, which the program sends last of its queries.
constexpr char kQueries[] = "\x1b[c";

// An argument list as execve takes it, closed by a null pointer. It borrows the characters, so the
// strings passed in must outlive it unchanged.
struct Strings {
  std::vector<char*> pointers;
  explicit Strings(const std::vector<std::string>& values) {
    for (const std::string& value : values) pointers.push_back(const_cast<char*>(value.c_str()));
    pointers.push_back(nullptr);
  }
};

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

}  // namespace

ControlledTerminal::ControlledTerminal(const TerminalLaunch& launch) : launch_(launch) {
  termios settings{};
  settings.c_iflag = ICRNL | (launch.flowControl ? IXON : 0);
  settings.c_oflag = 0;  // the bytes as written, no CR added before LF
  settings.c_cflag = CS8 | CREAD | CLOCAL;
  // With ECHO on, keys that arrive before the program changes the modes also come back as output,
  // and so land in output_.
  settings.c_lflag = ICANON | ISIG | IEXTEN | ECHO | ECHOE | ECHOK;
  settings.c_cc[VINTR] = 0x03;
  settings.c_cc[VQUIT] = 0x1c;
  settings.c_cc[VERASE] = 0x7f;
  settings.c_cc[VKILL] = 0x15;
  settings.c_cc[VEOF] = 0x04;
  settings.c_cc[VSTART] = 0x11;
  settings.c_cc[VSTOP] = 0x13;
  settings.c_cc[VSUSP] = 0x1a;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  winsize size{launch.rows, launch.columns, launch.pixelWidth, launch.pixelHeight};
  if (openpty(&master_, &slave_, nullptr, &settings, &size) != 0) throw std::runtime_error("openpty failed");
  // Read back from the kernel, and before the fork, so that it holds what the terminal really took
  // and nothing the program changed.
  tcgetattr(slave_, &initial_);
  errorPath_ = launch.directory + ".err";
  if (!launch.typedAhead.empty() && write(master_, launch.typedAhead.data(), launch.typedAhead.size()) !=
                                        static_cast<ssize_t>(launch.typedAhead.size()))
    throw std::runtime_error("the terminal did not take the keys typed ahead");

  // One open file for the test and the program alike: its flags are theirs.
  if (launch.nonBlocking) fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can take one, so setsid comes before
    // TIOCSCTTY. Without them a typed Ctrl-C would raise no signal in the program.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    // Opened before the chdir, so that a relative path still counts from the test's working
    // directory.
    int error = open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(error, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // _exit and not exit: the forked copy must not run the test's exit handlers or flush its
    // buffered output a second time.
    if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(126);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Whatever the test was started with (a shell's background job ignores
    // SIGINT and SIGQUIT), the program starts with the defaults and the
    // signals that the launch ignores.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    for (int signal : launch.ignoredSignals) ::signal(signal, SIG_IGN);
    Strings argv(launch.argv), env(launch.env);
    execve(argv.pointers[0], argv.pointers.data(), env.pointers.data());
    _exit(127);
  }
  reader_ = std::thread([this] { Read(); });
}

// The reader is joined before the master is closed, or it could go on reading a descriptor number
// that has since been given to another file.
ControlledTerminal::~ControlledTerminal() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  stop_ = true;
  Restart();
  reader_.join();
  close(master_);
  close(slave_);
  unlink(errorPath_.c_str());
}

void ControlledTerminal::Restart() {
  // Output stopped by Ctrl-S starts again only after a stop of one's own.
  tcflow(slave_, TCOOFF);
  tcflow(slave_, TCOON);
}

// The body of the reader thread. The 20 ms limit on poll lets it notice stop_ on a silent
// terminal. As the object holds slave_ open, the program's end does not hang up the master.
void ControlledTerminal::Read() {
  while (!stop_) {
    pollfd watch{master_, POLLIN, 0};
    if (poll(&watch, 1, 20) <= 0) continue;
    char buffer[8192];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) continue;
    std::lock_guard<std::mutex> guard(lock_);
    output_.append(buffer, static_cast<size_t>(got));
    if (launch_.answerQueries) {
      // Searched in the whole output and not in the buffer, so a query split between two reads is
      // still found. A query found at 10 is three bytes long, so the next search starts at 13 and
      // does not answer it twice.
      size_t query = output_.find(kQueries, answeredUpTo_);
      if (query != std::string::npos) {
        answeredUpTo_ = query + sizeof kQueries - 1;
        std::string answers = launch_.cursorAnswer + launch_.attributesAnswer;
        if (write(master_, answers.data(), answers.size()) < 0) continue;
      }
    }
    changed_.notify_all();
  }
}

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of 0. It runs without lock_, so it must not touch output_.
bool ControlledTerminal::Await(const std::function<bool()>& condition, int milliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    Pause();
  }
  return true;
}

bool ControlledTerminal::AwaitOutput(std::string_view text, int milliseconds) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                           [&] { return output_.find(text) != std::string::npos; });
}

bool ControlledTerminal::AwaitQueries(int milliseconds) { return AwaitOutput(kQueries, milliseconds); }

bool ControlledTerminal::AwaitKeyRead(int milliseconds) {
  return Await([this] { return (Modes().c_lflag & ICANON) == 0; }, milliseconds);
}

bool ControlledTerminal::AwaitOutputPaused(int milliseconds) {
  // A stopped terminal offers no room for output to any writer.
  return Await(
      [this] {
        pollfd watch{slave_, POLLOUT, 0};
        return poll(&watch, 1, 0) == 0;
      },
      milliseconds);
}

bool ControlledTerminal::AwaitStopped(int milliseconds) {
  return Await(
      [this] {
        // waitid also returns 0 when there is nothing to report, and si_pid is then 0; hence the
        // check of the pid. WNOWAIT leaves the event for a later wait.
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid_ && info.si_code == CLD_STOPPED;
      },
      milliseconds);
}

void ControlledTerminal::Type(std::string_view keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("cannot type on the pseudo-terminal");
}

void ControlledTerminal::Answer() { Type(launch_.cursorAnswer + launch_.attributesAnswer); }

void ControlledTerminal::Signal(int signal) { kill(pid_, signal); }

// On Linux the main thread's id equals the process id, hence pid_ twice. A plain kill may be
// handled by another thread.
void ControlledTerminal::SignalMainThread(int signal) { syscall(SYS_tgkill, pid_, pid_, signal); }

int ControlledTerminal::Finish(int milliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!reaped_) {
    pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      // From here on the pid may belong to another process, so the destructor must neither kill it
      // nor wait for it.
      reaped_ = true;
      break;
    }
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
      status_ = -1;
      break;
    }
    Pause();
  }
  // A terminal still paused would hold the marker back.
  Restart();
  // The write must not block the test if the terminal has no room. The flag belongs to the open
  // file, which processes left behind by the program may share, so the old flags are put back.
  int flags = fcntl(slave_, F_GETFL);
  fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
  ssize_t sent = write(slave_, kEndMarker, sizeof kEndMarker - 1);
  fcntl(slave_, F_SETFL, flags);
  if (sent == static_cast<ssize_t>(sizeof kEndMarker - 1)) AwaitOutput(kEndMarker, 60000);
  return status_;
}

std::string ControlledTerminal::Output() {
  std::lock_guard<std::mutex> guard(lock_);
  std::string all = output_;
  size_t end = all.rfind(kEndMarker);
  if (end != std::string::npos) all.erase(end);
  return all;
}

termios ControlledTerminal::Modes() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

// Takes the input out of the queue, so a second call returns only what was typed since. Leaving
// canonical mode makes a line without Enter readable, and VMIN and VTIME of 0 let read return 0 on
// an empty queue instead of waiting. TCSANOW matters: TCSAFLUSH would throw the queued keys away.
std::string ControlledTerminal::QueuedInput() {
  termios saved = Modes(), raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &raw);
  std::string queued;
  char buffer[256];
  for (ssize_t got; (got = read(slave_, buffer, sizeof buffer)) > 0;) queued.append(buffer, static_cast<size_t>(got));
  tcsetattr(slave_, TCSANOW, &saved);
  return queued;
}

std::string ControlledTerminal::ErrorText() const {
  std::ifstream in(errorPath_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ScreenState ScreenAfter(std::string_view bytes) {
  // The position of the last occurrence, or -1. It is signed so that a missing sequence loses to a
  // present one: hidden at 0 and shown at 40 gives shown, hidden at 0 alone gives hidden, and
  // neither gives -1 > -1, so shown.
  auto last = [bytes](std::string_view needle) {
    size_t at = bytes.rfind(needle);
    return at == std::string_view::npos ? -1L : static_cast<long>(at);
  };
  ScreenState state;
  // xterm's own alternate screen (1049) and the older one of xterm-mono (47).
  state.alternate = last("\x1b[?1049h") > last("\x1b[?1049l") || last("\x1b[?47h") > last("\x1b[?47l");
  state.cursorHidden = last("\x1b[?25l") > last("\x1b[?25h");
  return state;
}

// Compares only the listed local and input flags, so a change of ECHOCTL or of the interrupt
// character goes unnoticed; c_oflag must match as a whole.
bool SameModes(const termios& a, const termios& b) {
  constexpr tcflag_t kLocal = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
  constexpr tcflag_t kInput = IXON | IXOFF | ICRNL | INLCR | IGNCR;
  return (a.c_lflag & kLocal) == (b.c_lflag & kLocal) && (a.c_iflag & kInput) == (b.c_iflag & kInput) &&
         a.c_oflag == b.c_oflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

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

TmuxShell::TmuxShell(int columns, int rows, const std::string& term) : rows_(rows) {
  static int sessions = 0;
  socket_ = "mirquand-shell-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  Tmux("new-session -d -s run -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " 'env -i TERM=" + term +
       " PATH=/usr/bin:/bin HOME=/tmp PS1=\"$ \" bash --norc --noprofile -i'");
  // The shell is ready once its prompt stands in the pane.
  AwaitRow("$", 60000);
}

TmuxShell::~TmuxShell() {
  // Asked first, since no server is left to answer after kill-server.
  std::string path = Format("#{socket_path}");
  Tmux("kill-server");
  if (!path.empty()) unlink(path.c_str());
}

bool TmuxShell::Available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string TmuxShell::Tmux(const std::string& arguments) {
  return test::RunCommand("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>&1").output;
}

void TmuxShell::Run(const std::string& command) {
  // Literally, then Enter: nothing in the command is taken for a key name.
  std::string quoted = "'";
  // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  Tmux("send-keys -t run -l " + quoted);
  Tmux("send-keys -t run Enter");
}

void TmuxShell::Keys(const std::string& tmuxKeys) { Tmux("send-keys -t run " + tmuxKeys); }

std::string TmuxShell::Format(const std::string& format) {
  std::string value = Tmux("display-message -p -t run '" + format + "'");
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

bool TmuxShell::AwaitFormat(const std::string& format, const std::string& value, int milliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (Format(format) != value) {
    if (Clock::now() > deadline) return false;
    Pause();
  }
  return true;
}

std::vector<std::string> TmuxShell::Rows() {
  std::vector<std::string> rows;
  std::istringstream lines(Tmux("capture-pane -p -t run"));
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // Brings the list to exactly rows_ entries, filling up with empty strings, so a test can index
  // any row of the pane.
  rows.resize(static_cast<size_t>(rows_));
  return rows;
}

bool TmuxShell::AwaitRow(const std::string& text, int milliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    for (const std::string& row : Rows())
      if (row.rfind(text, 0) == 0) return true;
    if (Clock::now() > deadline) return false;
    Pause();
  }
}

pid_t TmuxShell::Child() {
  std::string shell = Format("#{pane_pid}");
  // pgrep -o picks the oldest child. With none it prints nothing, which atoi turns into 0.
  return static_cast<pid_t>(std::atoi(test::RunCommand("pgrep -o -P " + shell).output.c_str()));
}

std::string TmuxShell::Modes() {
  std::string modes = test::RunCommand("stty -g -F " + Format("#{pane_tty}")).output;
  while (!modes.empty() && modes.back() == '\n') modes.pop_back();
  return modes;
}

char TmuxShell::ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return ' ';
  // The line looks like "12 (a) b) T 1": the name in parentheses may itself hold blanks and
  // parentheses, so the last one counts. Here it is at 8, and the state is two further on, at 10.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : ' ';
}

}  // namespace mirquand::test
