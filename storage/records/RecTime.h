#pragma once

#include <array>
#include <cstdint>

#include "foundation/Spot.h"
#include "storage/records/BankType.h"

namespace Vorel {

class PFileCursor;

// Recording-kind bits, one byte per channel.
namespace RecKind {
inline constexpr uint8_t TIME_LAPSE = 1; // frames of bank type 5
inline constexpr uint8_t EVENT = 2;      // type 6
inline constexpr uint8_t PRE_EVENT = 4;  // type 7 + channel
inline constexpr uint8_t PANIC = 8;      // kept with the event frames, type 6
} // namespace RecKind

// The spot at the start of its month (unit 0), day (1) or hour (2): generation kept, tick 0. Any other
// unit keeps the time.
Spot truncateSpot(const Spot& spot, int unit);

// One cell of the recorded-time map: per channel, the kinds of recording somewhere in its unit.
class RecTime {
public:
    enum Unit : uint8_t { MONTH = 0, DAY = 1, HOUR = 2 };
    using Kinds = std::array<uint8_t, maxCameras>;

    explicit RecTime(uint8_t unit = HOUR) : unit(unit) {}
    virtual ~RecTime() = default;
    RecTime(const RecTime&) = default;
    RecTime& operator=(const RecTime&) = default;

    // Spot invalid, kinds 0.
    virtual void init();
    // The spot truncated to the cell's unit.
    void setTime(const Spot& s) { spot = truncateSpot(s, unit); }
    // ORs the other cell's kinds into this one's.
    void mergeChannelKinds(const RecTime& other);

    Spot spot;
    Kinds channelKinds{};
    uint8_t unit;
};

namespace RecHour {

// One recorded hour: the 48-byte hour record of the index file, and on demand the minute table of its
// 1,968-byte data record.
class Index : public RecTime {
public:
    static constexpr uint32_t recordSize = 48;
    static constexpr uint32_t dataRecordSize = 1968;
    static constexpr uint32_t minutes = 60;
    static constexpr uint32_t noDataOffset = 0xFFFFFFFFu;
    using MinuteKinds = std::array<Kinds, minutes>;

    Index() : RecTime(HOUR) {}

    // Also forgets the data offset, the loaded state and the minutes.
    void init() override;
    bool isValid() const { return spot.isValid() && loaded; }
    bool readIndexRecord(PFileCursor& cursor); // sets loaded
    bool writeIndexRecord(PFileCursor& cursor, uint32_t flags = 0) const;
    // Reads the data record: false when it cannot be read or does not repeat this hour's spot and data
    // offset (the minutes are then left cleared).
    bool readDataRecord(PFileCursor& cursor);
    bool writeDataRecord(PFileCursor& cursor, uint32_t flags = 0) const;

    void assign(const Spot& s, const Kinds& kinds, uint8_t u, uint32_t dataOffset, bool isLoaded);
    // The same, with the minute rows of the channels that have any kind.
    void assignWithMinutes(const Spot& s, const Kinds& kinds, uint8_t u, uint32_t dataOffset, bool isLoaded,
                           const MinuteKinds& minuteTable);
    // Clears the bit of the channel in the hour byte, and with allMinutes in every minute.
    void clearKind(uint32_t channel, uint8_t bit, bool allMinutes);
    // Clears the bit of the channel in one minute; with last the hour byte keeps the bit only while a minute
    // still has it.
    void clearMinuteKind(uint32_t channel, uint32_t minute, uint8_t bit, bool last);
    // Keeps minutes 0 .. n - 1: each hour byte becomes the OR of those minutes, later minutes are cleared.
    uint32_t keepMinutes(uint32_t n);

    uint32_t hourDataOffset = noDataOffset;
    bool loaded = false;
    MinuteKinds minuteKinds{};
};

} // namespace RecHour

} // namespace Vorel
