#include "storage/reelcast/ReelcastStorage.h"

#include "storage/model/BankPool.h"
#include "storage/reelcast/ReelcastInfoSignature.h"

namespace Vorel {

namespace {
constexpr uint32_t kReadMode = PFileCursor::ModeRead;
constexpr uint32_t kWriteMode = PFileCursor::ModeWrite | PFileCursor::ModeWriteCache;
} // namespace

ReelcastStorage::ReelcastStorage(BankPool& pool) : Storage(pool) {}

ReelcastStorage::ReelcastStorage() : ReelcastStorage(BankPool::global()) {}

ReelcastStorage::~ReelcastStorage() {
    if (attached_)
        ReelcastStorage::detach();
}

bool ReelcastStorage::determine(uint32_t& size, uint64_t& offset, std::string_view name) {
    return layout_.locate(name, size, offset);
}

void ReelcastStorage::detach() {
    infoManager_.hangOff();
    Storage::detach();
}

bool ReelcastStorage::writeBankRecord(Bank& bank) {
    if (!infoManager_.isHungOn())
        return true;
    return infoManager_.writeBankRecord(bankRecordOffset(bank.number()), bank) && infoManager_.flush();
}

bool ReelcastStorage::takeFreeBanks(Bank** out, uint32_t count) {
    if (!out || freeList_.count() < count)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = freeList_.popFront();
    return true;
}

bool ReelcastStorage::openSection(std::string_view name, PFileCursor& cursor, uint32_t mode) {
    return disk_ && cursor.open(*disk_, name, mode);
}

bool ReelcastStorage::openInfoFile(uint8_t type, PFileCursor& cursor, uint16_t, uint32_t mode) {
    if (type != BankType::INFO)
        return false;
    return openSection(StorageLayout::kSectionNames[StorageLayout::BankInfo], cursor, mode);
}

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
    if (!writable_ || !layout.fitsHost(disk_->hostSize()))
        return false;
    layout_ = layout;
    diskHeader_ = header;

    for (uint16_t i = 0; i < formattedBankCount; ++i) {
        Bank* bank = adoptBank(i);
        if (!bank)
            return false;
        bank->makeFree();
    }
    infoBank_ = banks_[0];
    infoBank_->type = BankType::INFO;

    {
        PFileCursor info;
        if (!infoBank_->openInfoFile(BankType::INFO, info, kWriteMode))
            return false;
        uint8_t signature[reelcastSignatureSize];
        makeReelcastInfoSignature(signature);
        const bool written = info.seek(0) && diskHeader_.write(info) && writeSignatureBlock(info, signature);
        if (!info.close() || !written)
            return false;
    }

    storageHeader_.clear();
    storageHeader_.setMagic();
    storageHeader_.formatKind = diskHeader_.formatKind;
    storageHeader_.formatWord = diskHeader_.formatWord;
    storageHeader_.bankCount = formattedBankCount;
    storageHeader_.byte35 = 0;
    storageHeader_.byte36 = 0;

    if (!infoManager_.hangOn(infoBank_) || !infoManager_.writeLayout(layoutOffset, layout_))
        return false;
    for (uint16_t i = 0; i < formattedBankCount; ++i)
        if (!infoManager_.writeBankRecord(bankRecordOffset(i), *banks_[i]))
            return false;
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

bool ReelcastStorage::openSteps(const StorageLayout& layout) {
    layout_ = layout;
    {
        PFileCursor info;
        if (!openInfoFile(BankType::INFO, info, 0, kReadMode))
            return false;
        const bool ok = info.seek(0) && diskHeader_.read(info) && diskHeader_.isValid();
        info.close();
        if (!ok)
            return false;
    }

    PFileCursor data;
    if (!openDataFile(BankType::INFO, data, 0, kReadMode))
        return false;
    StorageLayout stored;
    if (!data.seek(0) || !storageHeader_.read(data) || !storageHeader_.isValid() ||
        !data.seek(layoutOffset) || !stored.read(data))
        return false;
    // The executable part is where the image was found, whatever the record says; every section must lie
    // inside the host.
    layout_.adoptStoredSizes(stored);
    if (!layout_.fitsHost(disk_->hostSize()))
        return false;

    // The bank records and both Reelcast records must lie inside the section read here and the one the image
    // declares; the bank table bounds the count.
    const uint32_t n = storageHeader_.bankCount;
    const uint64_t needed = uint64_t(clipInfoOffset(n)) + ReelcastClipInfo::recordSize;
    if (n < 1 || n > bankTableSize || needed > data.size() ||
        needed > layout_.size(StorageLayout::StorageInfo))
        return false;

    for (uint32_t i = 0; i < n; ++i) {
        Bank* bank = adoptBank(i);
        if (!bank || !data.seek(bankRecordOffset(i)) || !bank->read(data))
            return false;
    }
    if (!data.seek(passwordOffset(n)) || !password_.read(data) || !data.seek(clipInfoOffset(n)) ||
        !clipInfo_.read(data))
        return false;
    data.close();

    if (banks_[0]->type != BankType::INFO)
        return false;
    infoBank_ = banks_[0];
    return buildPartitions();
}

} // namespace Vorel
