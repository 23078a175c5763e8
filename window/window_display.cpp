#include "window/window_display.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "window/window_icon.h"
#include "window/x11/x11_connection.h"

namespace mirquand {

namespace {

constexpr int kHoldSlice = 100;  // milliseconds: the longest single wait of a hold
constexpr int kEventSlice = 5;   // milliseconds between looks for an event while waiting
constexpr char kTitle[] = "mirquand";
constexpr char kPausedTitle[] = "mirquand (paused: any key goes on)";
// The pointer is hidden in full screen once it has been still this long.
constexpr Nanoseconds kPointerStillness = std::chrono::seconds{2};
constexpr char kHoldTitle[] = "mirquand (any key ends the hold)";
constexpr int kAnswerBound = 10000;  // milliseconds: an X server that has not answered by then is given up

// The device whose SDL calls are under way (there is one).
WindowDisplay* guardedDevice = nullptr;

bool IsModifier(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: return true;
    default: return false;
  }
}

bool TogglesFullScreen(const SDL_KeyboardEvent& key) {
  if (key.keysym.sym == SDLK_F11) return true;
  bool enter = key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER;
  return enter && (key.keysym.mod & KMOD_ALT) != 0;
}

}  // namespace

// Xlib found the connection broken: back to the innermost entry under way.
void OnConnectionLost() {
  WindowDisplay* device = guardedDevice;
  if (device != nullptr && device->activeJump_ != nullptr) siglongjmp(*device->activeJump_, 1);
}

WindowDisplay::WindowDisplay(const WindowOptions& options, Clock& clock)
    : options_(options), realClock_(clock), clock_(clock), pacer_(clock_) {
  guardedDevice = this;
}

WindowDisplay::~WindowDisplay() {
  Guarded([&] {
    CloseWindow();
    SDL_Quit();
  });
  if (guardedDevice == this) guardedDevice = nullptr;
}

template <class Body>
void WindowDisplay::Guarded(Body body) {
  if (lost_) return;
  sigjmp_buf here;
  sigjmp_buf* outer = activeJump_;
  activeJump_ = &here;
  if (sigsetjmp(here, 0) == 0) {
    body();
    activeJump_ = outer;
    return;
  }
  activeJump_ = outer;
  LoseConnection();
}

void WindowDisplay::LoseConnection() {
  if (lost_) return;
  // Everything SDL keeps of the window is the server's, and gone with it:
  // it is forgotten, and SDL is not called again.
  lost_ = true;
  connection_ = -1;
  window_ = nullptr;
  renderer_ = nullptr;
  texture_ = nullptr;
  std::fprintf(stderr, "mirquand: the connection to the display server was lost (the window is gone)\n");
  closed_ = true;
  NoticeClose();
}

namespace {

// $XDG_STATE_HOME/mirquand/window (default ~/.local/state): the window's
// drawing size and whether it was full screen, "WIDTHxHEIGHT" and
// " fullscreen", one line. Empty where neither folder is known.
std::string WindowStateFile() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/mirquand/window";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/mirquand/window";
  return "";
}

struct WindowState {
  int width = 0, height = 0;
  bool fullScreen = false;
};

WindowState ReadWindowState() {
  WindowState state;
  std::string path = WindowStateFile();
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "re");
  if (file == nullptr) return state;
  char line[64] = "";
  if (std::fgets(line, sizeof line, file) != nullptr) {
    char rest[16] = "";
    int fields = std::sscanf(line, "%5dx%5d %15s", &state.width, &state.height, rest);
    if (fields < 2 || state.width < 1 || state.height < 1) state = WindowState{};
    state.fullScreen = fields == 3 && std::strcmp(rest, "fullscreen") == 0;
  }
  std::fclose(file);
  return state;
}

// Written whole to a file beside it, then renamed; the folders made as
// needed, the user's alone. A failure costs only the memory of the size.
void WriteWindowState(const WindowState& state) {
  std::string path = WindowStateFile();
  if (path.empty() || state.width < 1) return;
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0700);
  std::string temporary = path + ".new";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[64];
  int length =
      std::snprintf(line, sizeof line, "%dx%d%s\n", state.width, state.height, state.fullScreen ? " fullscreen" : "");
  bool written = write(fd, line, static_cast<size_t>(length)) == length;
  if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace

