#include "window/x11/x11_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace mirquand {

namespace {

struct Probe {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool answered = false;
};

void (*connectionLost)() = nullptr;

int OnIoError(Display*) {
  if (connectionLost != nullptr) connectionLost();
  _exit(1);  // not reached: lost does not return
}

}  // namespace

XServerAnswer ProbeXServer(int milliseconds) {
  auto probe = std::make_shared<Probe>();
  // The thread is born with every signal but the faults blocked: the main
  // thread takes them, also while it waits here.
  sigset_t all, old;
  sigfillset(&all);
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&all, fault);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  bool started = true;
  try {
    std::thread([probe] {
      // The connection set-up is the server's first answer.
      xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
      bool answered = xcb_connection_has_error(connection) == 0;
      xcb_disconnect(connection);
      std::lock_guard<std::mutex> hold(probe->lock);
      probe->done = true;
      probe->answered = answered;
      probe->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    started = false;  // no thread to be had: SDL connects unwatched
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!started) return XServerAnswer::Answered;
  std::unique_lock<std::mutex> hold(probe->lock);
  if (!probe->finished.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return probe->done; }))
    return XServerAnswer::Silent;
  return probe->answered ? XServerAnswer::Answered : XServerAnswer::Refused;
}

int XConnectionOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return -1;
  return ConnectionNumber(info.info.x11.display);
}

void WatchXConnection(void (*lost)()) {
  connectionLost = lost;
  XSetIOErrorHandler(OnIoError);
}

}  // namespace mirquand
