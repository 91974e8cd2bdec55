/*
 * Chooses the clip file, opens it and checks its password. The choice goes from the command line
 * to the program's own file and last to the chooser. open() gives 0 or the id of the message to
 * show, and a failure leaves no image open.
 */
#include "app/ClipOpener.h"

#include "playback/ClipTracker.h"
#include "storage/reelcast/BankInfoScanner.h"

namespace Vorel {

// A file that cannot be opened counts as carrying an image, so selectClipFile() then settles on
// the program's own file instead of asking the user.
bool ClipOpener::carriesImage(const std::string& path) {
    ZavroDisk disk;
    disk.setPath(path);
    if (!disk.open(false))
        return true;
    uint64_t offset = 0;
    DeterminerForScan small(0x4000);
    // The second search, without a determiner, runs only when the first finds nothing.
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
    // No chooser, a cancelled one and an empty choice all end the same way, with path left as it
    // was.
    if (chooser == nullptr || !chooser->chooseClipFile(chosen) || chosen.empty())
        return false;
    path = chosen;
    return true;
}

int ClipOpener::open(const std::string& path, PasswordPrompt* prompt) {
    // The earlier clip goes first, so it is closed even when the new one fails to open.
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

// Only the image is closed; model_, variant_ and clipInfo_ keep their last values.
void ClipOpener::close() {
    image_.close();
}

bool ClipOpener::checkPassword(PasswordPrompt* prompt) {
    const PasswordRecord& record = image_.storage().passwordRecord();
    if (!record.isProtected())
        return true;
    // A protected clip without a prompt is refused, since nobody can be asked.
    return prompt != nullptr && prompt->checkPassword(record);
}

std::uint32_t ClipOpener::collectChannels(StorageGroup& group) {
    ClipTracker tracker;
    tracker.attach(&group, true);
    std::uint32_t mask = 0;
    // Channels share 32 bits by remainder: channel 3 and channel 35 both set bit 3.
    for (const ClipRecord* clip = tracker.open(true); clip != nullptr; clip = tracker.next())
        mask |= 1u << (clip->channel % 32);
    tracker.close();
    tracker.detach();
    return mask;
}

std::string clipTitleOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0)
        name.resize(dot);
    // The limit is applied after the extension is gone, so it counts bytes of the title alone.
    if (name.size() > 256)
        name.resize(256);
    return name;
}

} // namespace Vorel
