/*
 * Holds the calling thread once a number of seconds, read from a file named by an environment
 * variable, has been reached. Without the variable, pass returns at once.
 */
#include "videoexport/WriterGate.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace Vorel::savevideo {

void WriterGate::arm() {
    const char* file = std::getenv("REEL_VIDEO_GATE");
    file_ = file != nullptr ? file : "";
}

// The file is read anew at each poll, so raising its number, removing it or leaving no number in
// it releases the wait.
bool WriterGate::shutAt(std::uint32_t secondsDone) const {
    std::ifstream in(file_);
    std::uint32_t seconds = 0;
    return in && (in >> seconds) && secondsDone >= seconds;
}

void WriterGate::pass(std::uint32_t secondsDone, const std::function<bool()>& ended) {
    if (file_.empty() || !shutAt(secondsDone))
        return;
    std::fprintf(stderr, "video writer: held at the gate after %u s\n", static_cast<unsigned>(secondsDone));
    std::fflush(stderr);
    while (!ended() && shutAt(secondsDone))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace Vorel::savevideo
