// Requests to an X server that the window tests make through Xlib
// directly (Xlib's macros kept out of the tests' own sources).
#pragma once

#include <string>

namespace mirquand::test {

// Asks the window to close (WM_DELETE_WINDOW) on the X server named; once
// this returns the request has reached the window's client, whether or not
// it reads it. False if the server cannot be reached.
bool RequestWindowClose(const std::string& display, unsigned long window);

// Whether the pointer shows anything where it stands (the server's cursor
// image has a pixel that is not transparent); false if the server cannot be
// reached.
bool PointerShows(const std::string& display);

}  // namespace mirquand::test
