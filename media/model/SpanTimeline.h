#pragma once

// The recorded spans of a clip laid end to end as one scale of seconds for the seek slider: gaps take no
// room, and spans of later recorder generations (the clock was set back) follow those of earlier ones.
//
// Invariants of the published snapshot:
//   (1) spans are ordered by generation (signed) and, within one, by begin time;
//   (2) spans of one generation never overlap (touching spans may stay apart; they add no gap);
//   (3) startSeconds[i] is the sum of the lengths of spans 0..i-1.
// The UI thread adds spans; the video thread converts positions at any time. Readers take the current
// snapshot, which is immutable, so they never see a list being changed or freed; the lock guards only the
// pointer's hand-over, never a search.

#include "foundation/PackedTime.h"
#include "foundation/Spot.h"
#include "foundation/TimeRange.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Vorel {

class SpanTimeline {
public:
    struct Span {
        std::uint32_t generation;
        PackedTime begin;
        PackedTime end;
        std::int64_t startSeconds; // position of begin on the scale
        std::int64_t length;       // end - begin in seconds
    };

    SpanTimeline();

    // Every span removed.
    void clear();
    // Adds the range and merges it with the spans it overlaps (a true interval union). A range whose
    // bounds are equal, invalid or of different generations adds nothing; reversed bounds are swapped.
    void addSpan(const TimeRange& range);

    // |a - b| in seconds of the two wall-clock readings.
    static int secondsBetween(const PackedTime& a, const PackedTime& b);

    // The position of s: inside a span its offset plus the spans before it; in a gap (or outside every
    // span) the total of the spans ordered before it.
    int secondsTo(const Spot& s) const;
    // The spot at a position (generation, begin moved forward, tick 0), the first span holding it
    // (both ends inclusive). Outside every span the previous result stays (invalid before the first).
    Spot timeAt(int seconds);
    Spot lastTimeAt() const;

    // The sum of every span's length.
    int sumSeconds() const;
    // The total the window keeps for the slider (set when the clip is loaded).
    void setTotalSeconds(int total) { total_.store(total, std::memory_order_relaxed); }
    int totalSeconds() const { return total_.load(std::memory_order_relaxed); }

    std::vector<Span> spans() const { return snapshot()->spans; }

private:
    struct Snapshot {
        std::vector<Span> spans;
        std::int64_t total = 0;
    };
    using Intervals = std::map<std::uint32_t, std::uint32_t>; // begin value -> end value, disjoint
    struct GenerationOrder {
        bool operator()(std::uint32_t a, std::uint32_t b) const {
            return static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b);
        }
    };

    std::shared_ptr<const Snapshot> snapshot() const {
        std::lock_guard lock(snapshotMutex_);
        return snapshot_;
    }
    void publish();

    // UI thread only.
    std::map<std::uint32_t, Intervals, GenerationOrder> generations_;

    mutable std::mutex snapshotMutex_;
    std::shared_ptr<const Snapshot> snapshot_; // under snapshotMutex_
    std::atomic<int> total_{0};
    mutable std::mutex lastMutex_;
    Spot last_;
};

} // namespace Vorel
