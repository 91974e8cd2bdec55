#pragma once
// Recordings whose clock was set back: frames of several Spot generations over a few banks and partitions,
// some index entries spoiled, and brute-force answers to the searches by generation (which frame a probe
// of each generation must land on), computed over the plain frame list.
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/PackedTime.h"
#include "foundation/Spot.h"
#include "foundation/TimeRange.h"
#include "testkit/playback/PlaybackImage.h"

namespace Vorel::playtest {

struct RecordingBank {
    unsigned partition;
    uint8_t type;
    std::vector<testkit::Shot> frames; // in Spot order
    std::vector<size_t> spoiled;       // entries whose index record is made unreadable
};

struct Recording {
    std::vector<RecordingBank> banks;

    // Writes the banks into img, spoils the chosen entries and publishes the group.
    StorageGroup& write(testkit::PlaybackImage& img) const;
};

// A frame as the searches may see it: undamaged, with its Spot.
struct PlainFrame {
    Spot spot;
    bool key;
};

// Every unspoiled frame of the recording, in Spot order.
std::vector<PlainFrame> plainFrames(const Recording& rec);
// Distinct generations of the plain frames.
size_t generationCount(const std::vector<PlainFrame>& frames);

// Random recordings: 1 to maxGenerations generations (numbers with small steps and rare huge jumps), each
// a stretch of seconds that may overlap the others' by wall-clock time, written as three chains over one
// or two partitions; with spoil, a few entries are made unreadable.
Recording randomRecording(std::mt19937& rng, unsigned maxGenerations, bool spoil);

// The wall-clock time of second s after 10:00:00 of the test day.
PackedTime timeAt(uint32_t second);

// What the begin search must find: for each generation x it searches, the first frame at or after
// (x, from, 0), taken when its time is `from` or it lies in x within [from, to]; each frame once, at most
// 100, ascending. openBegin: only the first generation is searched.
std::vector<Spot> bruteBegins(const std::vector<PlainFrame>& frames, bool openBegin, PackedTime from,
                              PackedTime to);
// The mirror image: the last frame at or before (x, to, last tick), taken when its time is `to` or it lies
// in x within [from, to]; descending. openEnd: only the last generation.
std::vector<Spot> bruteEnds(const std::vector<PlainFrame>& frames, bool openEnd, PackedTime from,
                            PackedTime to);
// Every begin with every end not before it, ordered by begin then end; open bounds when a side is empty.
std::vector<TimeRange> bruteScopes(const std::vector<Spot>& begins, const std::vector<Spot>& ends);
// What the spot loader must list: for each generation x from the last down to that of the first key frame,
// the last frame at or before (x, t, last tick) when it lies in the second t and not below that generation;
// each frame once, newest first, at most 1,000.
std::vector<Spot> bruteSpots(const std::vector<PlainFrame>& frames, PackedTime t);

} // namespace Vorel::playtest
