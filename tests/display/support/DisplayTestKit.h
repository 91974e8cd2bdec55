#pragma once
// Helpers of the display tests: a Qt application for fonts, an owner that records what the display path
// reports, shell commands, and a make-sample clip walked into the pipeline the way the main window's
// listener queues it.

#include "display/CScreenView.h"
#include "display/DisplayInfo.h"
#include "display/PlaybackOwner.h"
#include "media/model/SetupManager.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vorel {
class CPlayClip;
}

namespace displaytest {

// The QGuiApplication every test that paints text needs (offscreen platform).
void ensureGuiApp();

// Standard output and error of a shell command, with " [exit N]" appended when it failed.
std::string run(const std::string& command);

class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Records every report; invalidFrame answers through the given hook (the box closing).
class RecordingOwner : public Vorel::PlaybackOwner {
public:
    void playPosition(int seconds, int total) override;
    void endOfClip(int scopeEdge) override;
    void invalidFrame(bool frameWaits) override;
    void colorDepthLow(int bytes) override;
    void surfacesRestored() override;
    void textInAppend(std::vector<std::string> lines) override;
    void textInClear() override;
    void showMessage(int textId, int milliseconds) override;
    void messageBox(int textId) override;
    void closeWindow() override;
    void visibleChannels(std::uint32_t mask) override;
    void postRedrawLayout() override {}
    void postClearCellArea() override {}
    void invalidatePictureArea() override { ++invalidatePicture; }

    // Waits until endOfClip was reported count times; false after timeoutMs.
    bool waitForEnd(int count, int timeoutMs);

    std::function<void()> onInvalidFrame;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> ends, messages, boxes, depthLow;
    std::vector<std::pair<int, int>> positions;
    std::vector<std::string> textLines;
    std::atomic<int> invalidFrames{0};
    std::atomic<int> waitingFrames{0}; // of them, video frames waiting for the answer
    std::atomic<int> restored{0};
    std::atomic<int> closes{0};
    std::atomic<int> invalidatePicture{0};
    std::uint32_t visible = 0;
};

// How long a test waits for the pipeline to reach a point: generous, so that a loaded machine or a
// sanitizer build only makes it slower, never failing. A wait returns as soon as its condition holds.
inline constexpr int kPipelineWaitMs = 180000;

// Polls the condition every few milliseconds until it holds (true) or timeoutMs passed (false).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// Default settings (no settings file), an owner that records and a screen view on a fixed 4-byte display:
// what a test playing into the pipeline needs.
struct ViewRig {
    Vorel::SetupManager setup;
    RecordingOwner owner;
    Vorel::FixedDisplayInfo display{4};
    std::unique_ptr<Vorel::CScreenView> view;

    // Makes the view over area showing cameras (layout: a screen format, or -1 for the one chosen for
    // them); false when it could not be made.
    bool create(const Vorel::Rect& area, std::uint32_t cameras, int layout = -1);
};

// A picture of one camera in the clip: its elementary stream for ffmpeg and its frame count.
struct CameraStream {
    std::string format; // ffmpeg's demuxer name
    std::vector<std::uint8_t> bytes;
    int frames = 0;
    int width = 0, height = 0;
};

// Makes a clip with make-sample (args after --out), walks it forward and queues every frame into the
// pipeline (retrying while a queue is full, for up to kPipelineWaitMs a frame), then the end marker. Returns
// "" or what went wrong; streams gets each camera's elementary stream.
std::string makeSample(const std::string& image, const std::string& args);
// tickOffset is added to every frame's tick (a recorder tick clock that wraps during the clip).
std::string feedClip(const std::string& image, Vorel::CPlayClip& clip, std::map<int, CameraStream>* streams,
                     bool audio = true, std::uint32_t tickOffset = 0);

// ffmpeg's decode of the stream's last picture, scaled to w x h, as 8-bit grey (its Y plane).
std::vector<std::uint8_t> ffmpegLastLuma(const TempDir& dir, const CameraStream& stream, int w, int h,
                                         std::string& error);
// The same in RGB: bytes red, green, blue per pixel, rows packed.
std::vector<std::uint8_t> ffmpegLastRgb(const TempDir& dir, const CameraStream& stream, int w, int h,
                                        std::string& error);
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

} // namespace displaytest
