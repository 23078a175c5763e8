// The window's X server connection, watched beside SDL, which opens it: a
// first answer waited for within a bound, and a connection that breaks
// reported to the device instead of ending the process.
#pragma once

struct SDL_Window;

namespace mirquand {

enum class XServerAnswer { Answered, Refused, Silent };

// Connects to the X server that DISPLAY names and waits at most the time
// given for its answer to the connection: Refused when there is none to
// connect to or it turns the connection away, Silent when it takes the
// connection and says nothing in time (the connection is then left to a
// thread of its own, which stays blocked without harm).
XServerAnswer ProbeXServer(int milliseconds);

// From now on a broken connection to the X server calls lost, which must
// not return (Xlib ends the process if it does); it is called from deep in
// whatever SDL call found the break, and the connection must not be used
// again.
void WatchXConnection(void (*lost)());

// The descriptor of the X server connection that the window is drawn over,
// -1 where it is not an X11 window.
int XConnectionOf(SDL_Window* window);

}  // namespace mirquand
