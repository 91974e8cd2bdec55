/*
 * Splits each text-in record into lines and files them in a fixed-size ring per camera, at the
 * newer or the older end depending on the record's time, so that entries stay in time order. For
 * drawing, a caller takes the lock, sets the current time, asks for a range and reads its entries.
 * The lock has to be held across all these steps, because the next record can move the ring's ends
 * and overwrite slots.
 */
#include "media/model/TextInStore.h"

#include "foundation/PackedTime.h"

#include <algorithm>
#include <cstring>

namespace Vorel::common {

namespace {
// Signed seconds from b to a.
std::int64_t secondsBetween(const Spot& a, const Spot& b) {
    return spanBetween(a.time, b.time).totalSeconds();
}
} // namespace

TextInStore::TextInStore() : rings_(kCameras) {
    // Any value but 0 counts as on, so text-in is enabled for every camera from the start.
    for (auto& m : markers_)
        m.store(1);
}

void TextInStore::setMarkers(std::uint32_t tick) {
    for (auto& m : markers_)
        m.store(tick);
}

// A transaction may stretch over several records: flag 0 opens one, 1 continues it, 2 closes it,
// and other values hold a whole one. Three lines give first, inside, inside for flag 0, but first,
// inside, inside with last for flag 3.
std::uint8_t TextInStore::lineKind(std::uint8_t flag, std::size_t index, bool isLast) {
    switch (flag) {
    case 0:
        return index == 0 ? kFirst : kInside;
    case 1:
        return kInside;
    case 2:
        return isLast ? kLast : kInside;
    default:
        // A single line that is a whole transaction carries both bits, 1 | 4 = 5.
        if (index == 0)
            return isLast ? kFirst | kLast : kFirst;
        return isLast ? kInside | kLast : kInside;
    }
}

// The lines point into the record's own buffer, so the record must outlive them.
std::vector<TextInStore::Line> TextInStore::splitLines(const TextInRecord& record) {
    std::vector<Line> lines;
    if (record.text == nullptr)
        return lines;
    const char* p = reinterpret_cast<const char*>(record.text);
    const char* const stop = p + std::min(record.length, TextInRecord::maxTextLength);
    while (p < stop) {
        const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(stop - p));
        const char* lineEnd = nul ? static_cast<const char*>(nul) : stop;
        // Two NULs in a row yield an empty line, while a NUL at the very end adds none: "A", NUL,
        // NUL, "B", NUL gives "A", an empty line and "B".
        lines.push_back(Line{p, static_cast<std::size_t>(lineEnd - p)});
        p = lineEnd + 1;
    }
    return lines;
}

void TextInStore::putEntry(TextInEntry& entry, const TextInRecord& record, const Line& line,
                           std::uint8_t kind) {
    entry.firstByte = record.carried0;
    entry.kind = kind;
    const std::size_t n = std::min(line.length, TextInEntry::kTextSize - 1);
    std::memcpy(entry.text, line.text, n);
    // Ends the text and wipes what an earlier entry left in the reused slot.
    std::memset(entry.text + n, 0, TextInEntry::kTextSize - n);
    entry.time = record.time;
}

void TextInStore::appendNewer(Ring& ring, const TextInRecord& record, const std::vector<Line>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto next = static_cast<std::uint16_t>(advance(ring.end, 1));
        // Full ring: the oldest entry gives way. With first 0 and end 299, next is 0, so first
        // moves to 1 and slot 299 takes the line.
        if (next == ring.first)
            ring.first = static_cast<std::uint16_t>(advance(ring.first, 1));
        putEntry(ring.entries[ring.end], record, lines[i],
                 lineKind(record.carried1, i, i + 1 == lines.size()));
        ring.end = next;
    }
}

void TextInStore::insertOlder(Ring& ring, const TextInRecord& record, const std::vector<Line>& lines) {
    const std::size_t n = lines.size();
    if (n >= kCapacity - 1) {
        // More lines than the ring holds: it keeps the record's last 299, as appending them would.
        ring.first = ring.end = 0;
        appendNewer(ring, record, lines);
        return;
    }
    const std::uint32_t freeSlots = distance(ring.end, ring.first); // first - end
    if (freeSlots <= n) {
        // Makes room by dropping the newest entries. With 295 entries, 5 free slots and 10 lines,
        // 6 are dropped, and 289 + 10 fills the ring to 299.
        const std::uint32_t drop = static_cast<std::uint32_t>(n) - freeSlots + 1;
        ring.end = static_cast<std::uint16_t>(advance(ring.end, kCapacity - drop));
    }
    // Adding the capacity minus n steps back by n without going below zero. Writing forward from
    // there keeps the lines in record order.
    ring.first = static_cast<std::uint16_t>(advance(ring.first, kCapacity - static_cast<std::uint32_t>(n)));
    for (std::size_t i = 0; i < n; ++i)
        putEntry(ring.entries[advance(ring.first, static_cast<std::uint32_t>(i))], record, lines[i],
                 lineKind(record.carried1, i, i + 1 == n));
}

