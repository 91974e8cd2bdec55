/*
 * Gives the display tests what they need to play a clip into the pipeline and judge the result. A
 * test makes a view through ViewRig, has a clip generated by a shell command, and feeds it with
 * feedClip, which returns once everything is queued, not once it is played. The pipeline's reports
 * gather in RecordingOwner, whose waitForEnd tells the test that playback got to the end. The
 * per-camera streams collected on the way can then be decoded by ffmpeg into reference pictures
 * and compared with psnr. Helpers returning text use an empty string for success.
 */
#include "support/DisplayTestKit.h"

#include "display/CPlayClip.h"
#include "media/frame/FrameInfoBase.h"
#include "media/frame/RecorderFrameHeader.h"
#include "playback/FrameTracker.h"
#include "storage/reelcast/ClipImage.h"
#include "testkit/playback/AcceptAllFrames.h"
#include "testkit/playback/ElementaryPicture.h"

#include <QGuiApplication>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace displaytest {

void ensureGuiApp() {
    // QGuiApplication keeps references to argc and argv, so both are static to live as long as it
    // does.
    static int argc = 1;
    static char name[] = "display_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt must outlive every static of the test program.
    static QGuiApplication* app =
        QGuiApplication::instance() ? nullptr : std::make_unique<QGuiApplication>(argc, argv).release();
    (void)app;
}

// The parentheses run the command in a subshell, so the redirection covers every part of a
// compound command. A command that succeeds silently gives "", which is what callers compare with.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!p)
        return "[popen failed]";
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, got);
    const int status = ::pclose(p);
    if (status != 0)
        out += " [exit " + std::to_string(WEXITSTATUS(status)) + "]";
    return out;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, and the counter keeps
    // directories within one process apart.
    path_ = (std::filesystem::temp_directory_path() /
             ("reel_display_" + std::to_string(getpid()) + "_" + std::to_string(counter++)))
                .string();
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, since an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void RecordingOwner::playPosition(int seconds, int total) {
    std::lock_guard lock(mutex);
    positions.emplace_back(seconds, total);
}
void RecordingOwner::endOfClip(int edge) {
    std::lock_guard lock(mutex);
    ends.push_back(edge);
    changed.notify_all();
}
// The counters are atomic and no lock is held here, so the hook may take the owner's mutex itself.
// They are raised first, so the hook already sees this report counted.
void RecordingOwner::invalidFrame(bool frameWaits) {
    ++invalidFrames;
    if (frameWaits)
        ++waitingFrames;
    if (onInvalidFrame)
        onInvalidFrame();
}
void RecordingOwner::colorDepthLow(int bytes) {
    std::lock_guard lock(mutex);
    depthLow.push_back(bytes);
}
void RecordingOwner::surfacesRestored() {
    ++restored;
}
void RecordingOwner::textInAppend(std::vector<std::string> lines) {
    std::lock_guard lock(mutex);
    textLines.insert(textLines.end(), lines.begin(), lines.end());
}
// Lines are kept on a clear, so textLines holds everything appended since the owner was made.
void RecordingOwner::textInClear() {}
void RecordingOwner::showMessage(int id, int) {
    std::lock_guard lock(mutex);
    messages.push_back(id);
}
void RecordingOwner::messageBox(int id) {
    std::lock_guard lock(mutex);
    boxes.push_back(id);
}
void RecordingOwner::closeWindow() {
    ++closes;
}
void RecordingOwner::visibleChannels(std::uint32_t mask) {
    std::lock_guard lock(mutex);
    visible = mask;
}

// The count covers the owner's whole life: after a second play the caller waits for 2, not 1. The
// predicate is checked before sleeping, so an end reported earlier is not missed, and a timeout of
// 0 just asks.
bool RecordingOwner::waitForEnd(int count, int timeoutMs) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return static_cast<int>(ends.size()) >= count; });
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it is tried at least once, even with a timeout
    // of 0.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool ViewRig::create(const Vorel::Rect& area, std::uint32_t cameras, int layout) {
    ensureGuiApp();
    setup.setIniPath("");
    setup.load();
    view = std::make_unique<Vorel::CScreenView>(display, setup);
    if (!view->create(area, &owner))
        return false;
    // Cameras go in first, so that a layout asked for replaces the one chosen for them.
    view->screen().assignCameras(cameras);
    if (layout >= 0)
        view->screen().selectFormat(layout, 0);
    return true;
}

std::string makeSample(const std::string& image, const std::string& args) {
    return run(std::string(REEL_BINARY_DIR) + "/make-sample --out '" + image + "' " + args);
}

