#include "system/system.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <iterator>

#include "system/signal_safe.h"
#include "system/terminal_modes.h"

namespace mirquand {

namespace {

// Read by the handlers; written only by the program's own thread.
DisplayDevice* volatile signalledDevice = nullptr;
sigjmp_buf* volatile divideTrapTarget = nullptr;

// What the run took over, to give back at the end.
struct BreakChecking {
  struct sigaction previous {};
  bool saved = false;
};
struct SavedHooks {
  struct sigaction previous[NSIG] {};
  bool taken[NSIG] = {};
  stack_t previousStack{};
  bool stackTaken = false;
  bool writeSignalsTaken = false;
};
BreakChecking breakChecking;
SavedHooks hooks;
// A path fits in PATH_MAX bytes, or no call could have made the file.
char temporaryFile[PATH_MAX];
std::atomic<bool> temporaryFileSet{false};
std::atomic<unsigned long> continues{0};
static_assert(std::atomic<unsigned long>::is_always_lock_free, "the continue handler counts without a lock");

struct TemporaryModes {
  int fd = -1;
  termios saved{};
  termios set{};
  void (*drain)(int, double) = nullptr;
};
TemporaryModes temporaryModes;
std::atomic<bool> temporaryModesSet{false};
volatile sig_atomic_t temporaryModesPutBack = 0;  // by a stop, for the continue to set again

// Standard error while it is held: the terminal's handle kept aside, and
// the anonymous file that takes the messages meanwhile, or the reading end
// of a pipe where a file-size limit would refuse the file's growth.
volatile int keptErrorHandle = -1;
volatile int heldErrorFile = -1;
volatile sig_atomic_t heldInPipe = 0;
// A pipe holds this much at least (F_SETPIPE_SZ may be refused: then the
// pipe's own 64 KB); writes beyond it fail rather than wait.
constexpr int kHeldPipeBytes = 1 << 20;

// Standard error back on the terminal, and what was held written there.
// Async-signal-safe; a deadline of 0 waits as long as the terminal needs.
void PutBackErrorOutput(double deadline) {
  int kept = keptErrorHandle, held = heldErrorFile;
  if (kept < 0) return;
  keptErrorHandle = -1;
  heldErrorFile = -1;
  dup2(kept, STDERR_FILENO);
  close(kept);
  char buffer[4096];
  for (off_t at = 0;;) {
    ssize_t got = heldInPipe ? read(held, buffer, sizeof buffer) : pread(held, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    at += got;
    if (deadline > 0) {
      if (!WriteBefore(STDERR_FILENO, buffer, static_cast<size_t>(got), deadline)) break;
    } else if (WriteAll(STDERR_FILENO, buffer, static_cast<size_t>(got)) < static_cast<size_t>(got)) {
      break;
    }
  }
  close(held);
}

// The thread that is ending the process; 0 while none is.
std::atomic<pid_t> endingThread{0};

// The handlers' own stack: a stack overflow leaves none to run them on.
alignas(16) char handlerStack[64 * 1024];

// The other standard signals whose default action ends the process. SIGPIPE
// and SIGXFSZ are ignored instead, so that a failed write fails.
constexpr int kAsynchronousEnders[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                                       SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};

void Install(int signal, void (*handler)(int, siginfo_t*, void*), const sigset_t& mask, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  action.sa_mask = mask;
  sigaction(signal, &action, previous);
}

void SetDisposition(int signal, void (*disposition)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = disposition;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, previous);
}

bool IsIntegerDivisionFault(int signal, const siginfo_t* info) {
  return signal == SIGFPE && info != nullptr && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF);
}

// The modes set for a while, put back where the terminal still has them: a
// shell that has set its own since keeps them.
void PutBackTemporaryModes() {
  if (!temporaryModesSet) return;
  termios now;
  if (tcgetattr(temporaryModes.fd, &now) == 0 && SameModes(now, temporaryModes.set)) {
    tcsetattr(temporaryModes.fd, TCSANOW, &temporaryModes.saved);
    temporaryModesPutBack = 1;
  }
}

void Nap(long nanoseconds) {
  timespec step{0, nanoseconds};
  nanosleep(&step, nullptr);
}

void OnEndingSignal(int signal, siginfo_t* info, void*) {
  if (IsIntegerDivisionFault(signal, info)) {
    if (sigjmp_buf* target = divideTrapTarget) siglongjmp(*target, 1);
  }
  pid_t self = gettid();
  pid_t ending = 0;
  if (!endingThread.compare_exchange_strong(ending, self)) {
    // Another thread is putting things back and then ends the process: let
    // it, for a while. A fault in this thread's own restore ends it at once.
    for (int wait = 0; ending != self && wait < 500; ++wait) Nap(10'000'000);
    SetDisposition(signal, SIG_DFL, nullptr);
    raise(signal);
    return;
  }
  PutBackTemporaryModes();
  if (temporaryModesSet && temporaryModes.drain != nullptr)
    temporaryModes.drain(temporaryModes.fd, SignalSafeNow() + 0.2);
  if (DisplayDevice* device = signalledDevice) {
    signalledDevice = nullptr;
    device->Abandon();
  }
  if (temporaryFileSet.exchange(false)) unlink(temporaryFile);
  PutBackErrorOutput(SignalSafeNow() + 0.5);
  // The signal is blocked while its handler runs: raised again under the
  // default disposition it ends the process as soon as the handler returns
  // (a fault also recurs at its instruction).
  SetDisposition(signal, SIG_DFL, nullptr);
  raise(signal);
}

void OnStop(int, siginfo_t*, void*) {
  int savedErrno = errno;
  PutBackTemporaryModes();
  if (DisplayDevice* device = signalledDevice) device->Suspend();
  SetDisposition(SIGTSTP, SIG_DFL, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // the process stops here until it is continued
  Install(SIGTSTP, OnStop, JobControlSignals(), nullptr);
  errno = savedErrno;
}

void OnContinue(int, siginfo_t*, void*) {
  int savedErrno = errno;
  continues.fetch_add(1, std::memory_order_relaxed);
  if (DisplayDevice* device = signalledDevice) device->Resume();
  if (temporaryModesSet && temporaryModesPutBack) {
    temporaryModesPutBack = 0;
    tcsetattr(temporaryModes.fd, TCSANOW, &temporaryModes.set);
  }
  errno = savedErrno;
}

// A signal that the process was started with ignored (SIGHUP under nohup,
// SIGTSTP without job control) stays ignored; the division trap is needed
// in any case.
void InstallUnlessIgnored(int signal, void (*handler)(int, siginfo_t*, void*), const sigset_t& mask,
                          SavedHooks& saved) {
  sigaction(signal, nullptr, &saved.previous[signal]);
  const struct sigaction& previous = saved.previous[signal];
  bool ignored = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN;
  if (ignored && signal != SIGFPE) return;
  Install(signal, handler, mask, nullptr);
  saved.taken[signal] = true;
}

}  // namespace

SystemVersion ReportSystemVersion() { return {3, 30}; }

void ReserveStandardHandles() {
  for (int handle = 0; handle <= 2; ++handle) {
    if (fcntl(handle, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != handle) {
      dup2(opened, handle);
      close(opened);
    }
  }
}

void SwitchBreakCheckingOff() {
  BreakChecking& saved = breakChecking;
  SetDisposition(SIGINT, SIG_IGN, &saved.previous);
  saved.saved = true;
}

void RestoreBreakChecking() {
  BreakChecking& saved = breakChecking;
  if (!saved.saved) return;
  sigaction(SIGINT, &saved.previous, nullptr);
  saved.saved = false;
}

void IgnoreFailedWriteSignals() {
  SavedHooks& saved = hooks;
  SetDisposition(SIGPIPE, SIG_IGN, &saved.previous[SIGPIPE]);
  SetDisposition(SIGXFSZ, SIG_IGN, &saved.previous[SIGXFSZ]);
  saved.writeSignalsTaken = true;
}

void TakeOverHooks() {
  SavedHooks& saved = hooks;
  stack_t stack{};
  stack.ss_sp = handlerStack;
  stack.ss_size = sizeof handlerStack;
  saved.stackTaken = sigaltstack(&stack, &saved.previousStack) == 0;
  // Nothing interrupts the restore but a fault of its own.
  for (int signal : kFaultSignals) InstallUnlessIgnored(signal, OnEndingSignal, AsynchronousSignals(), saved);
  for (int signal : kAsynchronousEnders) InstallUnlessIgnored(signal, OnEndingSignal, AsynchronousSignals(), saved);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    InstallUnlessIgnored(signal, OnEndingSignal, AsynchronousSignals(), saved);
  // A continue waits until the stop's handler is done.
  InstallUnlessIgnored(SIGTSTP, OnStop, JobControlSignals(), saved);
  sigaction(SIGCONT, nullptr, &saved.previous[SIGCONT]);
  Install(SIGCONT, OnContinue, JobControlSignals(), nullptr);
  saved.taken[SIGCONT] = true;
}

void GiveBackHooks() {
  SavedHooks& saved = hooks;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!saved.taken[signal]) continue;
    sigaction(signal, &saved.previous[signal], nullptr);
    saved.taken[signal] = false;
  }
  if (saved.stackTaken) {
    sigaltstack(&saved.previousStack, nullptr);
    saved.stackTaken = false;
  }
  if (saved.writeSignalsTaken) {
    sigaction(SIGXFSZ, &saved.previous[SIGXFSZ], nullptr);
    sigaction(SIGPIPE, &saved.previous[SIGPIPE], nullptr);
    saved.writeSignalsTaken = false;
  }
}

