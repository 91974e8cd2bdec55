/*
 * Keeps the added spans as one interval map per generation and, after each change, flattens them
 * into a fresh snapshot with running start positions. Lookups in both directions binary search
 * that snapshot and never touch the maps, so a change reaches readers only through publish(). The
 * most recent result of timeAt is shared state of its own, under a separate lock.
 */
#include "media/model/SpanTimeline.h"

#include "foundation/Invariant.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Vorel {

namespace {

// Sums are kept in 64 bits and saturate here instead of wrapping: 3000000000 becomes 2147483647.
int clampInt(std::int64_t v) {
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Spans order by (generation signed, begin time unsigned).
bool keyLess(std::uint32_t genA, std::uint32_t timeA, std::uint32_t genB, std::uint32_t timeB) {
    // The signed cast puts generation 0xFFFFFFFF (-1) before 0. This must agree with
    // GenerationOrder, which decides the order in which publish() emits spans.
    if (genA != genB)
        return static_cast<std::int32_t>(genA) < static_cast<std::int32_t>(genB);
    return timeA < timeB;
}

// The header's invariants (1) to (3) of a snapshot about to be published.
void checkSnapshot(const std::vector<SpanTimeline::Span>& spans, std::int64_t total) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const SpanTimeline::Span& s = spans[i];
        if (i > 0) {
            const SpanTimeline::Span& p = spans[i - 1];
            REEL_INVARIANT(keyLess(p.generation, p.begin.value(), s.generation, s.begin.value()),
                           "SpanTimeline (1): spans in generation and begin order");
            REEL_INVARIANT(p.generation != s.generation || p.end.value() <= s.begin.value(),
                           "SpanTimeline (2): spans of one generation never overlap");
        }
        REEL_INVARIANT(s.startSeconds == sum, "SpanTimeline (3): a span starts after the lengths before it");
        sum += s.length;
    }
    REEL_INVARIANT(total == sum, "SpanTimeline (3): the total is the sum of the lengths");
}

} // namespace

// Starting with an empty snapshot means the pointer is never null, so readers need no null check.
SpanTimeline::SpanTimeline() : snapshot_(std::make_shared<const Snapshot>()) {}

void SpanTimeline::clear() {
    generations_.clear();
    publish();
}

void SpanTimeline::addSpan(const TimeRange& range) {
    Spot b = range.begin, e = range.end;
    if (!b.isValid() || !e.isValid() || b.generation != e.generation || b.time == e.time)
        return;
    // The merge below relies on lo < hi; equal times have already been turned away.
    if (e.time < b.time)
        std::swap(b, e);
    Intervals& set = generations_[b.generation];
    std::uint32_t lo = b.time.value(), hi = e.time.value();
    // The first span that could overlap: the last one beginning at or before lo, else the first after.
    auto it = set.upper_bound(lo);
    if (it != set.begin()) {
        auto prev = std::prev(it);
        // The comparison is strict, so a span ending exactly at lo only touches the new one and
        // stays separate.
        if (prev->second > lo)
            it = prev;
    }
    // Swallow every span overlapping [lo, hi]; touching ones stay separate.
    while (it != set.end() && it->first < hi) {
        if (it->second <= lo) {
            ++it;
            continue;
        }
        // With raw values 10-20 and 30-40 stored, adding 15-35 grows to 10-35, then to 10-40, and
        // one entry replaces both. Raising hi lets the loop reach further spans.
        lo = std::min(lo, it->first);
        hi = std::max(hi, it->second);
        it = set.erase(it);
    }
    set.emplace(lo, hi);
    publish();
}

void SpanTimeline::publish() {
    auto next = std::make_shared<Snapshot>();
    std::int64_t sum = 0;
    for (const auto& [generation, set] : generations_) {
        for (const auto& [lo, hi] : set) {
            const std::int64_t length = secondsBetween(PackedTime(lo), PackedTime(hi));
            next->spans.push_back(Span{generation, PackedTime(lo), PackedTime(hi), sum, length});
            // Spans of 10 s and 5 s get start positions 0 and 10, and a total of 15.
            sum += length;
        }
    }
    next->total = sum;
    if constexpr (kInvariantChecks)
        checkSnapshot(next->spans, next->total);
    std::shared_ptr<const Snapshot> old;
    {
        std::lock_guard lock(snapshotMutex_);
        old = std::exchange(snapshot_, std::move(next));
    }
    // The previous snapshot goes here, outside the lock, unless a reader still holds it.
}

int SpanTimeline::secondsBetween(const PackedTime& a, const PackedTime& b) {
    const std::int64_t d = spanBetween(a, b).totalSeconds();
    return clampInt(d < 0 ? -d : d);
}

int SpanTimeline::secondsTo(const Spot& s) const {
    // The local pointer keeps this snapshot alive for the whole search, even if publish() replaces
    // it meanwhile.
    const auto snap = snapshot();
    const auto& spans = snap->spans;
    const std::uint32_t t = s.time.value();
    // The first span ordered after s.
    auto after = std::upper_bound(spans.begin(), spans.end(), 0, [&](int, const Span& sp) {
        return keyLess(s.generation, t, sp.generation, sp.begin.value());
    });
    if (after != spans.begin()) {
        const Span& sp = *std::prev(after);
        // The span found begins at or before s, so only its end needs testing.
        if (sp.generation == s.generation && t <= sp.end.value())
            return clampInt(sp.startSeconds + secondsBetween(sp.begin, s.time));
        // A time in the gap after a first span of 10 s gives 10, the same position as the start of
        // the next span.
        return clampInt(sp.startSeconds + sp.length);
    }
    return 0;
}

Spot SpanTimeline::timeAt(int seconds) {
    const auto snap = snapshot();
    const auto& spans = snap->spans;
    // The first span whose end lies at or after the position.
    auto it =
        std::lower_bound(spans.begin(), spans.end(), static_cast<std::int64_t>(seconds),
                         [](const Span& sp, std::int64_t v) { return sp.startSeconds + sp.length < v; });
    std::lock_guard lock(lastMutex_);
    // Positions past the total give end(), and negative ones fail the start test. With spans of 10
    // s and 5 s, position 10 yields the end of the first span, not the begin of the second.
    if (it != spans.end() && it->startSeconds <= seconds) {
        TimeSpan offset;
        offset.setSeconds(clampInt(seconds - it->startSeconds));
        last_ = Spot(it->generation, it->begin.plus(offset), 0);
    }
    return last_;
}

Spot SpanTimeline::lastTimeAt() const {
    std::lock_guard lock(lastMutex_);
    return last_;
}

int SpanTimeline::sumSeconds() const {
    return clampInt(snapshot()->total);
}

} // namespace Vorel
