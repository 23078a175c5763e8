/*
 * Helpers for signal masks, the clock, writes and terminal modes that keep nothing between calls,
 * so handlers and ordinary code can share them. HeldSignals swaps the calling thread's mask and
 * later puts it back. WriteAll goes on with no time limit, while WriteBefore checks SignalSafeNow
 * against its deadline on each pass.
 */
#include "system/signal_safe.h"

#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirquand {

HeldSignals::HeldSignals(const sigset_t& signals) { pthread_sigmask(SIG_BLOCK, &signals, &previous_); }

// Puts back the earlier mask instead of unblocking the set, so holds nest: when DrawPixels returns
// inside PrintPicture, the signals stay blocked.
HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

sigset_t AsynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int fault : kFaultSignals) sigdelset(&set, fault);
  return set;
}

sigset_t JobControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

double SignalSafeNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

size_t WriteAll(int fd, const char* bytes, size_t length) {
  size_t written = 0;
  while (written < length) {
    ssize_t n = write(fd, bytes + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so a stale value is cleared.
      if (n == 0) errno = 0;
      break;
    }
    written += static_cast<size_t>(n);
  }
  return written;
}

bool WriteBefore(int fd, const char* bytes, size_t length, double deadline) {
  // With 0.5 s left, the restart falls due after 0.125 s.
  double restartAt = SignalSafeNow() + (deadline - SignalSafeNow()) / 4;
  bool restarted = false;
  while (length > 0) {
    double now = SignalSafeNow();
    if (now >= deadline) return false;
    if (!restarted && now >= restartAt) {
      // Paused by Ctrl-S, or a reader that has stopped reading: the first
      // can be started again, and nothing else is changed by trying. The
      // terminal starts only output that it was told to stop, so it is told
      // first.
      tcflow(fd, TCOOFF);
      tcflow(fd, TCOON);
      restarted = true;
    }
    double until = restarted ? deadline : restartAt;
    pollfd ready{fd, POLLOUT, 0};
    // The cast rounds down; the added 1 keeps a last 0.4 ms from becoming a zero wait that spins.
    int waitMs = static_cast<int>((until - now) * 1000) + 1;
    int n = poll(&ready, 1, waitMs);
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) continue;
    if (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// c_cflag is not compared, so modes that differ there alone count as the same.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace mirquand
