#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace Vorel {

class PFileCursor;

// The sizes of the ten sections of an image, laid end to end in the host from its start. On disk: the
// 40-byte layout record at offset 64 of "storageInfo.dat". While an export is planned the layout also
// counts the bytes each section needs (never stored) and grows the sizes in 16 KiB steps.
class StorageLayout {
public:
    enum Section : uint32_t {
        Executable,
        BankInfo,
        StorageInfo,
        ClipIndex,
        ClipData,
        FrameIndex,
        FrameData,
        EventLog,
        TextInIndex,
        TextInData,
        SectionCount
    };
    static constexpr uint32_t kRecordSize = 40;
    static constexpr uint32_t kMiB = 1u << 20;
    static constexpr uint32_t kGrowStep = 16u << 10;
    static constexpr std::array<std::string_view, SectionCount> kSectionNames = {
        "executable", "bankInfo.info", "storageInfo.dat", "clip.idx",   "clip.dat",
        "frame.idx",  "frame.dat",     "eventLog.dat",    "textIn.idx", "textIn.dat"};

    StorageLayout() { reset(); }
    StorageLayout(uint32_t executable, uint32_t bankInfo, uint32_t storageInfo);

    // Every size 0 but "clip.idx" (16 KiB); counters and limit 0.
    void reset();
    void assign(const StorageLayout& other) { *this = other; }
    void resetEstimate();

    void decode(const uint8_t in[kRecordSize]);
    void encode(uint8_t out[kRecordSize]) const;
    bool read(PFileCursor& cursor);
    bool write(PFileCursor& cursor, uint32_t flags = 0) const;

    uint32_t size(Section s) const { return sizes_[s]; }
    void setSize(Section s, uint32_t bytes) { sizes_[s] = bytes; }
    // Sum of the sizes before the section.
    uint64_t offset(Section s) const;
    // Unsigned 32-bit sum of the ten sizes, as stored images count it.
    uint32_t totalSize() const;
    // The same without wrapping.
    uint64_t totalSize64() const;
    // Size and offset of a section by its name; false for another name.
    bool locate(std::string_view name, uint32_t& size, uint64_t& offset) const;

    // Rounded up to a whole MiB; false (unchanged) when that does not fit 32 bits.
    bool setExecutableSize(uint32_t bytes);
    // Takes the sizes of a stored layout record but keeps this layout's "executable" size: where the
    // image was found in its host decides that, not what the record says.
    void adoptStoredSizes(const StorageLayout& stored);
    // Every section lies inside a host of that size.
    bool fitsHost(uint64_t hostSize) const { return totalSize64() <= hostSize; }

    uint64_t clipDataOffset() const { return offset(ClipData); }
    uint64_t frameIndexOffset() const { return offset(FrameIndex); }
    uint64_t frameDataOffset() const { return offset(FrameData); }
    uint64_t eventLogOffset() const { return offset(EventLog); }
    uint64_t textInIndexOffset() const { return offset(TextInIndex); }
    uint64_t textInDataOffset() const { return offset(TextInData); }

    // Estimation: add the bytes to the section's demand and size the section to it. False, changing
    // nothing, when the grown layout would exceed capacityLimit (0 = no limit).
    bool growClipData(uint32_t bytes);
    bool growFrames(uint32_t indexBytes, uint32_t dataBytes);
    bool growEventLog(uint32_t bytes);
    bool growTextIn(uint32_t indexBytes, uint32_t dataBytes);

    uint32_t clipDataDemand = 0;
    uint32_t frameIndexDemand = 0;
    uint32_t frameDataDemand = 0;
    uint32_t eventLogDemand = 0;
    uint32_t textInIndexDemand = 0;
    uint32_t textInDataDemand = 0;
    uint32_t capacityLimit = 0;

private:
    bool grow(uint32_t* demandA, Section a, uint32_t bytesA, uint32_t* demandB, Section b, uint32_t bytesB);

    std::array<uint32_t, SectionCount> sizes_{};
};

// The layouts new images start from: 1 MiB for the player part, or 2 MiB for models with a larger one.
const StorageLayout& standardLayoutPreset();
const StorageLayout& largeLayoutPreset();

} // namespace Vorel
