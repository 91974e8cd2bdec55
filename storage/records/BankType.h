#pragma once
// Bank types, the camera bounds they follow from, and the tests on them.

#include <cstdint>

namespace Vorel {

// Process-wide camera and audio-channel bounds; the frame bank types and the frame validity test follow from
// them.
inline constexpr unsigned maxCameras = 32;
inline constexpr unsigned maxAudioChannels = 16;

namespace BankType {
inline constexpr uint8_t FREE = 0;
inline constexpr uint8_t INFO = 1;
inline constexpr uint8_t EVENT_LOG = 2;
inline constexpr uint8_t CLIP = 3;
inline constexpr uint8_t TEXT_IN = 4;
inline constexpr uint8_t TIME_LAPSE = 5;
inline constexpr uint8_t EVENT = 6;
// One pre-event frame chain per camera: type PRE_EVENT + channel.
inline constexpr uint8_t PRE_EVENT = 7;
inline constexpr uint8_t PRE_EVENT_LAST = PRE_EVENT + maxCameras - 1;
inline constexpr uint8_t REC_TIME = 39;
// Partitions keep one list per type from EVENT_LOG to REC_TIME.
inline constexpr uint8_t FIRST_LISTED = EVENT_LOG;
inline constexpr uint8_t LAST_LISTED = REC_TIME;
inline constexpr unsigned LISTED_COUNT = LAST_LISTED - FIRST_LISTED + 1;
} // namespace BankType

inline constexpr bool isPreEventType(unsigned type) {
    return type >= BankType::PRE_EVENT && type <= BankType::PRE_EVENT_LAST;
}

// Types whose banks hold frames: time-lapse, event and every pre-event chain.
inline constexpr bool isFrameBankType(unsigned type) {
    return type == BankType::TIME_LAPSE || type == BankType::EVENT || isPreEventType(type);
}

// Types a partition can list (everything but free and the info bank).
inline constexpr bool isListedBankType(unsigned type) {
    return type >= BankType::FIRST_LISTED && type <= BankType::LAST_LISTED;
}

} // namespace Vorel
