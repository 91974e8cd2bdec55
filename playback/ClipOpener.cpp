#include "playback/ClipOpener.h"

#include "foundation/Exception.h"
#include "playback/ClipTracker.h"
#include "playback/FrameTracker.h"
#include "storage/reelcast/BankInfoScanner.h"

#include <vector>

namespace Vorel {

bool ClipOpener::carriesImage(const std::string& path) {
    ZavroDisk disk;
    disk.setPath(path);
    if (!disk.open(false))
        return true;
    uint64_t offset = 0;
    DeterminerForScan small(0x4000);
    const bool found = findBankInfoOffset(disk, offset, &small) || findBankInfoOffset(disk, offset, nullptr);
    disk.close();
    return found;
}

bool ClipOpener::selectClipFile(const std::string& ownExe, const std::string& commandLinePath,
                                ClipFileChooser* chooser, std::string& path) {
    if (!commandLinePath.empty()) {
        path = commandLinePath;
        return true;
    }
    if (carriesImage(ownExe)) {
        path = ownExe;
        return true;
    }
    std::string chosen;
    if (chooser == nullptr || !chooser->chooseClipFile(chosen) || chosen.empty())
        return false;
    path = chosen;
    return true;
}

int ClipOpener::open(const std::string& path, PasswordPrompt* prompt) {
    close();
    const ClipOpenResult result = image_.open(path);
    if (result != ClipOpened) {
        switch (result) {
        case InvalidClipFile:
            return msgInvalidClip;
        case FailedToOpenStorage:
            return msgOpenStorage;
        default:
            return msgOpenDataFile;
        }
    }
    const ZavroDiskHeader& header = image_.storage().diskHeader();
    model_ = header.modelCode;
    variant_ = header.modelVariant;
    clipInfo_ = image_.storage().clipInfo();
    // Asked once, after both section sizes were tried: a wrong or cancelled password ends the open.
    if (!checkPassword(prompt)) {
        close();
        return msgWrongPassword;
    }
    return 0;
}

void ClipOpener::close() {
    image_.close();
}

bool ClipOpener::checkPassword(PasswordPrompt* prompt) {
    const PasswordRecord& record = image_.storage().passwordRecord();
    if (!record.isProtected())
        return true;
    return prompt != nullptr && prompt->checkPassword(record);
}

std::uint32_t ClipOpener::collectChannels(StorageGroup& group) {
    ClipTracker tracker;
    tracker.attach(&group, true);
    std::uint32_t mask = 0;
    for (const ClipRecord* clip = tracker.open(true); clip != nullptr; clip = tracker.next())
        mask |= 1u << (clip->channel % 32);
    tracker.close();
    tracker.detach();
    return mask;
}

namespace {

// Every frame's data is read, so that a damaged data record shows.
class ReadEveryFrame : public FrameTracker::Plugin {
public:
    using FrameTracker::Plugin::Plugin;
    bool accept(const Frame&) override { return true; }
};

} // namespace

bool ClipOpener::hasReadableFrame(StorageGroup& group) {
    FrameTracker tracker;
    tracker.attach(&group, true);
    // The Player's work buffer size: a frame the Player cannot read counts as unreadable here too.
    std::vector<std::uint8_t> buffer(0x80000);
    tracker.setBuffer(buffer.data(), std::uint32_t(buffer.size()));
    bool found = false;
    {
        ReadEveryFrame plugin(tracker);
        try {
            for (const Frame* f = tracker.open(true); f != nullptr && !found; f = tracker.next())
                if (const Frame* c = tracker.current(); c != nullptr)
                    found = tracker.dataLoaded() && !c->indexBad && !c->dataBad;
        } catch (const Exception&) {
            // A walk the storage refuses part way found nothing more.
        }
    }
    tracker.close();
    tracker.detach();
    return found;
}

std::string clipTitleOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0)
        name.resize(dot);
    if (name.size() > 256)
        name.resize(256);
    return name;
}

} // namespace Vorel
