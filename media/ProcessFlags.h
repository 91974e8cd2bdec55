#pragma once

// Process-wide flags that the playback threads write and the windows read, kept below the display so
// both sides reach them.

#include <atomic>

namespace Vorel {

// The wide-D1 flag of the last inspected frame header: written by the video thread, read as the wideD1
// argument of the resolution classification by the screen view, captures and the Frame Info window.
inline std::atomic<bool> wideD1{false};

} // namespace Vorel