void WindowDisplay::OpenWindow() {
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(0, &usable);
  int scale = FirstWindowScale(usable.w, usable.h);
  // MIRQUAND_WINDOW over what the last run left; a size below 320 x 240 is
  // raised to it, one beyond the screen kept to it.
  WindowState state = ReadWindowState();
  if (options_.width > 0) state = WindowState{options_.width, options_.height, false};
  if (options_.fullScreen) state.fullScreen = true;
  int width = 320 * scale, height = 240 * scale;
  if (state.width > 0) {
    width = std::clamp(state.width, 320, std::max(320, usable.w));
    height = std::clamp(state.height, 240, std::max(240, usable.h));
  }
  windowedWidth_ = width;
  windowedHeight_ = height;
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
  if (window_ == nullptr) {
    std::fprintf(stderr, "mirquand: the window cannot be opened (%s)\n", SDL_GetError());
    return;
  }
  // No smaller than the screen's own size at its shape.
  SDL_SetWindowMinimumSize(window_, 320, 240);
  // The desktop's icon, from the program's picture.
  if (SDL_Surface* icon =
          SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(kWindowIcon), kWindowIconSize, kWindowIconSize,
                                             32, kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32)) {
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) {
    // The hints' choice may be missing: the first one that works.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
  }
  if (renderer_ == nullptr) {
    std::fprintf(stderr, "mirquand: the window cannot be drawn in (%s)\n", SDL_GetError());
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return;
  }
  SDL_RendererInfo info;
  drawingStays_ = SDL_GetRendererInfo(renderer_, &info) == 0 && std::strcmp(info.name, "software") == 0;
  // Pictures at most at the display's refresh rate (60 a second where it
  // does not say).
  SDL_DisplayMode mode;
  bool known = SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0;
  pacer_.SetMostPicturesPerSecond(known ? mode.refresh_rate : 60);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  pacer_.Start();
  fullScreen_ = false;
  if (state.fullScreen) {
    fullScreen_ = true;
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    pointerStill_ = realClock_.Now();
  }
}

void WindowDisplay::CloseWindow() {
  // Remembered for the next run, however the window closes.
  if (window_ != nullptr) {
    if (!fullScreen_) SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
    WriteWindowState(WindowState{windowedWidth_, windowedHeight_, fullScreen_});
  }
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  rect_ = WindowPictureRect{};
}

void WindowDisplay::NoticeClose() {
  if (!closed_) {
    closed_ = true;
    if (window_ != nullptr) Guarded([&] { SDL_HideWindow(window_); });
  }
  if (switching_ || closeReported_) return;
  closeReported_ = true;
  ReportClosed();
}

void WindowDisplay::TakeEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: closed_ = true; break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: closed_ = true; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED: redraw_ = true; break;
        default: break;
      }
      break;
    case SDL_MOUSEMOTION:
      pointerStill_ = realClock_.Now();
      ShowPointer(true);
      break;
    case SDL_KEYDOWN:
      if (event.key.repeat != 0) break;
      // Esc leaves full screen, as in a player of films; elsewhere it is a
      // key like any other.
      if (TogglesFullScreen(event.key) || (fullScreen_ && event.key.keysym.sym == SDLK_ESCAPE)) {
        if (!fullScreen_) SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
        fullScreen_ = !fullScreen_;
        SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        redraw_ = true;
        pointerStill_ = realClock_.Now();
        ShowPointer(true);
      } else if (event.key.keysym.sym == SDLK_F12 || event.key.keysym.sym == SDLK_PRINTSCREEN) {
        screenshotAsked_ = true;  // not a key that ends a wait
      } else if (event.key.keysym.sym == SDLK_PAUSE && !paused_) {
        pauseAsked_ = true;
      } else if (!IsModifier(event.key.keysym.sym)) {
        keyPressed_ = true;
      }
      break;
    default: break;
  }
}