void TextInStore::addFrame(const TextInRecord& record) {
    const std::vector<Line> lines = splitLines(record);
    if (lines.empty())
        return;
    std::lock_guard lock(mutex_);
    for (int c = 0; c < kCameras; ++c) {
        if ((record.channelMask & (1u << c)) == 0)
            continue;
        Ring& ring = rings_[static_cast<std::size_t>(c)];
        // An empty ring has no oldest or newest time to compare with, so it must be handled first.
        if (ring.first == ring.end) {
            appendNewer(ring, record, lines);
        } else if (record.time < ring.entries[ring.first].time) {
            insertOlder(ring, record, lines);
        } else if (record.time > ring.entries[advance(ring.end, kCapacity - 1)].time) {
            appendNewer(ring, record, lines);
        } else {
            return; // the ring spans the record's time: added before
        }
    }
}

void TextInStore::clear() {
    std::lock_guard lock(mutex_);
    // Only the indices are reset; old texts stay in their slots until overwritten.
    for (auto& ring : rings_)
        ring.first = ring.end = 0;
}

const TextInEntry& TextInStore::entry(int camera, std::uint32_t index) const {
    return rings_[ringIndex(camera)].entries[index % kCapacity];
}

std::uint32_t TextInStore::count(int camera) const {
    const Ring& ring = rings_[ringIndex(camera)];
    return distance(ring.first, ring.end);
}

TextInStore::Range TextInStore::range(int camera, std::int64_t window, std::uint32_t lineLimit) const {
    const Ring& ring = rings_[ringIndex(camera)];
    const std::uint32_t size = distance(ring.first, ring.end);
    // Without a valid current time there is nothing to select by, so the whole ring is returned.
    if (size == 0 || !current_.isValid())
        return Range{ring.first, ring.end};
    // Offsets from the oldest entry: 0 .. size - 1, so no step below crosses the wrap by hand.
    auto at = [&](std::uint32_t offset) -> const TextInEntry& {
        return ring.entries[advance(ring.first, offset)];
    };
    const Range none{ring.end, ring.end};

    std::uint32_t a = size;
    for (std::uint32_t i = size; i-- > 0;) {
        if (at(i).time <= current_) {
            a = i;
            break;
        }
    }
    if (a == size)
        return none;
    // A closed transaction disappears once its last line is older than the window; an open one
    // stays selected whatever its age.
    if ((at(a).kind & kLast) && secondsBetween(current_, at(a).time) > window)
        return none;

    std::uint32_t from = a;
    // Walks from a back to the line that opens the transaction; if that has left the ring, the
    // range starts at a.
    for (std::uint32_t i = a + 1; i-- > 0;) {
        if (at(i).kind & kFirst) {
            from = i;
            break;
        }
    }
    while (from > 0 && secondsBetween(current_, at(from - 1).time) <= window)
        --from;

    std::uint32_t to = size;
    for (std::uint32_t i = a; i < size; ++i) {
        if (at(i).kind & kLast) {
            to = i + 1;
            break;
        }
    }
    while (to + 1 < size && secondsBetween(at(to + 1).time, current_) <= window)
        to += 2; // the entry at to joins the range with the one that follows it

    to = std::min(to, size);
    if (lineLimit > 0 && to - from > lineLimit) {
        const std::uint32_t before = a - from;
        const std::uint32_t after = to - a;
        const std::uint32_t half = lineLimit / 2;
        // With 12 lines before a, 18 from a on and a limit of 18, both sides exceed 9, so the
        // range is cut to 9 before a and 9 from a on.
        if (before > half && after > half) {
            from = a - half;
            to = a + half;
        } else if (before < after) {
            // The older side is the short one, so the start stays: 4 lines before a and 20 from a
            // on become 4 and 14.
            to = from + lineLimit;
        } else {
            from = to - lineLimit;
        }
    }
    // Offsets turn back into ring indices here: with first at 290, offsets 5 to 15 become 295 to
    // 5. At most 299 entries exist, so a range with lines never ends up with equal indices.
    return Range{advance(ring.first, from), advance(ring.first, to)};
}

TextInStore::Range TextInStore::rangeForOverlay(int camera) const {
    return range(camera, 2, linesShown());
}

TextInStore::Range TextInStore::rangeForWindow(int camera) const {
    // A limit of 0 skips the trimming, so a long transaction comes back whole.
    return range(camera, 1, 0);
}

void TextInStore::rangeForOverlay(int camera, std::uint32_t& from, std::uint32_t& to) const {
    const Range r = rangeForOverlay(camera);
    from = r.from;
    to = r.to;
}

void TextInStore::rangeForWindow(int camera, std::uint32_t& from, std::uint32_t& to) const {
    const Range r = rangeForWindow(camera);
    from = r.from;
    to = r.to;
}

} // namespace Vorel::common
