/*
 * Maintains the map of recorded time, from truncating a spot to its unit to the hour records with
 * their minute tables. An hour is loaded in two steps: readIndexRecord brings spot, hour kinds and
 * data offset, then readDataRecord fetches the minutes and accepts them only if their head repeats
 * that spot and offset. The hour byte of a channel sums up its minutes, and the editing methods
 * differ in how far they keep the two in step.
 */
#include "storage/records/RecTime.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/RecordCodec.h"

namespace Vorel {

using namespace RecordCodec;

// With DAY, 14:37 on the 9th becomes 0:00 on the 9th; with MONTH, 0:00 on the 1st. The tick is
// dropped even for a unit that leaves the time alone.
Spot truncateSpot(const Spot& spot, int unit) {
    const PackedTime& t = spot.time;
    PackedTime cut = t;
    switch (unit) {
    case RecTime::MONTH:
        cut = PackedTime(t.year(), t.month(), 1, 0, 0, 0);
        break;
    case RecTime::DAY:
        cut = PackedTime(t.year(), t.month(), t.day(), 0, 0, 0);
        break;
    case RecTime::HOUR:
        cut = PackedTime(t.year(), t.month(), t.day(), t.hour(), 0, 0);
        break;
    default:
        break;
    }
    // An invalid time has no parts worth rebuilding, so it is passed on unchanged.
    if (!t.isValid())
        cut = t;
    return Spot(spot.generation, cut, 0);
}

void RecTime::init() {
    spot = Spot();
    channelKinds.fill(0);
}

// Neither spot nor unit is compared; the caller has to pair cells that belong together.
void RecTime::mergeChannelKinds(const RecTime& other) {
    for (uint32_t c = 0; c < maxCameras; ++c)
        channelKinds[c] |= other.channelKinds[c];
}

namespace RecHour {

void Index::init() {
    RecTime::init();
    hourDataOffset = noDataOffset;
    loaded = false;
    for (auto& row : minuteKinds)
        row.fill(0);
}

namespace {
// The shared head of index and data records: 12 bytes of spot, 32 of kinds and 4 of offset make
// 48. getHead must read in the same order.
void putHead(Stream& s, const Spot& spot, const RecTime::Kinds& kinds, uint32_t dataOffset) {
    spot.write(s);
    s.write(kinds.data(), maxCameras);
    putU32(s, dataOffset);
}

void getHead(Stream& s, Spot& spot, RecTime::Kinds& kinds, uint32_t& dataOffset) {
    spot.read(s);
    s.read(kinds.data(), maxCameras);
    dataOffset = getU32(s);
}
} // namespace

bool Index::readIndexRecord(PFileCursor& cursor) {
    uint8_t buf[recordSize];
    // Reset first, so that isValid is false after a failed read even though the old spot is still
    // there. The minute table is not touched and may still belong to an earlier hour.
    loaded = false;
    if (!cursor.read(buf, recordSize))
        return false;
    MemoryStream s(buf, recordSize);
    getHead(s, spot, channelKinds, hourDataOffset);
    loaded = true;
    return true;
}

bool Index::writeIndexRecord(PFileCursor& cursor, uint32_t flags) const {
    uint8_t buf[recordSize];
    MemoryStream s(buf, recordSize);
    putHead(s, spot, channelKinds, hourDataOffset);
    return cursor.write(buf, recordSize, flags);
}

bool Index::readDataRecord(PFileCursor& cursor) {
    for (auto& row : minuteKinds)
        row.fill(0);
    uint8_t buf[dataRecordSize];
    if (!cursor.read(buf, dataRecordSize))
        return false;
    MemoryStream s(buf, dataRecordSize);
    Spot repeated;
    // The repeated kinds are read only to get past them; channelKinds keeps what it held.
    Kinds kinds{};
    uint32_t offset = 0;
    getHead(s, repeated, kinds, offset);
    if (!(repeated == spot) || offset != hourDataOffset)
        return false;
    for (auto& row : minuteKinds)
        s.read(row.data(), maxCameras);
    return true;
}

// hourDataOffset must have its final value before this call and agree with the index record, or
// readDataRecord will refuse the minutes.
bool Index::writeDataRecord(PFileCursor& cursor, uint32_t flags) const {
    uint8_t buf[dataRecordSize];
    MemoryStream s(buf, dataRecordSize);
    putHead(s, spot, channelKinds, hourDataOffset);
    for (const auto& row : minuteKinds)
        s.write(row.data(), maxCameras);
    return cursor.write(buf, dataRecordSize, flags);
}

// The minute table stays as it was; assignWithMinutes replaces it too.
void Index::assign(const Spot& s, const Kinds& kinds, uint8_t u, uint32_t dataOffset, bool isLoaded) {
    spot = s;
    channelKinds = kinds;
    unit = u;
    hourDataOffset = dataOffset;
    loaded = isLoaded;
}

void Index::assignWithMinutes(const Spot& s, const Kinds& kinds, uint8_t u, uint32_t dataOffset,
                              bool isLoaded, const MinuteKinds& minuteTable) {
    assign(s, kinds, u, dataOffset, isLoaded);
    for (uint32_t m = 0; m < minutes; ++m)
        for (uint32_t c = 0; c < maxCameras; ++c)
            minuteKinds[m][c] = kinds[c] != 0 ? minuteTable[m][c] : 0;
}

void Index::clearKind(uint32_t channel, uint8_t bit, bool allMinutes) {
    if (channel >= maxCameras)
        return;
    channelKinds[channel] &= uint8_t(~bit);
    if (allMinutes)
        for (auto& row : minuteKinds)
            row[channel] &= uint8_t(~bit);
}

// If channel 2 has a kind in minutes 5 and 6, clearing minute 5 with last leaves the hour bit, and
// clearing minute 6 as well removes it. A caller clearing several minutes can pass last on the
// final call alone and save the scans. The scan treats bit as one flag, so pass one at a time.
void Index::clearMinuteKind(uint32_t channel, uint32_t minute, uint8_t bit, bool last) {
    if (channel >= maxCameras || minute >= minutes)
        return;
    minuteKinds[minute][channel] &= uint8_t(~bit);
    if (!last)
        return;
    for (const auto& row : minuteKinds)
        if (row[channel] & bit)
            return;
    channelKinds[channel] &= uint8_t(~bit);
}

// The minutes must be loaded before, since the hour bytes are rebuilt from them alone: a kind
// found only in minute 40 is gone after keepMinutes(30). Zero clears all kinds but keeps the hour
// itself, and n above 60 counts as 60.
uint32_t Index::keepMinutes(uint32_t n) {
    if (n > minutes)
        n = minutes;
    const Spot keptSpot = spot;
    const uint32_t keptOffset = hourDataOffset;
    const bool keptLoaded = loaded;
    // A copy is needed because init wipes the table along with spot, offset and loaded state.
    const MinuteKinds table = minuteKinds;
    init();
    spot = keptSpot;
    hourDataOffset = keptOffset;
    loaded = keptLoaded;
    for (uint32_t m = 0; m < n; ++m) {
        minuteKinds[m] = table[m];
        for (uint32_t c = 0; c < maxCameras; ++c)
            channelKinds[c] |= table[m][c];
    }
    return n;
}

} // namespace RecHour

} // namespace Vorel