void WindowDisplay::TakeEvents(int waitMilliseconds) {
  if (window_ == nullptr) return;
  // On X11 SDL's own wait is not used: it has a wake-up message sent to the
  // window over a second connection, which can reach the server after the
  // window has gone, and Xlib then ends the process. There the wait is for
  // the server's next message on the window's own connection. On Wayland
  // SDL's wait watches the compositor's connection itself; elsewhere short
  // sleeps between looks serve.
  if (connection_ == -2) {
    connection_ = XConnectionOf(window_);
    const char* driver = SDL_GetCurrentVideoDriver();
    sdlWaits_ = connection_ < 0 && driver != nullptr && std::strcmp(driver, "wayland") == 0;
  }
  SDL_Event event;
  bool any = false;
  const Nanoseconds deadline = clock_.Now() + std::chrono::milliseconds{waitMilliseconds};
  for (int waited = 0;;) {
    while (SDL_PollEvent(&event) != 0) {
      TakeEvent(event);
      any = true;
    }
    if (any || waited >= waitMilliseconds) break;
    if (connection_ >= 0) {
      const Nanoseconds left = deadline - clock_.Now();
      if (left <= Nanoseconds{0}) break;
      pollfd ready{connection_, POLLIN, 0};
      poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
      continue;
    }
    if (sdlWaits_) {
      const Nanoseconds left = deadline - clock_.Now();
      if (left <= Nanoseconds{0}) break;
      if (SDL_WaitEventTimeout(&event, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count())) !=
          0) {
        TakeEvent(event);
        any = true;
      }
      continue;
    }
    int slice = std::min(kEventSlice, waitMilliseconds - waited);
    clock_.Sleep(std::chrono::milliseconds{slice});
    waited += slice;
  }
  if (screenshotAsked_) {
    screenshotAsked_ = false;
    if (shown_.Valid() && options_.saveScreenshot != nullptr) options_.saveScreenshot(shown_.Picture());
  }
  if (pauseAsked_ && !closed_) PauseUntilKey();
  if (fullScreen_ && pointerShown_ && PointerHideIn() <= 0) ShowPointer(false);
  if (closed_) NoticeClose();
}

int WindowDisplay::PointerHideIn() {
  if (!fullScreen_ || !pointerShown_) return std::numeric_limits<int>::max();
  const Nanoseconds left = pointerStill_ + kPointerStillness - realClock_.Now();
  return static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

void WindowDisplay::ShowPointer(bool shown) {
  if (shown == pointerShown_) return;
  pointerShown_ = shown;
  SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void WindowDisplay::AwaitEvent(int milliseconds) {
  if (connection_ >= 0) {
    pollfd ready{connection_, POLLIN, 0};
    poll(&ready, 1, milliseconds);
  } else if (sdlWaits_) {
    SDL_WaitEventTimeout(nullptr, milliseconds);  // the event stays queued
  } else {
    realClock_.Sleep(std::chrono::milliseconds{std::min(milliseconds, kEventSlice)});
  }
}

void WindowDisplay::SetTitle() {
  if (window_ != nullptr) SDL_SetWindowTitle(window_, paused_ ? kPausedTitle : holding_ ? kHoldTitle : kTitle);
}

void WindowDisplay::PauseUntilKey() {
  pauseAsked_ = false;
  paused_ = true;
  SetTitle();
  const Nanoseconds start = realClock_.Now();
  bool resumed = false;
  SDL_Event event;
  while (!resumed && !closed_) {
    while (!resumed && SDL_PollEvent(&event) != 0) {
      // Full screen is switched while paused; any other key that is no
      // modifier goes on, and is taken by the pause alone.
      bool key = event.type == SDL_KEYDOWN && event.key.repeat == 0;
      bool screenKey = key && (TogglesFullScreen(event.key) || (fullScreen_ && event.key.keysym.sym == SDLK_ESCAPE));
      if (key && !screenKey && !IsModifier(event.key.keysym.sym)) {
        resumed = true;
      } else {
        TakeEvent(event);
      }
    }
    if (redraw_) PresentShown();
    if (!resumed && !closed_) AwaitEvent(1000);
  }
  clock_.AddPause(realClock_.Now() - start);
  paused_ = false;
  SetTitle();
}

void WindowDisplay::Present(const PixelPicture& picture) {
  if (window_ == nullptr || closed_) return;
  pacer_.PictureStarted();
  int areaWidth = 0, areaHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &areaWidth, &areaHeight);
  WindowPictureRect rect = FitWindowPicture(areaWidth, areaHeight);
  if (rect.width <= 0) return;
  // The whole picture for a new texture (the first picture, a new size) and
  // where the window asks to be drawn again; otherwise only the part of it
  // that the changes since the last picture reach.
  bool whole = redraw_ || !shown_.Valid();
  if (texture_ == nullptr || !(rect == rect_)) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, rect.width, rect.height);
    if (texture_ == nullptr) return;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    rect_ = rect;
    scaler_.Resize(rect.width, rect.height);
    whole = true;
  }
  WindowPictureRect changed{0, 0, rect.width, rect.height};
  if (whole) {
    scaler_.Scale(picture, pixels_);
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), rect.width * 4);
  } else {
    changed = scaler_.ScaleChanges(picture, pixels_);
    if (changed.width > 0 && changed.height > 0) {
      SDL_Rect part{changed.x, changed.y, changed.width, changed.height};
      const uint32_t* first =
          &pixels_[static_cast<size_t>(changed.y) * static_cast<size_t>(rect.width) + static_cast<size_t>(changed.x)];
      SDL_UpdateTexture(texture_, &part, first, rect.width * 4);
    }
  }
  if (whole || !drawingStays_) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect target{rect.x, rect.y, rect.width, rect.height};
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  } else if (changed.width > 0 && changed.height > 0) {
    // The rest of the window still shows the last picture.
    SDL_Rect part{changed.x, changed.y, changed.width, changed.height};
    SDL_Rect target{rect.x + changed.x, rect.y + changed.y, changed.width, changed.height};
    SDL_RenderCopy(renderer_, texture_, &part, &target);
  }
  SDL_RenderPresent(renderer_);

  shown_.Keep(picture);
  redraw_ = false;
  pacer_.PictureSent();
}

