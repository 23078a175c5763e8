#include "platform/system.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace mirquand {

namespace {

// Read by the handlers; written only by the program's own thread.
DisplayDevice* volatile signalledDevice = nullptr;
sigjmp_buf* volatile divideTrapTarget = nullptr;
// A path fits in PATH_MAX bytes, or no call could have made the file.
char temporaryFile[PATH_MAX];
std::atomic<bool> temporaryFileSet{false};

void Install(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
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

void OnEndingSignal(int signal, siginfo_t* info, void*) {
  if (IsIntegerDivisionFault(signal, info)) {
    if (sigjmp_buf* target = divideTrapTarget) siglongjmp(*target, 1);
  }
  if (DisplayDevice* device = signalledDevice) {
    signalledDevice = nullptr;
    device->Abandon();
  }
  if (temporaryFileSet.exchange(false)) unlink(temporaryFile);
  // The signal is blocked while its handler runs: raised again under the
  // default disposition it ends the process as soon as the handler returns
  // (a fault also recurs at its instruction).
  SetDisposition(signal, SIG_DFL, nullptr);
  raise(signal);
}

void OnStop(int, siginfo_t*, void*) {
  int savedErrno = errno;
  if (DisplayDevice* device = signalledDevice) device->Suspend();
  SetDisposition(SIGTSTP, SIG_DFL, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // the process stops here until it is continued
  Install(SIGTSTP, OnStop, nullptr);
  errno = savedErrno;
}

void OnContinue(int, siginfo_t*, void*) {
  int savedErrno = errno;
  if (DisplayDevice* device = signalledDevice) device->Resume();
  errno = savedErrno;
}

// A signal that the process was started with ignored (SIGHUP under nohup,
// SIGTSTP without job control) stays ignored; the division trap is needed
// in any case.
void InstallUnlessIgnored(int signal, void (*handler)(int, siginfo_t*, void*), struct sigaction* previous) {
  sigaction(signal, nullptr, previous);
  bool ignored = !(previous->sa_flags & SA_SIGINFO) && previous->sa_handler == SIG_IGN;
  if (!ignored || signal == SIGFPE) Install(signal, handler, nullptr);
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

void SwitchBreakCheckingOff(BreakChecking& saved) {
  SetDisposition(SIGINT, SIG_IGN, &saved.previous);
  saved.saved = true;
}

void RestoreBreakChecking(BreakChecking& saved) {
  if (!saved.saved) return;
  sigaction(SIGINT, &saved.previous, nullptr);
  saved.saved = false;
}

void IgnoreFailedWriteSignals(SavedHooks& saved) {
  SetDisposition(SIGPIPE, SIG_IGN, &saved.brokenPipe);
  SetDisposition(SIGXFSZ, SIG_IGN, &saved.fileTooLarge);
  saved.writeSignalsTaken = true;
}

void TakeOverHooks(SavedHooks& saved) {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    InstallUnlessIgnored(kEndingSignals[i], OnEndingSignal, &saved.ending[i]);
  InstallUnlessIgnored(SIGTSTP, OnStop, &saved.stop);
  Install(SIGCONT, OnContinue, &saved.resume);
  saved.taken = true;
}

void GiveBackHooks(SavedHooks& saved) {
  if (saved.taken) {
    sigaction(SIGCONT, &saved.resume, nullptr);
    sigaction(SIGTSTP, &saved.stop, nullptr);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &saved.ending[i], nullptr);
    saved.taken = false;
  }
  if (saved.writeSignalsTaken) {
    sigaction(SIGXFSZ, &saved.fileTooLarge, nullptr);
    sigaction(SIGPIPE, &saved.brokenPipe, nullptr);
    saved.writeSignalsTaken = false;
  }
}

void SetSignalledDevice(DisplayDevice* device) { signalledDevice = device; }

void SetSignalledTemporaryFile(const char* path) {
  // Unset first: a handler never sees the buffer half rewritten.
  temporaryFileSet = false;
  if (path == nullptr) return;
  size_t length = std::strlen(path);
  if (length >= sizeof temporaryFile) return;
  std::memcpy(temporaryFile, path, length + 1);
  temporaryFileSet = true;
}

void ArmDivideTrap(sigjmp_buf* target) { divideTrapTarget = target; }

void DisarmDivideTrap() { divideTrapTarget = nullptr; }

}  // namespace mirquand
