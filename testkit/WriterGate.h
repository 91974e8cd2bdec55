#pragma once
// A gate the tests put in the video writer's way (through its second-written hook), to hold an export at a
// known point whatever the machine's speed: a file that holds a number of seconds. While that file exists,
// the writer waits once it has written that many seconds of the range (and says so once on standard
// error), with the Player held back by the queue's bound; removing the file lets it go on, and a stop ends
// the wait. Set before the export starts: an export keeps the gate it started with.
//
// Header only: the test kit does not link the video export; whoever uses the gate does.

#include "videoexport/SaveVideoMain.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace Vorel::testkit {

// The seconds written at which a writer waits at the gate now, 0 when none waits.
inline std::atomic<std::uint32_t>& writerHeldAt() {
    static std::atomic<std::uint32_t> seconds{0};
    return seconds;
}

// The gate at file (empty: none) for the exports started from now on.
inline void setWriterGate(const std::string& file) {
    if (file.empty()) {
        savevideo::setSecondWrittenHook(nullptr);
        return;
    }
    savevideo::setSecondWrittenHook([file](std::uint32_t secondsDone, const std::function<bool()>& ended) {
        const auto shut = [&] {
            std::ifstream in(file);
            std::uint32_t seconds = 0;
            return in && (in >> seconds) && secondsDone >= seconds;
        };
        if (!shut())
            return;
        std::fprintf(stderr, "video writer: held at the gate after %u s\n",
                     static_cast<unsigned>(secondsDone));
        std::fflush(stderr);
        writerHeldAt() = secondsDone;
        while (!ended() && shut())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        writerHeldAt() = 0;
    });
}

} // namespace Vorel::testkit
