#pragma once

#include "storage/host/PFilePool.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/BankPool.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/ReelcastStorage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vorel {

// Failures of opening a clip, by the player's message ids; the last two are the player's when an opened
// image yields nothing to play.
enum ClipOpenResult {
    ClipOpened = 0,
    FailedToOpenDataFile = 10004, // "Failed to open data file."
    InvalidClipFile = 10006,      // "Invalid clip file."
    FailedToOpenStorage = 10007,  // "Failed to open storage."
    NoRecordedData = 10010,       // "No recorded data."
    NoChannelInformation = 10001, // "No channel information."
};

// A clip file opened read-only as the player opens one: the image is found behind any executable part,
// first with 16 KiB sections, then with 1 MiB ones, and its storage is added to a group for play.
class ClipImage {
public:
    // How the file is read: with system calls through cached sectors (as the player plays), or mapped into
    // memory (a walk over every record of a file just written, which reads little of each).
    enum class Reads { calls, mapped };

    explicit ClipImage(Reads reads = Reads::calls);
    ~ClipImage();
    ClipImage(const ClipImage&) = delete;
    ClipImage& operator=(const ClipImage&) = delete;

    // Opens the file; the result of the second attempt when the first one fails. A file cut short (an
    // interrupted copy) opens as long as its disk header lies inside it: what lies past its end is damaged.
    ClipOpenResult open(const std::string& path);
    // Why the last open failed, in plain words, for beside its message: the system's error for a file that
    // does not open, where the file ends against what its layout needs, that no image was found, or which
    // header or record is damaged. Empty after a successful open.
    const std::string& reason() const { return reason_; }
    // Why an opened image gives no frame to play (the reason beside "No recorded data.").
    std::string noFramesReason() const;
    void close();

    bool isOpen() const { return open_; }
    StorageGroup& group() { return group_; }
    ReelcastStorage& storage() { return storage_; }
    uint64_t imageOffset() const { return imageOffset_; }

    // The player's message for a result; empty for ClipOpened.
    static const char* message(ClipOpenResult result);

private:
    ClipOpenResult attempt(const std::string& path, uint32_t sectionSize);

    Reads reads_;
    PFilePool files_{40, 40, 40, 0x4000};
    BankPool banks_{40, 4};
    std::unique_ptr<ZavroDisk> disk_;
    ReelcastStorage storage_{banks_};
    StorageGroup group_{banks_};
    uint64_t imageOffset_ = 0;
    bool open_ = false;
    std::string reason_;
};

} // namespace Vorel