namespace {

// Frames without an elementary picture are left out and not counted. Format and size are those of
// the camera's latest picture.
void addToStream(std::map<int, CameraStream>& streams, const Vorel::Frame& f) {
    const Vorel::testkit::ElementaryPicture picture = Vorel::testkit::elementaryPicture(f);
    if (!picture)
        return;
    CameraStream& s = streams[f.channel];
    s.format = picture.format;
    s.bytes.insert(s.bytes.end(), picture.data, picture.data + picture.size);
    ++s.frames;
    s.width = f.extWord1;
    s.height = f.extWord2;
}

// Pushes until the queue takes the item (or refuses it for good); false when it stayed full.
template <typename Push>
bool pushRetrying(Push push) {
    // The deadline is set anew for each item, so a long clip has no overall limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPipelineWaitMs);
    while (push() == Vorel::common::PlayFrameQueue::kFull) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

std::string feedClip(const std::string& image, Vorel::CPlayClip& clip, std::map<int, CameraStream>* streams,
                     bool audio, std::uint32_t tickOffset) {
    Vorel::ClipImage opened;
    if (opened.open(image) != Vorel::ClipOpened)
        return "cannot open " + image;
    // Declared before the tracker, so the memory handed to it is released after it.
    std::vector<std::uint8_t> buffer(0x80000);
    Vorel::FrameTracker tracker;
    tracker.attach(&opened.group(), true);
    tracker.setBuffer(buffer.data(), std::uint32_t(buffer.size()));
    bool full = false;
    {
        // The inner block ends this object's life before the tracker is detached, also when a full
        // queue breaks the loop.
        Vorel::testkit::AcceptAllFrames all(tracker);
        for (const Vorel::Frame* walked = tracker.open(true); walked; walked = tracker.next()) {
            if (!tracker.dataLoaded() || walked->dataBad || walked->indexBad)
                continue;
            // The tick is moved in a copy, leaving the tracker's own frame alone. The unsigned sum
            // wraps: with an offset of 0u - 1000, tick 1000 becomes 0 and tick 990 becomes
            // 4294967286.
            Vorel::Frame shifted = *walked;
            shifted.time.tick += tickOffset;
            const Vorel::Frame* f = &shifted;
            Vorel::codec::FrameInfoSearch hints;
            hints.parse(*f);
            if (f->isAudio()) {
                // Nobody drains the audio queue while sound is closed: a full queue is then given up on,
                // as the main window clears it outside the single-cell view. While sound plays the frame
                // waits for room, as video frames do, so that no sound is lost on a slow machine.
                auto push = [&] {
                    int result = clip.pushAudioFrame(*f, 1, hints);
                    // Asked again on every retry, so once the sound opens during the wait the
                    // queue is no longer cleared.
                    if (result == Vorel::common::PlayFrameQueue::kFull && !clip.soundOpen()) {
                        clip.clearAudioQueue();
                        result = clip.pushAudioFrame(*f, 1, hints);
                    }
                    return result;
                };
                // With audio false the frame is dropped here, and the continue below still keeps
                // it out of the video path.
                if (audio && !pushRetrying(push)) {
                    full = true;
                    break;
                }
                continue;
            }
            // Done once, outside the retried push, so waiting for room cannot put a picture into
            // the stream twice.
            if (streams)
                addToStream(*streams, *f);
            const Vorel::codec::FrameFacts facts = Vorel::codec::FrameFacts::ofVideo(*f);
            if (!pushRetrying([&] { return clip.pushVideoFrame(*f, 1, 1, facts); })) {
                full = true;
                break;
            }
        }
    }
    tracker.detach();
    // After a queue stayed full no end marker is sent, so the caller should check the result
    // before waiting for the end.
    if (full || !pushRetrying([&] { return clip.pushEndMarker(3); }))
        return "a queue stayed full";
    return "";
}

namespace {

// ffmpeg's decode of the stream's last picture scaled to w x h, as raw pixels of pixFmt.
std::vector<std::uint8_t> ffmpegLastPicture(const TempDir& dir, const CameraStream& stream, int w, int h,
                                            const char* pixFmt, int bytesPerPixel, std::string& error) {
    static std::atomic<int> counter{0};
    const std::string in = dir.file("stream" + std::to_string(counter++));
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.bytes.data()), std::streamsize(stream.bytes.size()));
    const std::string out = in + "." + pixFmt;
    error = run("ffmpeg -nostdin -hide_banner -loglevel error -y -f " + stream.format + " -i '" + in +
                "' -vf scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=bilinear -pix_fmt " +
                pixFmt + " -f rawvideo '" + out + "'");
    std::ifstream file(out, std::ios::binary);
    std::vector<std::uint8_t> all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t frame = std::size_t(w) * h * bytesPerPixel;
    if (all.size() < frame) {
        error += " no picture from ffmpeg";
        return {};
    }
    // Raw video is frames back to back without headers, so the last picture is the tail. Ten grey
    // 64 x 48 pictures make 30720 bytes, of which the last 3072 are returned.
    return std::vector<std::uint8_t>(all.end() - std::ptrdiff_t(frame), all.end());
}

} // namespace

std::vector<std::uint8_t> ffmpegLastLuma(const TempDir& dir, const CameraStream& stream, int w, int h,
                                         std::string& error) {
    return ffmpegLastPicture(dir, stream, w, h, "gray", 1, error);
}

std::vector<std::uint8_t> ffmpegLastRgb(const TempDir& dir, const CameraStream& stream, int w, int h,
                                        std::string& error) {
    return ffmpegLastPicture(dir, stream, w, h, "rgb24", 3, error);
}

// In decibels against a peak of 255: if every byte is off by 5, the mean square error is 25 and
// the result about 34.15. Empty or unequally sized input gives 0, which fails any positive
// threshold, and identical input gives 99 in place of infinity.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace displaytest
