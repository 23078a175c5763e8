#include "x_requests.h"

#include <X11/Xlib.h>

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

}  // namespace mirquand::test
