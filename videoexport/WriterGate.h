#pragma once
// A gate the tests put in the video writer's way, to hold an export at a known point whatever the
// machine's speed: the environment variable REEL_VIDEO_GATE names a file that holds a number of seconds.
// While that file exists, the writer waits once it has written that many seconds of the range (and says
// so once on standard error), with the Player held back by the queue's bound; removing the file lets it
// go on, and a stop ends the wait. Without the variable the gate is open and costs nothing.

#include <cstdint>
#include <functional>
#include <string>

namespace Vorel::savevideo {

class WriterGate {
public:
    // Reads the variable (the thread that starts the export, before the writer runs).
    void arm();
    // The writer after each second: waits while the gate is shut at secondsDone, or until ended() says the
    // export ended.
    void pass(std::uint32_t secondsDone, const std::function<bool()>& ended);

private:
    // The seconds the gate file names while it exists.
    bool shutAt(std::uint32_t secondsDone) const;

    std::string file_;
};

} // namespace Vorel::savevideo
