#include "storage/reelcast/ClipImage.h"

#include "storage/reelcast/BankInfoScanner.h"

namespace Vorel {

ClipImage::ClipImage() = default;

ClipImage::~ClipImage() {
    close();
}

void ClipImage::close() {
    if (open_) {
        group_.removeStorage(storage_);
        group_.close();
        open_ = false;
    }
    storage_.detach();
    if (disk_)
        disk_->close();
    disk_.reset();
}

ClipOpenResult ClipImage::attempt(const std::string& path, uint32_t sectionSize) {
    close();
    disk_ = std::make_unique<ZavroDisk>();
    disk_->setPath(path);
    if (!disk_->open(false))
        return FailedToOpenDataFile;
    StorageLayout layout(0, sectionSize, sectionSize);
    DeterminerForScan probes(sectionSize);
    uint64_t found = 0;
    if (findBankInfoOffset(*disk_, found, &probes) && found <= UINT32_MAX)
        layout.setExecutableSize(uint32_t(found));
    imageOffset_ = layout.size(StorageLayout::Executable);
    if (uint64_t(layout.size(StorageLayout::Executable)) + layout.size(StorageLayout::BankInfo) >=
        disk_->hostSize())
        return InvalidClipFile;
    if (!storage_.open(*disk_, layout))
        return FailedToOpenStorage;
    group_.open(StorageGroup::MODE_PLAY);
    group_.addStorage(storage_);
    open_ = true;
    return ClipOpened;
}

ClipOpenResult ClipImage::open(const std::string& path) {
    const ClipOpenResult first = attempt(path, 0x4000);
    if (first == ClipOpened)
        return first;
    return attempt(path, 0x100000);
}

const char* ClipImage::message(ClipOpenResult result) {
    switch (result) {
    case ClipOpened:
        return "";
    case FailedToOpenDataFile:
        return "Failed to open data file.";
    case InvalidClipFile:
        return "Invalid clip file.";
    case FailedToOpenStorage:
        return "Failed to open storage.";
    }
    return "Failed to open storage.";
}

} // namespace Vorel
