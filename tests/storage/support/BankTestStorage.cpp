/*
 * Presents a bank storage over named sections of one in-memory byte array. BankImage adds up the
 * section sizes, allocates the bytes, lays the names out one after another on a table disk and
 * then builds the storage on that disk. When a cursor is opened, the storage turns the bank type
 * and number into a section name, and the disk finds the section by that name. The names built
 * here for opening and for the layout must therefore stay identical.
 */
#include "BankTestStorage.h"

#include "storage/host/PFileCursor.h"
#include "storage/records/BankType.h"

namespace Vorel::banktest {

BankTestStorage::BankTestStorage(BankPool& pool, test::TableDisk& disk, const SectionSizes& sizes)
    : Storage(pool), disk_(&disk), sizes_(sizes) {
    // Bank 0 is kept aside as the info bank and never goes through putBank. With the default 16
    // banks, numbers 1 to 15 do.
    for (uint32_t n = 0; n < sizes.bankCount; ++n) {
        Bank* bank = adoptBank(n);
        if (n == 0) {
            bank->type = BankType::INFO;
            infoBank_ = bank;
        } else {
            putBank(*bank);
        }
    }
    storageHeader_.bankCount = uint16_t(sizes.bankCount);
}

BankTestStorage::~BankTestStorage() {
    releasePartitions();
    returnBanks();
}

bool BankTestStorage::determine(uint32_t&, uint64_t&, std::string_view) {
    return false;
}

bool BankTestStorage::writeBankRecord(Bank&) {
    // Failed attempts count too, so a test can see that a write was tried.
    ++bankRecordWrites;
    return !failBankRecordWrites;
}

bool BankTestStorage::takeFreeBanks(Bank** out, uint32_t count) {
    // All or nothing: the count is checked before anything is popped, so a failed request leaves
    // both the list and the output array untouched.
    if (freeList_.count() < count)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = freeList_.popFront();
    return true;
}

Bank* BankTestStorage::takeBank() {
    Bank* bank = nullptr;
    return takeFreeBanks(&bank, 1) ? bank : nullptr;
}

Partition* BankTestStorage::newPartition() {
    Partition* p = pool_.takePartition();
    p->setStorage(this);
    return p;
}

bool BankTestStorage::openNamed(const std::string& name, PFileCursor& cursor, uint32_t mode) {
    return cursor.open(*disk_, name, mode);
}

bool BankTestStorage::openInfoFile(uint8_t, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) {
    return openNamed("info" + std::to_string(bankNumber), cursor, mode);
}

std::string BankTestStorage::recordSection(const char* name, uint16_t bankNumber) const {
    // With perBankRecords, "clip.idx" and bank 3 give "clip.idx#3"; without it every bank number
    // shares "clip.idx".
    return sizes_.perBankRecords ? std::string(name) + "#" + std::to_string(bankNumber) : std::string(name);
}

bool BankTestStorage::openIndexFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) {
    if (type == BankType::CLIP)
        return openNamed(recordSection("clip.idx", bankNumber), cursor, mode);
    if (type == BankType::TEXT_IN)
        return openNamed(recordSection("textIn.idx", bankNumber), cursor, mode);
    // Frame banks share one index section whatever their number, even with perBankRecords.
    if (isFrameBankType(type))
        return openNamed("frame.idx", cursor, mode);
    if (type == BankType::REC_TIME)
        return openNamed(recordSection("recTime.idx", bankNumber), cursor, mode);
    return false;
}

bool BankTestStorage::openDataFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) {
    switch (type) {
    case BankType::EVENT_LOG:
        return openNamed(recordSection("eventLog.dat", bankNumber), cursor, mode);
    case BankType::CLIP:
        return openNamed(recordSection("clip.dat", bankNumber), cursor, mode);
    case BankType::TEXT_IN:
        return openNamed(recordSection("textIn.dat", bankNumber), cursor, mode);
    case BankType::REC_TIME:
        return openNamed(recordSection("recTime.dat", bankNumber), cursor, mode);
    default:
        return isFrameBankType(type) && openNamed("frame.dat", cursor, mode);
    }
}

