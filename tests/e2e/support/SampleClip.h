#pragma once
// End-to-end helpers: a sample image opened the way the player opens a clip (scan for the image, first
// with 16 KiB sections, then with 1 MiB ones), and its frames walked forward through the frame tracker
// with their data read and their fingerprint checked.

#include "playback/FrameTracker.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/ClipImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace reeltest {

// A sample image opened the way the player opens a clip.
using Vorel::ClipOpened;
using Vorel::ClipOpenResult;
using Vorel::FailedToOpenDataFile;
using Vorel::FailedToOpenStorage;
using Vorel::InvalidClipFile;
using SampleClip = Vorel::ClipImage;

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
