/*
 * Computes where each named section of a storage lies and how large it is. Only sizes are stored,
 * in section order; offsets are the sums of the sizes before them. While a layout is being
 * estimated, the grow methods add up exact byte demands and derive rounded section sizes from
 * them, within an optional capacity limit. The demands and the limit are not part of the encoded
 * record.
 */
#include "storage/image/StorageLayout.h"

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/RecordCodec.h"

namespace Vorel {

StorageLayout::StorageLayout(uint32_t executable, uint32_t bankInfo, uint32_t storageInfo) {
    reset();
    sizes_[Executable] = executable;
    sizes_[BankInfo] = bankInfo;
    sizes_[StorageInfo] = storageInfo;
}

void StorageLayout::reset() {
    sizes_.fill(0);
    sizes_[ClipIndex] = kGrowStep;
    resetEstimate();
}

void StorageLayout::resetEstimate() {
    clipDataDemand = frameIndexDemand = frameDataDemand = 0;
    eventLogDemand = textInIndexDemand = textInDataDemand = 0;
    capacityLimit = 0;
}

void StorageLayout::decode(const uint8_t in[kRecordSize]) {
    MemoryStream s(const_cast<uint8_t*>(in), kRecordSize);
    // The array order is the record format: reordering the sections would change the meaning of
    // stored records.
    for (uint32_t& v : sizes_)
        s.read(&v, 4);
}

void StorageLayout::encode(uint8_t out[kRecordSize]) const {
    MemoryStream s(out, kRecordSize);
    for (const uint32_t& v : sizes_)
        s.write(&v, 4);
}

bool StorageLayout::read(PFileCursor& cursor) {
    return RecordCodec::readRecord<StorageLayout, kRecordSize>(*this, cursor);
}

bool StorageLayout::write(PFileCursor& cursor, uint32_t flags) const {
    return RecordCodec::writeRecord<StorageLayout, kRecordSize>(*this, cursor, flags);
}

uint64_t StorageLayout::offset(Section s) const {
    uint64_t sum = 0;
    // Passing SectionCount adds up every section, which is how totalSize64 gets its result.
    for (uint32_t i = 0; i < s && i < SectionCount; ++i)
        sum += sizes_[i];
    return sum;
}

uint32_t StorageLayout::totalSize() const {
    // This sum wraps at 4 GiB; use totalSize64 for comparisons with a limit.
    uint32_t sum = 0;
    for (uint32_t v : sizes_)
        sum += v;
    return sum;
}

uint64_t StorageLayout::totalSize64() const {
    return offset(SectionCount);
}

bool StorageLayout::locate(std::string_view name, uint32_t& size, uint64_t& off) const {
    for (uint32_t i = 0; i < SectionCount; ++i) {
        if (kSectionNames[i] == name) {
            size = sizes_[i];
            off = offset(static_cast<Section>(i));
            return true;
        }
    }
    // Here size and off are left unchanged.
    return false;
}

bool StorageLayout::setExecutableSize(uint32_t bytes) {
    // Rounds up to whole kMiB units: 0 stays 0, 1 gives one unit, kMiB + 1 gives two. The 64-bit
    // sum cannot wrap, and a result that no longer fits 32 bits is refused.
    const uint64_t rounded = (uint64_t{bytes} + kMiB - 1) / kMiB * kMiB;
    if (rounded > UINT32_MAX)
        return false;
    sizes_[Executable] = static_cast<uint32_t>(rounded);
    return true;
}

void StorageLayout::adoptStoredSizes(const StorageLayout& stored) {
    // The executable's size is this layout's own and survives the copy; demands and limit are
    // untouched too.
    const uint32_t executable = sizes_[Executable];
    sizes_ = stored.sizes_;
    sizes_[Executable] = executable;
}

bool StorageLayout::grow(uint32_t* demandA, Section a, uint32_t bytesA, uint32_t* demandB, Section b,
                         uint32_t bytesB) {
    // The copy covers demands as well as sizes, so a refused growth leaves no trace, even when the
    // first section was already changed and the second one failed.
    const StorageLayout saved = *this;
    auto apply = [&](uint32_t* demand, Section s, uint32_t bytes) {
        if (demand == nullptr)
            return true;
        // The demand stays unrounded, so small additions share a step: two halves of kGrowStep
        // give one step, and one more byte gives two. The size is set from the demand, not added
        // to the section's former size.
        const uint64_t wanted = uint64_t{*demand} + bytes;
        const uint64_t rounded = (wanted + kGrowStep - 1) / kGrowStep * kGrowStep;
        if (rounded > UINT32_MAX)
            return false;
        *demand = static_cast<uint32_t>(wanted);
        sizes_[s] = static_cast<uint32_t>(rounded);
        return true;
    };
    if (!apply(demandA, a, bytesA) || !apply(demandB, b, bytesB)) {
        *this = saved;
        return false;
    }
    // Growth that fits the rounded sizes is accepted without checking the limit, and its demand is
    // kept.
    if (sizes_ == saved.sizes_)
        return true;
    // The limit is compared with the unwrapped sum, so a layout past 4 GiB never passes as small.
    if (capacityLimit == 0 || totalSize64() <= capacityLimit)
        return true;
    *this = saved;
    return false;
}

bool StorageLayout::growClipData(uint32_t bytes) {
    // The null second demand makes grow skip the second section.
    return grow(&clipDataDemand, ClipData, bytes, nullptr, ClipData, 0);
}

bool StorageLayout::growFrames(uint32_t indexBytes, uint32_t dataBytes) {
    // Index and data grow together or not at all, so neither gets room without the other.
    return grow(&frameIndexDemand, FrameIndex, indexBytes, &frameDataDemand, FrameData, dataBytes);
}

bool StorageLayout::growEventLog(uint32_t bytes) {
    return grow(&eventLogDemand, EventLog, bytes, nullptr, EventLog, 0);
}

bool StorageLayout::growTextIn(uint32_t indexBytes, uint32_t dataBytes) {
    return grow(&textInIndexDemand, TextInIndex, indexBytes, &textInDataDemand, TextInData, dataBytes);
}

const StorageLayout& standardLayoutPreset() {
    // Built on the first call and shared afterwards; callers that want to change sizes need their
    // own copy.
    static const StorageLayout preset(StorageLayout::kMiB, StorageLayout::kMiB, StorageLayout::kMiB);
    return preset;
}

const StorageLayout& largeLayoutPreset() {
    static const StorageLayout preset(2 * StorageLayout::kMiB, StorageLayout::kMiB, StorageLayout::kMiB);
    return preset;
}

} // namespace Vorel
