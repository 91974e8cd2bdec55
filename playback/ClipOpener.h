#pragma once
// Choosing and opening the clip the main window plays: the image appended to the player's own executable,
// the path named on the command line (which wins), or a file the user chooses; then the image opened
// read-only, its password asked for once, and the cameras found through the clip records.

#include "storage/reelcast/ClipImage.h"

#include <cstdint>
#include <string>

namespace Vorel {

// Asks the user for a clip file ("Open Reel-Cast File"); false when cancelled.
class ClipFileChooser {
public:
    virtual ~ClipFileChooser() = default;
    virtual bool chooseClipFile(std::string& path) = 0;
};

// Asks the user for the clip's password and checks it against the record (the typed text is wiped
// there); false when it does not match or the prompt was cancelled.
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    virtual bool checkPassword(const PasswordRecord& record) = 0;
};

class ClipOpener {
public:
    explicit ClipOpener(ClipImage::Reads reads = ClipImage::Reads::calls) : image_(reads) {}

    // Message ids of the string table that the failures show.
    static constexpr int msgNoChannel = 10001;
    static constexpr int msgOpenDataFile = 10004;
    static constexpr int msgInvalidClip = 10006;
    static constexpr int msgOpenStorage = 10007;
    static constexpr int msgWrongPassword = 10008;
    static constexpr int msgNoRecordedData = 10010;
    // Shown as it stands when the open-file dialog is cancelled.
    static constexpr const char* fileNotSelected = "File not selected.";

    // Whether the file carries a Zavro image (probed with 16 KiB windows, then with 1 MiB ones). A file
    // that does not open counts as carrying one, so that opening it reports the failure.
    static bool carriesImage(const std::string& path);

    // The clip to play: commandLinePath when given; else ownExe when it carries an image; else the
    // chooser's choice. False when the chooser was cancelled (or there is none).
    static bool selectClipFile(const std::string& ownExe, const std::string& commandLinePath,
                               ClipFileChooser* chooser, std::string& path);

    // Opens the image (16 KiB sections, then 1 MiB) and asks for its password once. 0 on success,
    // otherwise the message id to show. A null prompt counts as cancelled.
    int open(const std::string& path, PasswordPrompt* prompt);
    void close();

    // The cameras named by the clip records (bit n for camera n, modulo 32).
    static std::uint32_t collectChannels(StorageGroup& group);
    // Whether the clip gives a frame to play: the first frame in recorded order whose index entry and data
    // record are both whole. A clip whose frames are all damaged has recorded no data.
    static bool hasReadableFrame(StorageGroup& group);

    // Why the last open failed, and why an opened clip gives no frame, in plain words (the detail beneath
    // the message).
    const std::string& reason() const { return image_.reason(); }
    std::string noFramesReason() const { return image_.noFramesReason(); }

    bool isOpen() const { return image_.isOpen(); }
    ClipImage& image() { return image_; }
    StorageGroup& group() { return image_.group(); }
    const ReelcastClipInfo& clipInfo() const { return clipInfo_; }
    std::uint16_t recorderModel() const { return model_; }
    std::uint32_t recorderVariant() const { return variant_; }

private:
    bool checkPassword(PasswordPrompt* prompt);

    ClipImage image_;
    ReelcastClipInfo clipInfo_;
    std::uint16_t model_ = 1000;
    std::uint32_t variant_ = 0;
};

// The file name without folder and extension, at most 256 characters.
std::string clipTitleOf(const std::string& path);

} // namespace Vorel
