#pragma once
// End-to-end helpers: a sample image opened the way the player opens a clip (scan for the image, first
// with 16 KiB sections, then with 1 MiB ones), and its frames walked forward through the frame tracker
// with their data read and their fingerprint checked.

#include "playback/FrameTracker.h"
#include "storage/BankPool.h"
#include "storage/PFilePool.h"
#include "storage/ReelcastStorage.h"
#include "storage/StorageGroup.h"
#include "storage/ZavroDisk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace reeltest {

// Failures of opening a clip, by the player's message ids.
enum ClipOpenResult {
    ClipOpened = 0,
    FailedToOpenDataFile = 10004, // "Failed to open data file."
    InvalidClipFile = 10006,      // "Invalid clip file."
    FailedToOpenStorage = 10007,  // "Failed to open storage."
};

class SampleClip {
public:
    SampleClip();
    ~SampleClip();
    SampleClip(const SampleClip&) = delete;
    SampleClip& operator=(const SampleClip&) = delete;

    // Opens the file read-only; the result of the second attempt when the first one fails.
    ClipOpenResult open(const std::string& path);
    void close();

    bool isOpen() const { return open_; }
    Vorel::StorageGroup& group() { return group_; }
    Vorel::ReelcastStorage& storage() { return storage_; }
    uint64_t imageOffset() const { return imageOffset_; }

private:
    ClipOpenResult attempt(const std::string& path, uint32_t sectionSize);

    Vorel::PFilePool files_{40, 40, 40, 0x4000};
    Vorel::BankPool banks_{40, 4};
    std::unique_ptr<Vorel::ZavroDisk> disk_;
    Vorel::ReelcastStorage storage_{banks_};
    Vorel::StorageGroup group_{banks_};
    uint64_t imageOffset_ = 0;
    bool open_ = false;
};

// One frame as a forward walk over all cameras meets it.
struct WalkedFrame {
    int camera = 0;
    int type = 0;
    uint32_t generation = 0;
    std::string time; // "YYYY-MM-DD hh:mm:ss"
    uint32_t tick = 0;
    uint32_t size = 0;
    std::string md5; // of the data bytes as read; empty when they could not be read
    int verdict = 0; // IFingerPrint's verdict on the data as read
    bool indexBad = false;
    bool dataBad = false;
    std::vector<uint8_t> data;

    // The manifest's line for the frame: camera type generation time tick size md5 verdict.
    std::string manifestLine() const;
};

// Every frame of the group in forward merge order, data read for each (keepData: kept in the result).
std::vector<WalkedFrame> walkForward(Vorel::StorageGroup& group, bool keepData = false);

// Runs the Player over the group on this thread: init, every camera, the audio mode, then each command
// in turn to its end (the end of play is acknowledged at once, as a display that has shown everything
// would). The frames it delivers as targets, in manifest-line form.
std::vector<std::string> playerTargets(Vorel::StorageGroup& group, const std::vector<int>& commands,
                                       int audioMode = 2);

// Runs a shell command; its standard output and error, with " [exit N]" appended when it failed.
std::string runCommand(const std::string& cmd);
// Runs the built make-sample with --out FILE and the arguments; its output ("" when all went well).
std::string makeSample(const std::string& out, const std::string& args);

// The manifest beside an image as lines in WalkedFrame::manifestLine's form, read by python's json.
std::vector<std::string> manifestLines(const std::string& manifestPath);

} // namespace reeltest
