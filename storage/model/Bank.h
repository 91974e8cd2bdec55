#pragma once
// One bank: a run of records of one kind at its own offsets within the sections of its type, described by a
// 64-byte bank record in "storageInfo.dat".

#include "foundation/Spot.h"
#include "storage/model/IntrusiveList.h"
#include "storage/records/BankType.h"

#include <cstdint>

namespace Vorel {

class Stream;
class PFileCursor;
class Storage;
class BankWriter;

class Bank {
public:
    static constexpr uint8_t FREE = BankType::FREE;
    static constexpr uint32_t recordSize = 64;
    // Damage flags.
    static constexpr uint8_t INDEX_DAMAGED = 0x02;
    static constexpr uint8_t DATA_DAMAGED = 0x04;
    static constexpr uint8_t DAMAGE_MASK = INDEX_DAMAGED | DATA_DAMAGED;
    // Disk-header versions below this one store bank records in the older layout.
    static constexpr uint32_t currentLayoutVersion = 5;

    // The bank record.
    uint8_t type = FREE;
    uint8_t flags = 0;
    Spot begin;
    Spot end;
    uint32_t lastIndexOffset = 0;
    uint32_t dataOffset = 0;
    Spot partitionKey;
    uint32_t channelMask = 0;
    uint32_t firstIndexOffset = 0;
    uint8_t byte54 = 0; // held and written back; 0 when the bank is made free
    uint8_t segmentCount = 0;

    // The writer currently hung on the bank, if any (not owned).
    BankWriter* writer = nullptr;
    // A bank is in one list at a time: a partition's list of its type, or its storage's free or damaged list.
    ListLinks<Bank> links;

    Storage* owner() const { return owner_; }
    uint16_t number() const { return number_; }
    void setOwner(Storage* storage, uint16_t number) {
        owner_ = storage;
        number_ = number;
    }
    void setEnd(const Spot& endSpot, uint32_t lastIndex, uint32_t dataEnd);
    bool isDamaged() const { return (flags & DAMAGE_MASK) != 0; }

    // Type 0 and every offset, count and mask 0; owner, number, flags, begin, end and partition key stay, so
    // a freed bank's record still tells what it held.
    void makeFree();
    // Back to the state of a pooled bank: no owner, no writer, no links, type, flags, offsets, counts and
    // mask 0; the three spots stay (a storage that formats banks gives them fresh times).
    void clear();

    bool openInfoFile(uint8_t bankType, PFileCursor& cursor, uint32_t mode);
    bool openIndexFile(uint8_t bankType, PFileCursor& cursor, uint32_t mode);
    bool openDataFile(uint8_t bankType, PFileCursor& cursor, uint32_t mode);

    // Current layout (disk-header version 5 and above).
    void serialize(Stream& s) const;
    void deserialize(Stream& s);
    // Older layout: fields up to offset 49; the later ones read as 0.
    void deserializeOlder(Stream& s);
    bool write(PFileCursor& cursor, uint32_t writeFlags = 0) const;
    // Reads in the layout the owning storage's disk header selects; current-layout records are normalised.
    bool read(PFileCursor& cursor);
    // Decodes one 64-byte record in the layout of the given disk-header version (no normalisation).
    void decode(const uint8_t record[recordSize], uint32_t diskVersion);

    // A recorder with fewer than 32 channel slots stores its recorded-time bank right after its last
    // pre-event type; such a bank becomes type 39.
    void normalizeRecTimeType();
    // ORs the bits into the flags and tells the storage, unless every bit was already set.
    void markDamaged(uint8_t bits, const char* source);

private:
    Storage* owner_ = nullptr;
    uint16_t number_ = 0;
};

} // namespace Vorel
