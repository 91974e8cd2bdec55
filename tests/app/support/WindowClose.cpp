/*
 * Parses the window id, opens a display connection of its own, sends one close request and
 * disconnects, without waiting for the window to go.
 */
#include "support/WindowClose.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace apptest {

bool closeAsWindowManager(const std::string& display, const std::string& window) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(window.c_str(), &end, 0);
    // An empty id needs its own test, since strtoul then stops on the terminator as it does after
    // a good number; "12ab" stops at the 'a' and is refused.
    if (window.empty() || end == nullptr || *end != '\0' || display.empty())
        return false;
    Display* server = XOpenDisplay(display.c_str());
    if (server == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(server, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(server, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(server, id, False, NoEventMask, &event);
    XSync(server, False);
    XCloseDisplay(server);
    return sent != 0;
}

} // namespace apptest
