#pragma once
// The 1,130-byte clip-information record of a Reelcast image: what was exported, when, by whom, from where.

#include "foundation/Spot.h"
#include "foundation/TimeRange.h"

#include <cstdint>
#include <string_view>

namespace Vorel {

class PFileCursor;

struct ReelcastClipInfo {
    static constexpr uint32_t recordSize = 1130;
    static constexpr uint32_t userNameLength = 16;
    static constexpr uint32_t cameraCount = 32;
    static constexpr uint32_t cameraNameLength = 32;
    static constexpr uint32_t siteNameLength = 32;
    static constexpr char siteNameTag[] = "SITENAMEM"; // stored with its NUL: 10 bytes
    static constexpr uint32_t siteNameTagSize = sizeof siteNameTag;

    TimeRange range;
    uint32_t durationSeconds = 0;
    Spot copyTime;
    // Texts hold one byte more than their stored width, so they always end with a NUL in memory.
    char userName[userNameLength + 1] = {};
    uint32_t channelMask = 0;
    char cameraNames[cameraCount][cameraNameLength + 1] = {};
    char siteName[siteNameLength + 1] = {};

    ReelcastClipInfo() { reset(); }

    // Range and copy time invalid, duration and mask 0, user and site names all spaces, camera names empty.
    void reset();
    void assign(const ReelcastClipInfo& other) { *this = other; }
    // Texts are cut to their stored widths (camera names to 31, so they stay terminated) and padded: names
    // with spaces, camera names with NULs.
    void setUserName(std::string_view name);
    void setCameraName(uint32_t channel, std::string_view name);
    void setSiteName(std::string_view name);

    // The whole record, the 4 reserved bytes as zeros.
    void encode(uint8_t out[recordSize]) const;
    // Writes the fields and moves over the reserved bytes without writing them.
    bool write(PFileCursor& cursor, uint32_t flags = 0) const;
    // A record without the site-name tag reads with a site name of spaces.
    bool read(PFileCursor& cursor);
    // Decodes a whole record (also used by read).
    void decode(const uint8_t record[recordSize]);
};

} // namespace Vorel
