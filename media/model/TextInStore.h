#pragma once
// The recent text-in lines of each camera, in time order, and the choice of the lines that belong to the
// time of the picture being drawn (over the picture, or in the Text-In window).

#include "foundation/Spot.h"
#include "storage/records/TextInRecord.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Vorel::common {

struct TextInEntry {
    static constexpr std::size_t kTextSize = 80; // at most 79 characters and a NUL

    std::uint8_t firstByte = 0; // the record's first byte
    std::uint8_t kind = 0;      // TextInStore::kFirst | kInside | kLast
    char text[kTextSize] = {};
    Spot time;
};

// Lock: addFrame and clear take the store's mutex themselves; everything else (setCurrentTime, the ranges,
// entry reads) runs with the caller holding hold(). The screen view's own lock comes before this one.
class TextInStore {
public:
    static constexpr std::uint32_t kCapacity = 300; // one slot stays free: 299 entries at most
    static constexpr int kCameras = 32;
    static constexpr std::uint32_t kLinesSmall = 10;
    static constexpr std::uint32_t kLinesLarge = 18;

    static constexpr std::uint8_t kFirst = 1;  // first line of a transaction
    static constexpr std::uint8_t kInside = 2; // a line inside one
    static constexpr std::uint8_t kLast = 4;   // last line of one

    struct Range {
        std::uint32_t from = 0; // ring indices, [from, to) modulo the capacity
        std::uint32_t to = 0;
        bool empty() const { return from == to; }
    };

    TextInStore();
    TextInStore(const TextInStore&) = delete;
    TextInStore& operator=(const TextInStore&) = delete;

    [[nodiscard]] std::unique_lock<std::mutex> hold() const { return std::unique_lock(mutex_); }

    // Adds the record's lines to the ring of each camera in its mask, lowest first, and stops at the first
    // camera whose ring already spans the record's time.
    void addFrame(const TextInRecord& record);
    void clear();

    // Caller holds hold().
    void setCurrentTime(const Spot& time) { current_ = time; }
    const Spot& currentTime() const { return current_; }
    // Lines of a transaction near the current time: 2 s grouping window and at most linesShown() lines.
    Range rangeForOverlay(int camera) const;
    // The same with a 1 s window and no line limit.
    Range rangeForWindow(int camera) const;
    void rangeForOverlay(int camera, std::uint32_t& from, std::uint32_t& to) const;
    void rangeForWindow(int camera, std::uint32_t& from, std::uint32_t& to) const;
    const TextInEntry& entry(int camera, std::uint32_t index) const;
    std::uint32_t first(int camera) const { return rings_[ringIndex(camera)].first; }
    std::uint32_t end(int camera) const { return rings_[ringIndex(camera)].end; }
    std::uint32_t count(int camera) const;
    // Ring distance from a to b, defined across the wrap: the number of steps forward from a to b.
    static std::uint32_t distance(std::uint32_t a, std::uint32_t b) {
        return (b + kCapacity - a) % kCapacity;
    }
    static std::uint32_t advance(std::uint32_t index, std::uint32_t steps) {
        return (index + steps) % kCapacity;
    }

    std::uint32_t linesShown() const { return linesShown_.load(); }
    void setLinesShown(std::uint32_t lines) { linesShown_.store(lines); }
    // 10 lines for picture areas below 361 pixels high, 18 otherwise.
    void setLinesForHeight(int height) { setLinesShown(height < 361 ? kLinesSmall : kLinesLarge); }

    // Per camera: draw or send its text-in only while not 0. The video thread sets all of them to the tick
    // of each arriving record.
    std::uint32_t marker(int camera) const { return markers_[ringIndex(camera)].load(); }
    void setMarkers(std::uint32_t tick);

    // The kind of line `index` of a record whose kind flag (second byte) is flag.
    static std::uint8_t lineKind(std::uint8_t flag, std::size_t index, bool isLast);

private:
    struct Line {
        const char* text;
        std::size_t length;
    };
    struct Ring {
        std::array<TextInEntry, kCapacity> entries{};
        std::uint16_t first = 0;
        std::uint16_t end = 0;
    };

    static std::size_t ringIndex(int camera) { return static_cast<std::size_t>(camera) % kCameras; }
    // The record's lines, scanned within its length; a last line without a NUL still counts.
    static std::vector<Line> splitLines(const TextInRecord& record);
    static void putEntry(TextInEntry& entry, const TextInRecord& record, const Line& line, std::uint8_t kind);
    void appendNewer(Ring& ring, const TextInRecord& record, const std::vector<Line>& lines);
    void insertOlder(Ring& ring, const TextInRecord& record, const std::vector<Line>& lines);
    Range range(int camera, std::int64_t windowSeconds, std::uint32_t lineLimit) const;

    mutable std::mutex mutex_;
    std::vector<Ring> rings_; // guarded by mutex_; allocated once
    Spot current_;            // guarded by mutex_
    std::atomic<std::uint32_t> linesShown_{kLinesLarge};
    std::array<std::atomic<std::uint32_t>, kCameras> markers_;
};

} // namespace Vorel::common
