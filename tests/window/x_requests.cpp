#include "x_requests.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace mirquand::test {

bool RequestWindowClose(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
  // The server has handled the request, and the event is on its way out.
  XSync(x, False);
  XCloseDisplay(x);
  return sent;
}

bool PointerShows(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  bool shows = false;
  if (XFixesCursorImage* image = XFixesGetCursorImage(x)) {
    for (size_t i = 0; i < static_cast<size_t>(image->width) * image->height; ++i)
      shows = shows || (image->pixels[i] >> 24 & 0xFF) != 0;
    XFree(image);
  }
  XCloseDisplay(x);
  return shows;
}

}  // namespace mirquand::test
