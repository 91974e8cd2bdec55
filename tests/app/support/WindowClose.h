#pragma once
// Closing a test program's window from outside, as a user does through the window manager.

#include <string>

namespace apptest {

// Asks the window to close as a window manager's close button does: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW, sent straight through Xlib so the time to close is the program's alone. False when the
// display could not be opened or the window id is not a number.
bool closeAsWindowManager(const std::string& display, const std::string& window);

} // namespace apptest
