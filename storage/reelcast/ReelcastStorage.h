#pragma once
// The storage of a Reelcast image: five banks, the player in its "executable" section, and the password and
// clip-information records in "storageInfo.dat". It formats new images (the export) and opens existing ones
// (the player); an opened image is never written.

#include "storage/image/StorageLayout.h"
#include "storage/model/Storage.h"
#include "storage/reelcast/PasswordRecord.h"
#include "storage/reelcast/ReelcastClipInfo.h"
#include "storage/reelcast/ReelcastStorageInfoManager.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vorel {

class ReelcastStorage : public Storage {
public:
    // Bank records formatted into every new image.
    static constexpr uint16_t formattedBankCount = 5;
    static constexpr uint32_t layoutOffset = 64;
    static constexpr uint32_t bankRecordsOffset = 104;

    explicit ReelcastStorage(BankPool& pool);
    ReelcastStorage();
    ~ReelcastStorage() override;

    // Builds a new image on an open, writable disk. On failure the storage is detached.
    bool format(ZavroDisk& disk, const StorageLayout& layout, const ZavroDiskHeader& header);
    // Opens an existing image. The layout must hold the "executable", "bankInfo.info" and "storageInfo.dat"
    // sizes (the first is where the scanner found the image); the other sizes come from the stored layout.
    // On failure the storage is detached and openFailure() says why. Sections may run past the end of the
    // host (an interrupted copy): they are read as far as it goes, and a bank whose first record lies past
    // it is held as damaged.
    bool open(ZavroDisk& disk, const StorageLayout& layout);
    // Why the last open failed, in plain words; empty after a successful one.
    const std::string& openFailure() const { return openFailure_; }
    // Whether the last open met a disk header with its magic, valid or not: there is an image to speak of.
    bool openMetImage() const { return openMetImage_; }
    // Whether the bank's first record lies past the end of the host; false for a bank without records.
    bool startsPastEnd(const Bank& bank) const;
    // The frame banks the last open passed over because another bank already names all their index entries
    // (a bank record copied over another), each in plain words; their frames are delivered once, by the
    // other bank.
    const std::vector<std::string>& coveredBanks() const { return coveredBanks_; }
    bool openExecutableFile(PFileCursor& cursor, uint32_t mode);

    // Offsets of the Reelcast records in "storageInfo.dat" of an image with n bank records.
    static constexpr uint32_t bankRecordOffset(uint32_t number) { return bankRecordsOffset + number * 64; }
    static constexpr uint32_t passwordOffset(uint32_t n) { return bankRecordsOffset + n * 64; }
    static constexpr uint32_t clipInfoOffset(uint32_t n) {
        return passwordOffset(n) + PasswordRecord::recordSize;
    }

    bool determine(uint32_t& size, uint64_t& offset, std::string_view name) override;
    void detach() override;
    // While formatted (the info manager is hung on): rewrites the bank's record and flushes; the result says
    // whether both succeeded. An opened image is not written: true, nothing done.
    bool writeBankRecord(Bank& bank) override;
    bool takeFreeBanks(Bank** out, uint32_t count) override;
    bool openInfoFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) override;
    bool openIndexFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) override;
    bool openDataFile(uint8_t type, PFileCursor& cursor, uint16_t bankNumber, uint32_t mode) override;
    uint32_t bankHeaderFileSize() const override { return 0; }
    uint32_t bankIndexFileSize() const override { return layout_.size(StorageLayout::ClipIndex); }
    uint32_t bankDataFileSize() const override { return layout_.size(StorageLayout::ClipData); }
    uint32_t bankDataSegmentSize() const override { return layout_.size(StorageLayout::ClipData); }

    const StorageLayout& layout() const { return layout_; }
    ReelcastClipInfo& clipInfo() { return clipInfo_; }
    const ReelcastClipInfo& clipInfo() const { return clipInfo_; }
    PasswordRecord& passwordRecord() { return password_; }
    const PasswordRecord& passwordRecord() const { return password_; }
    ReelcastStorageInfoManager& infoManager() { return infoManager_; }

private:
    bool formatSteps(const StorageLayout& layout, const ZavroDiskHeader& header);
    bool openSteps(const StorageLayout& layout);
    bool refuse(std::string why);
    // Why a record of a section could not be read: where the host ends when it lies past that.
    std::string unreadable(const char* what, StorageLayout::Section section, uint64_t at,
                           uint32_t size) const;
    void markBanksPastEnd();
    void markCoveredFrameBanks();
    bool openSection(std::string_view name, PFileCursor& cursor, uint32_t mode);

    StorageLayout layout_;
    ReelcastStorageInfoManager infoManager_;
    ReelcastClipInfo clipInfo_;
    PasswordRecord password_;
    std::string openFailure_;
    std::vector<std::string> coveredBanks_;
    bool openMetImage_ = false;
};

} // namespace Vorel
