#pragma once
// Which of a second's 30 ticks a camera draws at, by how many frames it has in that second.

#include <array>
#include <cstdint>

namespace Vorel::savevideo {

// Entry n (counts above 30 use entry 30) sets exactly n of the bits 0..29, spread over the second;
// entries 1..14 also carry bits 30 and 31, which no tick reaches.
extern const std::array<std::uint32_t, 31> tickMaskTable;

// The entry for a count of frames.
std::uint32_t tickMaskFor(std::uint32_t count);

// The ticks a camera with count frames in a second draws at, at the frames' own times: the entry's
// spacing from the second's start on (its first tick moved to 0), so a picture is written when its
// second's sound reaches it. 10 frames: 0, 3, ..., 27; 2: 0 and 15; 1: 0.
std::uint32_t ownTimeTicks(std::uint32_t count);

} // namespace Vorel::savevideo