BankImage::BankImage(const SectionSizes& sizes, uint32_t sectorSize)
    : host_(std::make_shared<test::HostState>()), sizes_(sizes),
      files_(std::make_unique<PFilePool>(40, 40, 40, sectorSize)), banks_(std::make_unique<BankPool>(64, 8)) {
    // The first operand is widened so that the whole sum runs in 64 bits. The default sizes give
    // 638,720 bytes for one set of record sections.
    const uint64_t records = uint64_t(sizes.clipIndex) + sizes.clipData + sizes.textIndex + sizes.textData +
                             sizes.eventLog + sizes.recIndex + sizes.recData;
    // This must equal what openDisk lays out, because host writes never grow the array. The
    // defaults give 1,818,368 bytes.
    uint64_t total = uint64_t(sizes.info) * sizes.bankCount + sizes.frameIndex + sizes.frameData +
                     records * (sizes.perBankRecords ? sizes.bankCount : 1);
    host_->bytes.assign(total, 0);
    // The disk has to exist before the storage, whose constructor takes a reference to it.
    openDisk();
    storage_ = std::make_unique<BankTestStorage>(*banks_, *disk_, sizes);
}

BankImage::~BankImage() {
    // The storage goes first because it holds a plain pointer to the disk and draws on the bank
    // pool, which is still alive here.
    storage_.reset();
    disk_.reset();
}

void BankImage::openDisk() {
    disk_ = std::make_unique<test::TableDisk>(host_);
    uint64_t base = 0;
    // Each section starts where the previous one ended. With the defaults info1 lies at 4,096,
    // frame.idx at 65,536 and frame.dat at 131,072. A reopen repeats the same order and sizes, so
    // the bases do not move and the bytes keep their meaning.
    auto add = [&](const std::string& name, uint32_t size) {
        disk_->add(name, size, base);
        bases_[name] = base;
        base += size;
    };
    for (uint32_t n = 0; n < sizes_.bankCount; ++n)
        add("info" + std::to_string(n), sizes_.info);
    add("frame.idx", sizes_.frameIndex);
    add("frame.dat", sizes_.frameData);
    const uint32_t copies = sizes_.perBankRecords ? sizes_.bankCount : 1;
    for (uint32_t n = 0; n < copies; ++n) {
        const std::string tag = sizes_.perBankRecords ? "#" + std::to_string(n) : "";
        add("clip.idx" + tag, sizes_.clipIndex);
        add("clip.dat" + tag, sizes_.clipData);
        add("textIn.idx" + tag, sizes_.textIndex);
        add("textIn.dat" + tag, sizes_.textData);
        add("eventLog.dat" + tag, sizes_.eventLog);
        add("recTime.idx" + tag, sizes_.recIndex);
        add("recTime.dat" + tag, sizes_.recData);
    }
    disk_->open(true);
}

void BankImage::reopen() {
    // The storage's bank objects stay (they hold the records); only the disk under it is replaced.
    auto old = std::move(disk_);
    openDisk();
    storage_->rebind(*disk_);
    // The old disk is dropped only after the rebind, so the storage's pointer never refers to a
    // destroyed disk.
    old.reset();
}

Spot spotAt(uint32_t seconds, uint32_t tick, uint32_t generation) {
    // 3,725 seconds give 11:02:05. From 14 hours on, the hour would reach 24.
    const uint32_t h = 10 + seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    return Spot(generation, PackedTime(2012, 5, 8, int(h), int(m), int(s)), tick);
}

OwnedFrame makeFrame(uint8_t type, uint8_t channel, const Spot& time, uint32_t size, uint32_t seed,
                     uint8_t flags) {
    OwnedFrame f;
    f.bytes.resize(size);
    // Unsigned arithmetic wraps, so the same seed and size give the same bytes on each run.
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& b : f.bytes) {
        x = x * 1103515245u + 12345;
        // The middle bits are taken because the low bits of such a generator repeat after short
        // periods.
        b = uint8_t(x >> 16);
    }
    f.frame.clear();
    f.frame.type = type;
    f.frame.channel = channel;
    f.frame.audioChannel = type == 2 ? channel : 255;
    f.frame.time = time;
    f.frame.size = size;
    f.frame.flags = flags;
    f.frame.keyId = seed;
    // The frame points into the vector's buffer, which a vector move hands over unchanged.
    // Resizing bytes later can leave this pointer dangling.
    f.frame.data = f.bytes.data();
    if (type != 2) {
        // The seed is split over both words: 70,000 gives 4,464 here and 1 in extWord2.
        f.frame.extWord1 = uint16_t(seed);
        f.frame.extWord2 = uint16_t(seed >> 16);
        f.frame.setExtText("cam");
    }
    return f;
}

} // namespace Vorel::banktest
