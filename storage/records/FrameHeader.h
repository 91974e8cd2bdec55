#pragma once
// The 32-byte frame header: the index entry in "frame.idx" and the head of every frame data record.

#include "foundation/Spot.h"
#include "storage/records/BankType.h"

#include <cstdint>
#include <cstring>

namespace Vorel {

class Stream;
class PFileCursor;

namespace FrameType {
inline constexpr uint8_t KEY = 0;
inline constexpr uint8_t INTER = 1;
inline constexpr uint8_t AUDIO = 2;
inline constexpr uint8_t DATA_A = 3;
inline constexpr uint8_t DATA_B = 4;
inline constexpr uint8_t COUNT = 5; // types from here on are invalid
inline constexpr uint8_t NONE = 255;
} // namespace FrameType

namespace FrameFlag {
inline constexpr uint8_t TIME_LAPSE = 0x01;
inline constexpr uint8_t EVENT = 0x02;
inline constexpr uint8_t PRE_EVENT = 0x04;
inline constexpr uint8_t PANIC = 0x08;
inline constexpr uint8_t FINGERPRINT = 0x10; // a 32-byte fingerprint follows the data
} // namespace FrameFlag

struct FrameHeader {
    static constexpr uint32_t recordSize = 32;

    uint8_t type = FrameType::NONE;
    uint8_t channel = 255;
    Spot time;
    uint32_t dataPosition = 0;
    uint8_t audioChannel = 255;
    uint32_t size = 0;
    uint8_t flags = 0;
    uint32_t keyId = 0;
    uint8_t carried = 0; // byte 28: carried with the frame, not interpreted

    // Empty header: type, channel and audio channel 255, time invalid, numbers 0.
    void clearHeader();
    bool isValid() const {
        if (type >= FrameType::COUNT || size == 0 || !time.isValid())
            return false;
        if (type == FrameType::AUDIO)
            return channel < maxAudioChannels && audioChannel < maxCameras;
        return channel < maxCameras;
    }
    bool isAudio() const { return type == FrameType::AUDIO; }
    bool hasFingerprint() const { return (flags & FrameFlag::FINGERPRINT) != 0; }
    // Every stored field equal (the data record must repeat its index entry).
    bool equals(const FrameHeader& other) const;

    void serialize(Stream& s) const;
    void deserialize(Stream& s);
    // The whole entry's bytes, the fields at their fixed offsets (those decode reads), the last three
    // zero: what serialize writes and the record's head starts with.
    void encode(uint8_t* bytes) const {
        const uint32_t raw = time.time.value();
        bytes[0] = type;
        bytes[1] = channel;
        storeU32(bytes + 2, time.generation);
        storeU32(bytes + 6, raw);
        storeU32(bytes + 10, time.tick);
        storeU32(bytes + 14, dataPosition);
        bytes[18] = audioChannel;
        storeU32(bytes + 19, size);
        bytes[23] = flags;
        storeU32(bytes + 24, keyId);
        bytes[28] = carried;
        bytes[29] = bytes[30] = bytes[31] = 0;
    }
    // deserialize straight from a whole entry's bytes, the fields at their fixed offsets.
    void decode(const uint8_t* bytes) {
        type = bytes[0];
        channel = bytes[1];
        time.set(loadU32(bytes + 2), PackedTime(loadU32(bytes + 6)), loadU32(bytes + 10));
        dataPosition = loadU32(bytes + 14);
        audioChannel = bytes[18];
        size = loadU32(bytes + 19);
        flags = bytes[23];
        keyId = loadU32(bytes + 24);
        carried = bytes[28];
    }
    // One 32-byte cursor transfer each.
    bool write(PFileCursor& cursor, uint32_t flags = 0) const;
    bool read(PFileCursor& cursor);

protected:
    static void storeU32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, sizeof v); }
    static uint32_t loadU32(const uint8_t* at) {
        uint32_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
};

} // namespace Vorel