void WindowDisplay::PresentShown() {
  if (!shown_.Valid()) return;
  Present(shown_.Picture());
}

void WindowDisplay::OfferPicture(const PixelPicture& picture) {
  if (mode_ != 1 || window_ == nullptr || picture.attributes == nullptr) return;
  offered_ = picture;
  if (!pacer_.OfferDue()) return;
  Guarded([&] {
    // Events are taken as often as pictures are due, closes among them.
    TakeEvents();
    if (closed_) return;
    PresentIfChanged(picture);
  });
}

void WindowDisplay::PresentIfChanged(const PixelPicture& picture) {
  bool same = shown_.Same(picture);
  if (same && !redraw_) {
    pacer_.PictureStarted();  // nothing to draw: due again an interval from now
    return;
  }
  Present(picture);
}

void WindowDisplay::WaitUntil(const PixelPicture& picture, Nanoseconds until) {
  // No window (it could not be opened): nothing to watch, nothing to wait for.
  if (mode_ != 1 || window_ == nullptr || picture.attributes == nullptr) return;
  offered_ = picture;
  Guarded([&] { FollowUntil(picture, until); });
}

void WindowDisplay::FollowUntil(const PixelPicture& picture, Nanoseconds until) {
  for (;;) {
    // The events are followed while the run waits: a close ends the run
    // there, a resize or an exposure draws the picture again.
    TakeEvents();
    if (closed_) return;
    Nanoseconds now = clock_.Now();
    if (now >= pacer_.NextDue() || redraw_) {
      PresentIfChanged(picture);
      now = clock_.Now();
    }
    if (now >= until) return;
    clock_.Sleep(std::min({until, pacer_.NextDue(), now + std::chrono::milliseconds{kEventSlice}}) - now);
  }
}

void WindowDisplay::PresentPicture(const PixelPicture& picture) {
  if (mode_ != 1 || window_ == nullptr || picture.attributes == nullptr) return;
  offered_ = picture;
  Guarded([&] {
    TakeEvents();
    Present(picture);
  });
}

void WindowDisplay::TakePendingEvents() {
  Guarded([&] { TakeEvents(); });
}

void WindowDisplay::DiscardKeys() {
  Guarded([&] { TakeEvents(); });
  keyPressed_ = false;
}

bool WindowDisplay::WaitForKey(int milliseconds) {
  if (window_ == nullptr || closed_) return true;
  Guarded([&] {
    if (!keyPressed_) TakeEvents(std::max(milliseconds, 1));
    if (redraw_) PresentShown();
  });
  if (closed_) return true;
  bool pressed = keyPressed_;
  keyPressed_ = false;
  return pressed;
}

void WindowDisplay::Hold() {
  const Nanoseconds hold = FromSeconds(options_.holdSeconds);
  if (hold <= Nanoseconds{0} || closed_) return;
  DiscardKeys();
  holding_ = true;
  SetTitle();
  const Nanoseconds deadline = clock_.Now() + hold;
  while (!closed_ && !keyPressed_) {
    const Nanoseconds left = deadline - clock_.Now();
    if (left <= Nanoseconds{0}) break;
    const auto leftMilliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // Where the connection can be watched, one wait for the whole hold: the
    // process wakes only for events.
    // In full screen the wait ends when the pointer is to be hidden.
    const int64_t slice = std::max(
        1, std::min(connection_ >= 0 || sdlWaits_ ? std::numeric_limits<int>::max() : kHoldSlice, PointerHideIn()));
    TakeEvents(static_cast<int>(std::clamp<int64_t>(leftMilliseconds, 1, slice)));
    if (redraw_) PresentShown();
  }
  holding_ = false;
}

