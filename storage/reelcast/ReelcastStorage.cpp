/*
 * Makes new images and opens existing ones, filling the same members either way: the layout, both
 * headers, the bank records and the password and clip records. The disk is attached first, then a
 * step function runs until its first failure, and the public method detaches if it failed.
 * Formatting leaves the info manager hung on, which is what lets later bank record writes reach
 * the file. Opening reads through cursors of its own and leaves the manager off. Sections are
 * opened by name, and layout_ says where each name lies.
 */
#include "storage/reelcast/ReelcastStorage.h"

#include "storage/model/BankPool.h"
#include "storage/records/ClipIndexSlot.h"
#include "storage/records/EventLogRecord.h"
#include "storage/records/FrameHeader.h"
#include "storage/records/TextInRecord.h"
#include "storage/reelcast/ReelcastInfoSignature.h"

#include <string>

namespace Vorel {

namespace {
constexpr uint32_t kReadMode = PFileCursor::ModeRead;
constexpr uint32_t kWriteMode = PFileCursor::ModeWrite | PFileCursor::ModeWriteCache;
} // namespace

ReelcastStorage::ReelcastStorage(BankPool& pool) : Storage(pool) {}

ReelcastStorage::ReelcastStorage() : ReelcastStorage(BankPool::global()) {}

ReelcastStorage::~ReelcastStorage() {
    // The call below names its class because virtual dispatch no longer reaches a derived class
    // during destruction.
    if (attached_)
        ReelcastStorage::detach();
}

bool ReelcastStorage::determine(uint32_t& size, uint64_t& offset, std::string_view name) {
    return layout_.locate(name, size, offset);
}

void ReelcastStorage::detach() {
    // The manager hangs off before the base class detaches, while the disk its cursor was opened
    // on is still attached.
    infoManager_.hangOff();
    Storage::detach();
}

bool ReelcastStorage::writeBankRecord(Bank& bank) {
    if (!infoManager_.isHungOn())
        return true;
    // The record goes to the slot of the bank's number, 64 bytes a slot from 104 on: bank 2 is
    // written at 104 + 2 * 64 = 232.
    return infoManager_.writeBankRecord(bankRecordOffset(bank.number()), bank) && infoManager_.flush();
}

bool ReelcastStorage::takeFreeBanks(Bank** out, uint32_t count) {
    // All or nothing: the count is checked before the first pop, so a refusal leaves the free list
    // and the caller's array as they were. The array must have room for count pointers.
    if (!out || freeList_.count() < count)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = freeList_.popFront();
    return true;
}

bool ReelcastStorage::openSection(std::string_view name, PFileCursor& cursor, uint32_t mode) {
    return disk_ && cursor.open(*disk_, name, mode);
}

// The bank number goes unused here and in the two openers after it: the banks of an image share
// one section per kind, and the offsets in a bank's record say which part is its own.
bool ReelcastStorage::openInfoFile(uint8_t type, PFileCursor& cursor, uint16_t, uint32_t mode) {
    if (type != BankType::INFO)
        return false;
    return openSection(StorageLayout::kSectionNames[StorageLayout::BankInfo], cursor, mode);
}

// A type that is neither clip, text-in nor frame is refused before the cursor is touched.
bool ReelcastStorage::openIndexFile(uint8_t type, PFileCursor& cursor, uint16_t, uint32_t mode) {
    StorageLayout::Section section;
    if (type == BankType::CLIP)
        section = StorageLayout::ClipIndex;
    else if (type == BankType::TEXT_IN)
        section = StorageLayout::TextInIndex;
    else if (isFrameBankType(type))
        section = StorageLayout::FrameIndex;
    else
        return false;
    return openSection(StorageLayout::kSectionNames[section], cursor, mode);
}

bool ReelcastStorage::openDataFile(uint8_t type, PFileCursor& cursor, uint16_t, uint32_t mode) {
    StorageLayout::Section section;
    // INFO leads to the storage information section here but to the bank information section in
    // openInfoFile, so the storage header and the disk header are reached by different openers for
    // the same type.
    if (type == BankType::INFO)
        section = StorageLayout::StorageInfo;
    else if (type == BankType::EVENT_LOG)
        section = StorageLayout::EventLog;
    else if (type == BankType::CLIP)
        section = StorageLayout::ClipData;
    else if (type == BankType::TEXT_IN)
        section = StorageLayout::TextInData;
    else if (isFrameBankType(type))
        section = StorageLayout::FrameData;
    else
        return false;
    return openSection(StorageLayout::kSectionNames[section], cursor, mode);
}

bool ReelcastStorage::openExecutableFile(PFileCursor& cursor, uint32_t mode) {
    return openSection(StorageLayout::kSectionNames[StorageLayout::Executable], cursor, mode);
}

bool ReelcastStorage::format(ZavroDisk& disk, const StorageLayout& layout, const ZavroDiskHeader& header) {
    if (attached_)
        detach();
    attach(disk);
    if (formatSteps(layout, header))
        return true;
    detach();
    return false;
}

bool ReelcastStorage::formatSteps(const StorageLayout& layout, const ZavroDiskHeader& header) {
    // Tested before anything is written, so a disk that is not writable or that the layout does
    // not fit is left untouched.
    if (!writable_ || !layout.fitsHost(disk_->hostSize()))
        return false;
    layout_ = layout;
    diskHeader_ = header;

    for (uint16_t i = 0; i < formattedBankCount; ++i) {
        Bank* bank = adoptBank(i);
        if (!bank)
            return false;
        bank->makeFree();
        // A pooled bank may still carry the times of a storage it served before.
        bank->begin = bank->end = bank->partitionKey = Spot();
    }
    // Bank 0 gets its type only after the loop has made it free, and before the records are
    // written: opening refuses an image whose record 0 has another type.
    infoBank_ = banks_[0];
    infoBank_->type = BankType::INFO;

    {
        PFileCursor info;
        if (!infoBank_->openInfoFile(BankType::INFO, info, kWriteMode))
            return false;
        uint8_t signature[reelcastSignatureSize];
        makeReelcastInfoSignature(signature);
        // No seek stands between the two writes: the signature follows wherever the header write
        // leaves the cursor.
        const bool written = info.seek(0) && diskHeader_.write(info) && writeSignatureBlock(info, signature);
        // close comes first in the test so that it runs even after a failed write, and its own
        // result counts because the writes went through the write cache.
        if (!info.close() || !written)
            return false;
    }

    storageHeader_.clear();
    storageHeader_.setMagic();
    // Both values are copied from the disk header so that the two headers agree.
    storageHeader_.formatKind = diskHeader_.formatKind;
    storageHeader_.formatWord = diskHeader_.formatWord;
    storageHeader_.bankCount = formattedBankCount;
    storageHeader_.byte35 = 0;
    storageHeader_.byte36 = 0;

    // The manager refuses every write until it is hung on. With five banks the bank records fill
    // bytes 104 to 423, the password record starts at 424 and the clip information follows it.
    if (!infoManager_.hangOn(infoBank_) || !infoManager_.writeLayout(layoutOffset, layout_))
        return false;
    for (uint16_t i = 0; i < formattedBankCount; ++i)
        if (!infoManager_.writeBankRecord(bankRecordOffset(i), *banks_[i]))
            return false;
    // The flush stands last so that success covers all the records written above.
    if (!infoManager_.writePasswordRecord(passwordOffset(formattedBankCount), password_) ||
        !infoManager_.writeStorageHeader(0, storageHeader_) ||
        !infoManager_.writeClipInfo(clipInfoOffset(formattedBankCount), clipInfo_) || !infoManager_.flush())
        return false;
    return buildPartitions();
}

bool ReelcastStorage::open(ZavroDisk& disk, const StorageLayout& layout) {
    if (attached_)
        detach();
    attach(disk);
    if (openSteps(layout))
        return true;
    detach();
    return false;
}

bool ReelcastStorage::refuse(std::string why) {
    // The text survives the detach that follows a failed open; the next open replaces it.
    openFailure_ = std::move(why);
    return false;
}

std::string ReelcastStorage::unreadable(const char* what, StorageLayout::Section section, uint64_t at,
                                        uint32_t size) const {
    // Needs an attached disk. For a section at 1000, a 64-byte record at 104 ends at 1168: a host
    // of 1100 bytes gives the text about the file's end, a host of 1168 or more the plain one.
    const uint64_t end = layout_.offset(section) + at + size;
    const uint64_t host = disk_->hostSize();
    if (end > host)
        return "the file ends at " + std::to_string(host) + " bytes, " + what + " needs " +
               std::to_string(end);
    return std::string(what) + " could not be read";
}

bool ReelcastStorage::openSteps(const StorageLayout& layout) {
    layout_ = layout;
    // Cleared before the first step that can fail, so what the getters tell belongs to this open
    // alone.
    openFailure_.clear();
    coveredBanks_.clear();
    openMetImage_ = false;
    {
        PFileCursor info;
        if (!openInfoFile(BankType::INFO, info, 0, kReadMode))
            return refuse(unreadable("the disk header", StorageLayout::BankInfo, 0, ZavroDiskHeader::kSize));
        const bool read = info.seek(0) && diskHeader_.read(info);
        info.close();
        if (!read)
            return refuse(unreadable("the disk header", StorageLayout::BankInfo, 0, ZavroDiskHeader::kSize));
        // Noted ahead of the validity test, so that an image with a damaged header still counts as
        // met.
        openMetImage_ = diskHeader_.hasMagic();
        if (!diskHeader_.isValid())
            return refuse(diskHeader_.hasMagic() ? "the disk header is damaged: its state word is not 0"
                                                 : "the disk header is damaged: it has no Zavro magic");
    }

    PFileCursor data;
    if (!openDataFile(BankType::INFO, data, 0, kReadMode) || !data.seek(0) || !storageHeader_.read(data))
        return refuse(unreadable("the storage header", StorageLayout::StorageInfo, 0, StorageHeader::kSize));
    if (!storageHeader_.isValid())
        return refuse("the storage header is damaged: it has no storage magic");
    // Read into a local because layout_ must keep the place where the image was found, and
    // unreadable still works from layout_ if this read fails.
    StorageLayout stored;
    if (!data.seek(layoutOffset) || !stored.read(data))
        return refuse(unreadable("the layout record", StorageLayout::StorageInfo, layoutOffset,
                                 StorageLayout::kRecordSize));
    // The executable part is where the image was found, whatever the record says. Sections may run past the
    // end of the host (an interrupted copy): they are read as far as it goes.
    layout_.adoptStoredSizes(stored);

    // The bank records and both Reelcast records must lie inside the section read here and the one the image
    // declares; the bank table bounds the count.
    const uint32_t n = storageHeader_.bankCount;
    // Means something only once the count has passed the range test below, since clipInfoOffset
    // works in 32 bits. For five banks it is 424 plus the password record plus 1130.
    const uint64_t needed = uint64_t(clipInfoOffset(n)) + ReelcastClipInfo::recordSize;
    if (n < 1 || n > bankTableSize)
        return refuse("the storage header's bank count " + std::to_string(n) + " is out of range");
    if (needed > data.size() || needed > layout_.size(StorageLayout::StorageInfo))
        return refuse("the records of " + std::to_string(n) + " banks need " + std::to_string(needed) +
                      " bytes, more than the storage information section holds");

    for (uint32_t i = 0; i < n; ++i) {
        Bank* bank = adoptBank(i);
        if (!bank)
            return refuse("no room is left for bank record " + std::to_string(i) + " of " +
                          std::to_string(n));
        if (!data.seek(bankRecordOffset(i)) || !bank->read(data))
            return refuse(unreadable(("bank record " + std::to_string(i)).c_str(), StorageLayout::StorageInfo,
                                     bankRecordOffset(i), Bank::recordSize));
    }
    if (!data.seek(passwordOffset(n)) || !password_.read(data))
        return refuse(unreadable("the password record", StorageLayout::StorageInfo, passwordOffset(n),
                                 PasswordRecord::recordSize));
    // A null result means the record is sound; otherwise it is the text that ends the message.
    if (const char* damage = password_.damage())
        return refuse(std::string("the password record is damaged: ") + damage);
    if (!data.seek(clipInfoOffset(n)) || !clipInfo_.read(data))
        return refuse(unreadable("the clip information record", StorageLayout::StorageInfo, clipInfoOffset(n),
                                 ReelcastClipInfo::recordSize));
    data.close();

    if (banks_[0]->type != BankType::INFO)
        return refuse("bank record 0 is damaged: its type is " + std::to_string(banks_[0]->type) +
                      ", not the storage information bank's");
    infoBank_ = banks_[0];
    // The order matters: a frame bank marked as past the end neither covers another bank nor is
    // reported as covered. Both passes skip infoBank_, so it must be set by now, and the
    // partitions are built once the flags are settled.
    markBanksPastEnd();
    markCoveredFrameBanks();
    if (!buildPartitions())
        return refuse("the image has more partitions than the player can hold");
    return true;
}

bool ReelcastStorage::startsPastEnd(const Bank& bank) const {
    if (disk_ == nullptr)
        return false;
    // Where the bank's first record lies, when it holds any.
    StorageLayout::Section section;
    // Only a frame bank starts at an offset from its own record; the other kinds are looked up at
    // the start of their section, so this stays 0 for them.
    uint64_t at = 0;
    uint32_t size = 0;
    if (isFrameBankType(bank.type) && bank.lastIndexOffset > bank.firstIndexOffset) {
        section = StorageLayout::FrameIndex;
        at = bank.firstIndexOffset;
        size = FrameHeader::recordSize;
    } else if (bank.type == BankType::TEXT_IN && bank.lastIndexOffset > 0) {
        section = StorageLayout::TextInIndex;
        size = TextInRecord::headerSize;
    } else if (bank.type == BankType::EVENT_LOG && bank.dataOffset > 0) {
        section = StorageLayout::EventLog;
        size = EventLogRecord::recordSize;
    } else if (bank.type == BankType::CLIP && bank.lastIndexOffset > 0) {
        section = StorageLayout::ClipIndex;
        size = ClipIndexSlot::recordSize;
    } else {
        return false;
    }
    // A record that ends exactly at the host's end is still whole, hence the strict comparison. A
    // bank that starts inside the host and runs past its end is not reported.
    return layout_.offset(section) + at + size > disk_->hostSize();
}

void ReelcastStorage::markBanksPastEnd() {
    for (Bank* bank : banks_)
        if (bank != nullptr && bank != infoBank_ && startsPastEnd(*bank))
            bank->flags |= Bank::INDEX_DAMAGED; // in memory only: an opened image is never written
}

// Two frame banks naming the same index entries would each walk them, and every frame would be delivered
// twice, the time running back where the second starts. A bank whose entries another one already names
// (all of them: the same run, or a run inside the other's) is held as damaged, in memory only; of two
// records naming the same run the first stays.
void ReelcastStorage::markCoveredFrameBanks() {
    coveredBanks_.clear();
    // Reads the flags anew at each call, so a bank marked earlier in the loop no longer covers
    // others. Nothing is missed by that, as the bank that covered it also covers whatever lay
    // inside it.
    auto walked = [&](const Bank* b) {
        return b != nullptr && b != infoBank_ && isFrameBankType(b->type) && !b->isDamaged() &&
               b->lastIndexOffset > b->firstIndexOffset;
    };
    for (std::size_t i = 0; i < banks_.size(); ++i) {
        Bank* bank = banks_[i];
        if (!walked(bank))
            continue;
        for (std::size_t k = 0; k < banks_.size(); ++k) {
            const Bank* other = banks_[k];
            // Entries 64 to 128 are covered by a bank naming 0 to 320. Runs that only overlap,
            // such as 0 to 128 and 64 to 320, are both kept.
            if (k == i || !walked(other) || other->firstIndexOffset > bank->firstIndexOffset ||
                other->lastIndexOffset < bank->lastIndexOffset)
                continue;
            const bool same = other->firstIndexOffset == bank->firstIndexOffset &&
                              other->lastIndexOffset == bank->lastIndexOffset;
            // Equal runs cover each other. Without this test, of equal records 1 and 3, record 1
            // would be marked at its turn and record 3 left as the holder.
            if (same && k > i)
                continue;
            bank->flags |= Bank::INDEX_DAMAGED;
            coveredBanks_.push_back("bank record " + std::to_string(i) +
                                    " names frame index entries that bank record " + std::to_string(k) +
                                    " already holds: passed over");
            // One cover is enough; going on could list the same bank twice.
            break;
        }
    }
}

} // namespace Vorel