unsigned long ContinuedCount() { return continues.load(std::memory_order_relaxed); }

void SetSignalledDevice(DisplayDevice* device) { signalledDevice = device; }

void SetSignalledTerminalModes(int fd, const termios* saved, const termios* set, void (*drain)(int, double)) {
  temporaryModesSet = false;
  temporaryModesPutBack = 0;
  if (saved == nullptr || set == nullptr) return;
  temporaryModes.fd = fd;
  temporaryModes.saved = *saved;
  temporaryModes.set = *set;
  temporaryModes.drain = drain;
  temporaryModesSet = true;
}

void HoldErrorOutput() {
  if (keptErrorHandle >= 0 || isatty(STDERR_FILENO) != 1) return;
  // An anonymous file grows under the file-size limit like any other: with a
  // limit, the messages go to a pipe, which none applies to.
  rlimit fileSize{};
  bool limited = getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != RLIM_INFINITY;
  int held = -1, writing = -1;
  if (limited) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    (void)fcntl(ends[1], F_SETPIPE_SZ, kHeldPipeBytes);
    held = ends[0];
    writing = ends[1];
  } else {
    held = writing = memfd_create("mirquand-messages", MFD_CLOEXEC);
    if (held < 0) return;
  }
  auto closeBoth = [&] {
    close(held);
    if (writing != held) close(writing);
  };
  int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) {
    closeBoth();
    return;
  }
  // Known to the handler before the switch: put back early, the terminal's
  // own handle is standard error again.
  heldInPipe = limited ? 1 : 0;
  heldErrorFile = held;
  keptErrorHandle = kept;
  bool switched = dup2(writing, STDERR_FILENO) >= 0;
  if (writing != held) close(writing);
  if (!switched) PutBackErrorOutput(0);
}

void ReleaseErrorOutput() { PutBackErrorOutput(0); }

void SetSignalledTemporaryFile(const char* path) {
  // Unset first: a handler never sees the buffer half rewritten.
  temporaryFileSet = false;
  if (path == nullptr) return;
  size_t length = std::strlen(path);
  if (length >= sizeof temporaryFile) return;
  std::memcpy(temporaryFile, path, length + 1);
  temporaryFileSet = true;
}

void RunTrappingDivision(void (*body)(), void (*onFault)()) {
  // This frame stays while body runs: the handler comes back here.
  static sigjmp_buf target;
  if (sigsetjmp(target, 1) != 0) {
    divideTrapTarget = nullptr;
    onFault();
    return;
  }
  divideTrapTarget = &target;
  body();
  divideTrapTarget = nullptr;  // this frame is about to go
}

void DisarmDivideTrap() { divideTrapTarget = nullptr; }

}  // namespace mirquand
