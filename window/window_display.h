// The window display device: the 320 x 200 graphics screen in a desktop
// window, drawn with SDL2 (X11 or Wayland). Text mode is not drawn: the
// window opens at the switch to the graphics mode and closes at the switch
// back, and the terminal the program was started from is left as it was.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "display/display_device.h"
#include "pacing/clock.h"
#include "pacing/picture_pacer.h"
#include "pacing/shown_picture.h"
#include "window/window_module.h"
#include "window/window_picture.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace mirquand {

// A clock with the time spent paused taken out: the window's pictures, the
// walk's schedule and the hold run on it, so that a pause (the Pause key)
// shifts them by its length.
class ShownTimeClock final : public Clock {
 public:
  explicit ShownTimeClock(Clock& real) : real_(real) {}
  Nanoseconds Now() override { return real_.Now() - paused_; }
  void Sleep(Nanoseconds duration) override { real_.Sleep(duration); }
  void AddPause(Nanoseconds duration) { paused_ += duration; }

 private:
  Clock& real_;
  Nanoseconds paused_{0};
};

// Called by Xlib when the connection to the X server breaks.
void OnConnectionLost();

class WindowDisplay final : public DisplayDevice {
 public:
  // SDL's video must be initialised (the module's entry does it).
  explicit WindowDisplay(const WindowOptions& options, Clock& clock = MonotonicClock());
  ~WindowDisplay() override;
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // The text screen is the terminal's, left alone: a usual one stands for it.
  TextScreenState StartupState() override { return TextScreenState{}; }
  bool OffersColourGraphics() override { return true; }
  void SetMode(int mode) override;
  void ClearTextRows(int, int) override {}
  void SetTextCursor(int, int) override {}
  void OfferPicture(const PixelPicture& picture) override;
  void PresentPicture(const PixelPicture& picture) override;
  Clock* LiveClock() override { return &clock_; }
  void WaitUntil(const PixelPicture& picture, Nanoseconds until) override;
  bool HasKeys() override { return window_ != nullptr; }
  void TakePendingEvents() override;
  void DiscardKeys() override;
  bool WaitForKey(int milliseconds) override;
  bool IsConsole() override { return options_.isConsole; }

 private:
  friend void OnConnectionLost();
  // Runs body, an entry's work on SDL, where the loss of the display
  // server's connection comes back: the device then forgets the window
  // without a further word to the server, says so, and reports a close.
  template <class Body>
  void Guarded(Body body);
  void LoseConnection();

  void OpenWindow();
  void CloseWindow();
  // Takes every event waiting, or waits at most the time given for the
  // first one.
  void TakeEvents(int waitMilliseconds = 0);
  void TakeEvent(const SDL_Event& event);
  // A close seen: the window is hidden at once, and the frame told (after a
  // mode switch under way has finished).
  void NoticeClose();
  void Present(const PixelPicture& picture);
  // A picture is due: picture is drawn if the window does not show it already.
  void PresentIfChanged(const PixelPicture& picture);
  void PresentShown();
  void Hold();
  void FollowUntil(const PixelPicture& picture, Nanoseconds until);
  // The Pause key: everything waits, the picture kept on the screen, until
  // another key (not a modifier).
  void PauseUntilKey();
  void SetTitle();
  // Waits at most the time given (real time) for the next event.
  void AwaitEvent(int milliseconds);
  // In full screen the pointer is hidden after a moment of stillness, and
  // shown again when it moves: the milliseconds until it is to be hidden.
  int PointerHideIn();
  void ShowPointer(bool shown);

  WindowOptions options_;
  Clock& realClock_;
  ShownTimeClock clock_;
  PicturePacer pacer_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  // Whether what the renderer drew stays in the window from one picture to
  // the next (the software renderer draws into the window's own pixels), so
  // that a picture need only draw what changed.
  bool drawingStays_ = false;
  SDL_Texture* texture_ = nullptr;
  WindowPictureRect rect_;
  WindowScaler scaler_;
  std::vector<uint32_t> pixels_;

  int mode_ = 0;
  bool switching_ = false;  // inside SetMode
  bool closed_ = false;     // the user closed the window
  bool closeReported_ = false;
  bool keyPressed_ = false;
  bool redraw_ = false;  // the window needs its picture again
  bool fullScreen_ = false;
  bool lost_ = false;
  bool pauseAsked_ = false;
  bool screenshotAsked_ = false;
  bool paused_ = false;
  bool holding_ = false;
  bool pointerShown_ = true;
  int windowedWidth_ = 0;  // the drawing size out of full screen
  int windowedHeight_ = 0;
  Nanoseconds pointerStill_{0};       // on the real clock              // the connection to the display server broke
  int connection_ = -2;               // the X server connection's descriptor; -1 none, -2 not yet asked
  bool sdlWaits_ = false;             // SDL's own wait serves (Wayland)
  sigjmp_buf* activeJump_ = nullptr;  // where a lost connection comes back to

  PixelPicture offered_{nullptr, nullptr};
  ShownPicture shown_;  // the picture in the window
};

}  // namespace mirquand
