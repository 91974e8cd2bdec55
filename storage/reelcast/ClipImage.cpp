/*
 * Opens a host file, locates the image in it and joins its storage to a group for play. open()
 * runs attempt() with one section size and, if that fails, with a larger one. An attempt goes from
 * disk to scan, layout, storage and group in that order; a stage that fails returns its result
 * code and puts the explanation in reason_. noFramesReason() hands that text on while nothing is
 * open.
 */
#include "storage/reelcast/ClipImage.h"

#include "storage/host/MappedFileHandler.h"
#include "storage/records/BankType.h"
#include "storage/reelcast/BankInfoScanner.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

ClipImage::ClipImage(Reads reads) : reads_(reads) {}

ClipImage::~ClipImage() {
    close();
}

void ClipImage::close() {
    // Undoes attempt() backwards: the group lets go of the storage, the storage of the disk, then
    // the disk goes. After a failed attempt open_ is false, so the group is left alone but storage
    // and disk are still released.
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

namespace {

constexpr const char* kNoImage = "no image found in this file";

// Why the host file does not open, as the system says it; looked at without opening it, so that a
// special file cannot block.
std::string hostOpenFailure(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        return "it is not a regular file";
    // Checked last, so that a directory or special file is reported as such and not as a
    // permission problem.
    if (::access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return "another program holds the file";
}

} // namespace

ClipOpenResult ClipImage::attempt(const std::string& path, uint32_t sectionSize) {
    close();
    reason_.clear();
    disk_ = reads_ == Reads::mapped ? std::make_unique<ZavroDisk>(std::make_unique<PFileManagerShareOneFile>(
                                          [] { return std::make_unique<MappedFileHandler>(); }))
                                    : std::make_unique<ZavroDisk>();
    disk_->setPath(path);
    if (!disk_->open(false)) {
        reason_ = hostOpenFailure(path);
        return FailedToOpenDataFile;
    }
    StorageLayout layout(0, sectionSize, sectionSize);
    DeterminerForScan probes(sectionSize);
    uint64_t found = 0;
    // The layout takes a 32-bit executable size, so an image found beyond that range counts as not
    // found.
    const bool scanned = findBankInfoOffset(*disk_, found, &probes) && found <= UINT32_MAX;
    if (scanned)
        layout.setExecutableSize(uint32_t(found));
    imageOffset_ = layout.size(StorageLayout::Executable);
    // Widened before adding so that the sum cannot wrap. The file must reach past this point: with
    // a sum of 16,384, a file of 16,384 bytes is refused and one of 16,385 goes on.
    const uint64_t header =
        uint64_t(layout.size(StorageLayout::Executable)) + layout.size(StorageLayout::BankInfo);
    if (header >= disk_->hostSize()) {
        reason_ = scanned ? "the file ends at " + std::to_string(disk_->hostSize()) +
                                " bytes, its layout needs more than " + std::to_string(header)
                          : kNoImage;
        return InvalidClipFile;
    }
    if (!storage_.open(*disk_, layout)) {
        // Without the scanner's find the storage was looked for at the file's start: when no disk header is
        // there either, the file holds no image.
        reason_ = scanned || storage_.openMetImage() ? storage_.openFailure() : kNoImage;
        return FailedToOpenStorage;
    }
    group_.open(StorageGroup::MODE_PLAY);
    group_.addStorage(storage_);
    // Set last, because close() takes it to mean that the group holds the storage.
    open_ = true;
    return ClipOpened;
}

ClipOpenResult ClipImage::open(const std::string& path) {
    const ClipOpenResult first = attempt(path, 0x4000);
    if (first == ClipOpened)
        return first;
    // The second attempt clears reason_, so the first one's explanation does not survive.
    return attempt(path, 0x100000);
}

std::string ClipImage::noFramesReason() const {
    if (!open_)
        return reason_;
    uint32_t frameBanks = 0, damaged = 0, pastEnd = 0;
    for (uint32_t n = 0; n < storage_.bankCount(); ++n)
        if (const Bank* bank = storage_.bank(n); bank != nullptr && isFrameBankType(bank->type)) {
            ++frameBanks;
            damaged += bank->isDamaged() ? 1 : 0;
            pastEnd += storage_.startsPastEnd(*bank) ? 1 : 0;
        }
    if (frameBanks == 0)
        return "the image holds no frame bank";
    // The order of the tests matters. With 5 frame banks, 4 damaged ones stop here; 5 damaged with
    // 3 past the end fall through to the last answer, and 5 past the end give the one before it.
    if (damaged < frameBanks)
        return "none of the image's frames could be read";
    if (pastEnd == frameBanks)
        return "every frame bank lies past the end of the file, at " + std::to_string(disk_->hostSize()) +
               " bytes";
    return "every frame bank is damaged";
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
    case NoRecordedData:
        return "No recorded data.";
    case NoChannelInformation:
        return "No channel information.";
    }
    // Reached by a value outside the enumeration, which then reads as a storage failure.
    return "Failed to open storage.";
}

} // namespace Vorel