void WindowDisplay::SetMode(int mode) {
  switching_ = true;
  if (mode == 1) {
    Guarded([&] {
      if (window_ == nullptr && !closed_) OpenWindow();
    });
    mode_ = 1;
    shown_.Forget();
    offered_ = PixelPicture{nullptr, nullptr};
  } else {
    if (mode_ == 1 && window_ != nullptr) {
      Guarded([&] {
        // The finished picture, once more and whole, before the window goes.
        TakeEvents();
        if (offered_.attributes != nullptr) Present(offered_);
        if (shown_.Valid()) Hold();
        CloseWindow();
      });
    }
    mode_ = 0;
  }
  switching_ = false;
  if (closed_ && !closeReported_) NoticeClose();
}

}  // namespace mirquand

namespace {

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Without a session bus the D-Bus library that SDL uses (for the screen
// saver and input methods) would launch one on the X server, and that bus
// daemon would outlive the run: where none is to be had, the address named
// is one that fails at once.
void KeepFromLaunchingABus() {
  if (Named("DBUS_SESSION_BUS_ADDRESS")) return;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    struct stat bus;
    if (stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode)) return;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/none", 1);
}

// Whether the chosen drivers may include X11.
bool MayUseX11() {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  return Named("DISPLAY") && (chosen == nullptr || *chosen == '\0' || std::strstr(chosen, "x11") != nullptr);
}

}  // namespace

// The module's entry: SDL's video started, or the reason it cannot be.
extern "C" __attribute__((visibility("default"))) mirquand::DisplayDevice* MirquandOpenWindowDisplay3(
    const mirquand::WindowOptions& options, char* failure, size_t failureSize) {
  using mirquand::XServerAnswer;
  // The frame handles the signals itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  KeepFromLaunchingABus();
  bool userChose = Named("SDL_VIDEODRIVER");
  bool wayland = Named("WAYLAND_DISPLAY");
  // An X server that takes the connection and never answers would hold
  // SDL's start for ever: it is asked first, within a bound.
  if (MayUseX11() && mirquand::ProbeXServer(mirquand::kAnswerBound) == XServerAnswer::Silent) {
    if (!wayland || userChose) {
      std::snprintf(failure, failureSize, "the display server does not answer");
      return nullptr;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
  } else if (!userChose && !wayland) {
    // Without a Wayland display named, X11 alone is tried (the Wayland
    // client library would write its own complaint on standard error).
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  // SDL's X11 driver starts no thread; on Wayland the window's decorations
  // may, and a thread started there is born with the signals that the main
  // thread takes blocked.
  sigset_t held, old;
  sigfillset(&held);
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, fault);
  if (wayland) pthread_sigmask(SIG_BLOCK, &held, &old);
  int started = SDL_Init(SDL_INIT_VIDEO);
  if (wayland) pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (started != 0) {
    std::snprintf(failure, failureSize, "%s", SDL_GetError());
    SDL_Quit();
    return nullptr;
  }
  // SDL falls back on drivers that show nothing (offscreen, dummy): those
  // only where the user chose them.
  const char* driver = SDL_GetCurrentVideoDriver();
  bool shows = driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
  if (!shows && !userChose) {
    std::snprintf(failure, failureSize, "neither an X server nor a Wayland compositor can be reached");
    SDL_Quit();
    return nullptr;
  }
  // Keys are keys here, not text for an input method.
  SDL_StopTextInput();
  // The picture is scaled here, so drawing it is one copy: on X11 straight
  // into shared memory, without starting an OpenGL stack for it (that alone
  // takes longer than the whole run). The user's own choices stand.
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
    if (std::getenv("SDL_RENDER_DRIVER") == nullptr) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (std::getenv("SDL_FRAMEBUFFER_ACCELERATION") == nullptr) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A broken connection comes back to the device, which ends the run in
    // order, where Xlib would end the process.
    mirquand::WatchXConnection(mirquand::OnConnectionLost);
  }
  return new mirquand::WindowDisplay(options);
}

static_assert(std::is_same_v<decltype(&MirquandOpenWindowDisplay3), mirquand::OpenWindowFunction>,
              "the entry has the agreed type");
