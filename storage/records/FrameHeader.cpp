#include "storage/records/FrameHeader.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/BankType.h"
#include "storage/records/RecordCodec.h"

#include <cstring>

namespace Vorel {

using namespace RecordCodec;

namespace {
template <class T>
T loadAt(const uint8_t* bytes, uint32_t at) {
    T v;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
}

// The fields of deserialize, taken straight from a whole entry's bytes at their fixed offsets.
void decodeEntry(FrameHeader& h, const uint8_t (&bytes)[FrameHeader::recordSize]) {
    h.type = bytes[0];
    h.channel = bytes[1];
    h.time.set(loadAt<uint32_t>(bytes, 2), PackedTime(loadAt<uint32_t>(bytes, 6)),
               loadAt<uint32_t>(bytes, 10));
    h.dataPosition = loadAt<uint32_t>(bytes, 14);
    h.audioChannel = bytes[18];
    h.size = loadAt<uint32_t>(bytes, 19);
    h.flags = bytes[23];
    h.keyId = loadAt<uint32_t>(bytes, 24);
    h.carried = bytes[28];
}
} // namespace

void FrameHeader::clearHeader() {
    *this = FrameHeader{};
}

bool FrameHeader::isValid() const {
    if (type >= FrameType::COUNT || size == 0 || !time.isValid())
        return false;
    if (type == FrameType::AUDIO)
        return channel < maxAudioChannels && audioChannel < maxCameras;
    return channel < maxCameras;
}

bool FrameHeader::equals(const FrameHeader& o) const {
    return type == o.type && channel == o.channel && time == o.time && dataPosition == o.dataPosition &&
           audioChannel == o.audioChannel && size == o.size && flags == o.flags && keyId == o.keyId &&
           carried == o.carried;
}

void FrameHeader::serialize(Stream& s) const {
    putU8(s, type);
    putU8(s, channel);
    time.write(s);
    putU32(s, dataPosition);
    putU8(s, audioChannel);
    putU32(s, size);
    putU8(s, flags);
    putU32(s, keyId);
    putU8(s, carried);
    s.writeZeros(3);
}

void FrameHeader::deserialize(Stream& s) {
    type = getU8(s);
    channel = getU8(s);
    time.read(s);
    dataPosition = getU32(s);
    audioChannel = getU8(s);
    size = getU32(s);
    flags = getU8(s);
    keyId = getU32(s);
    carried = getU8(s);
    s.skip(3);
}

bool FrameHeader::write(PFileCursor& cursor, uint32_t writeFlags) const {
    return RecordCodec::writeRecord(*this, cursor, writeFlags);
}

bool FrameHeader::read(PFileCursor& cursor) {
    uint8_t bytes[recordSize];
    if (!cursor.read(bytes, sizeof bytes, 0))
        return false;
    decodeEntry(*this, bytes);
    return true;
}

} // namespace Vorel
