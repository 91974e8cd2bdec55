/*
 * Holds the descriptive fields of a clip and converts them to and from one fixed-size record.
 * encode() and decode() walk the fields in the same order, so a change to one needs the same
 * change in the other. Text fields are padded to their width in the record and carry an extra
 * terminator in memory that is not stored.
 */
#include "storage/reelcast/ReelcastClipInfo.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/RecordCodec.h"

#include <cstring>

namespace Vorel {

using namespace RecordCodec;

namespace {

// Must equal the bytes encode() puts out before the reserved gap, because write() cuts the buffer
// here.
constexpr uint32_t kHeadSize = 60;    // range .. channelMask
constexpr uint32_t kReservedSize = 4; // skipped when writing and reading
constexpr uint32_t kTailOffset = kHeadSize + kReservedSize;
constexpr uint32_t kTailSize = ReelcastClipInfo::recordSize - kTailOffset;

// The field needs width + 1 bytes. With width 8, "abc" becomes three letters, five pads and a
// terminator at index 8; longer text is cut at 8 bytes.
void setPadded(char* field, uint32_t width, std::string_view text, char pad) {
    std::memset(field, pad, width);
    if (!text.empty()) // an empty view may carry a null pointer, which memcpy must not get
        std::memcpy(field, text.data(), std::min<size_t>(text.size(), width));
    field[width] = '\0';
}

} // namespace

void ReelcastClipInfo::reset() {
    range = TimeRange();
    durationSeconds = 0;
    copyTime = Spot();
    setPadded(userName, userNameLength, {}, ' ');
    channelMask = 0;
    std::memset(cameraNames, 0, sizeof cameraNames);
    setPadded(siteName, siteNameLength, {}, ' ');
}

void ReelcastClipInfo::setUserName(std::string_view name) {
    setPadded(userName, userNameLength, name, ' ');
}

void ReelcastClipInfo::setCameraName(uint32_t channel, std::string_view name) {
    if (channel >= cameraCount)
        return;
    // Cut one byte short of the stored width, so the stored name itself ends in a zero. Channels
    // out of range are ignored.
    setPadded(cameraNames[channel], cameraNameLength, name.substr(0, cameraNameLength - 1), '\0');
}

void ReelcastClipInfo::setSiteName(std::string_view name) {
    setPadded(siteName, siteNameLength, name, ' ');
}

void ReelcastClipInfo::encode(uint8_t out[recordSize]) const {
    MemoryStream s(out, recordSize);
    range.begin.write(s);
    range.end.write(s);
    putU32(s, durationSeconds);
    copyTime.write(s);
    s.write(userName, userNameLength);
    putU32(s, channelMask);
    s.writeZeros(kReservedSize);
    for (const auto& name : cameraNames)
        s.write(name, cameraNameLength);
    s.write(siteNameTag, siteNameTagSize);
    s.write(siteName, siteNameLength);
}

bool ReelcastClipInfo::write(PFileCursor& cursor, uint32_t flags) const {
    uint8_t buf[recordSize];
    encode(buf);
    // Two transfers around the gap leave the 4 reserved bytes in storage as they were, although
    // encode() has zeros for them in the buffer.
    return cursor.write(buf, kHeadSize, flags) && skipBytes(cursor, kReservedSize) &&
           cursor.write(buf + kTailOffset, kTailSize, flags);
}

void ReelcastClipInfo::decode(const uint8_t record[recordSize]) {
    // The cast only satisfies the stream's constructor; the record is read and skipped over, not
    // written.
    MemoryStream s(const_cast<uint8_t*>(record), recordSize);
    range.begin.read(s);
    range.end.read(s);
    durationSeconds = getU32(s);
    copyTime.read(s);
    s.read(userName, userNameLength);
    userName[userNameLength] = '\0';
    channelMask = getU32(s);
    s.skip(kReservedSize);
    for (auto& name : cameraNames) {
        s.read(name, cameraNameLength);
        name[cameraNameLength] = '\0';
    }
    char tag[siteNameTagSize];
    s.read(tag, sizeof tag);
    s.read(siteName, siteNameLength);
    siteName[siteNameLength] = '\0';
    // The site name counts only behind its tag. Without the tag, the bytes just read are replaced
    // by spaces, the same state reset() gives.
    if (std::memcmp(tag, siteNameTag, siteNameTagSize) != 0)
        setPadded(siteName, siteNameLength, {}, ' ');
}

bool ReelcastClipInfo::read(PFileCursor& cursor) {
    return RecordCodec::readRecord(*this, cursor);
}

} // namespace Vorel
