#pragma once
// An export run the way the dialog runs one, without the dialog: a make-sample clip opened as the player
// opens it, the export's own Player on a Search worker, the export listener, the engine and the real AVI
// writer. The frames the Player delivers are also kept per camera as elementary streams for ffmpeg.

#include "videoexport/CodecInfoManager.h"
#include "videoexport/SaveVideoMain.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace exporttest {

struct CameraStream {
    std::string format; // ffmpeg's demuxer
    std::vector<std::uint8_t> bytes;
    int frames = 0;
    int width = 0, height = 0;
};

struct SampleExportResult {
    std::string error;         // "" when the run ended
    std::vector<int> finishes; // the engine's finished codes
    std::vector<int> errors;   // its error codes
    std::map<int, CameraStream> streams;
    std::string firstFile;
    Vorel::savevideo::SaveVideoMain::SoundLoss soundLoss = Vorel::savevideo::SaveVideoMain::SoundLoss::None;
    Vorel::savevideo::SaveVideoMain::LeftOut leftOut;
    Vorel::savevideo::ClosedFile closed; // what the stop's close left (with stopWhen)
};

struct SampleExportRequest {
    std::string clip;
    std::string target;
    std::uint32_t cameras = 0xFFFFFFFFu;
    int width = 320, height = 240;
    Vorel::codec::AviCompressor compressor = Vorel::codec::AviCompressor::Raw;
    bool audio = false;
    std::uint32_t sizeLimit = Vorel::savevideo::SaveVideoMain::kDefaultSizeLimit;
    bool splitFiles = true; // with a limit, the dialog's "Save Split File"
    // The range typed in the dialog's pickers, as the clip's recorded range: the export's Player plays the
    // scope the scope finder gives for the chosen cameras' pictures, and the engine is handed the range's
    // first sound frame; otherwise the whole clip is played.
    bool scoped = false;
    // The engine to export with, as the dialog keeps one for all its exports; none: a new one.
    Vorel::savevideo::SaveVideoMain* engine = nullptr;
    // Set: Stop answered Yes once this returns (it waits for the state the test stops the export in),
    // as the dialog does: the Player paused, the engine stopped keeping the file.
    std::function<void()> stopWhen;
};

// Makes a sample clip with make-sample (args after --out); "" or what went wrong.
std::string makeSample(const std::string& clip, const std::string& args);

SampleExportResult runSampleExport(const SampleExportRequest& request);

} // namespace exporttest
