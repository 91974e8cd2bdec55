#include "SampleExport.h"

#include "ExportTestKit.h"

#include "foundation/Search.h"
#include "media/frame/RecorderFrameHeader.h"
#include "playback/Player.h"
#include "storage/reelcast/ClipImage.h"
#include "videoexport/ExportPlayerListener.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace exporttest {

using namespace Vorel;
using namespace Vorel::savevideo;

std::string makeSample(const std::string& clip, const std::string& args) {
    const std::string out =
        capture(std::string(REEL_BINARY_DIR) + "/make-sample --out " + shellQuoted(clip) + " " + args, true);
    return out.find("rror") == std::string::npos ? "" : out;
}

namespace {

void addToStream(std::map<int, CameraStream>& streams, const Frame& f) {
    codec::RecorderFrameHeader h;
    if (f.isAudio() || h.read(f.data, f.size) != codec::RecorderFrameHeader::Result::Valid)
        return;
    const char* format = h.hasTag("MPG4")   ? "m4v"
                         : h.hasTag("H264") ? "h264"
                         : h.hasTag("MJPG") ? "mjpeg"
                         : h.hasTag("UVOM") ? "h263"
                                            : nullptr;
    if (!format)
        return;
    const std::uint8_t* p = f.data + h.payloadOffset();
    std::size_t n = f.size - h.payloadOffset();
    if (std::strcmp(format, "h263") == 0) {
        std::uint16_t words = 0;
        std::memcpy(&words, p + 50, 2);
        p += 84;
        n = std::min<std::size_t>(n - 84, std::size_t(words) * 4);
    }
    CameraStream& s = streams[f.channel];
    s.format = format;
    s.bytes.insert(s.bytes.end(), p, p + n);
    ++s.frames;
    s.width = f.extWord1;
    s.height = f.extWord2;
}

struct Owner : ExportListenerOwner {
    std::atomic<bool> nothing{false};
    void nothingToPlay() override { nothing = true; }
};

// Keeps a copy of every delivered picture, then hands the frame on.
struct Tap : ExportPlayerListener {
    using ExportPlayerListener::ExportPlayerListener;
    std::map<int, CameraStream> streams;
    bool frame(const Frame& f, bool isTarget, int verdict) override {
        if (currentCommand() == Player::cmdPlayWithSound && !f.indexBad && !f.dataBad)
            addToStream(streams, f);
        return ExportPlayerListener::frame(f, isTarget, verdict);
    }
};

struct Ends : SaveVideoListener {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> finishes, errors;
    void progress(std::uint8_t) override {}
    void written(std::uint32_t, std::uint32_t) override {}
    void error(const ArkSaverException& e) override {
        std::lock_guard hold(lock);
        errors.push_back(e.code);
        changed.notify_all();
    }
    void finished(int code) override {
        std::lock_guard hold(lock);
        finishes.push_back(code);
        changed.notify_all();
    }
};

} // namespace

SampleExportResult runSampleExport(const SampleExportRequest& rq) {
    ensureGuiApp();
    SampleExportResult result;
    ClipImage clip;
    if (clip.open(rq.clip) != ClipOpenResult::ClipOpened) {
        result.error = "the clip did not open: " + clip.reason();
        return result;
    }
    Search search;
    search.startOn(&clip.group());
    std::vector<std::uint8_t> buffer(0x80000);
    Player player;
    SaveVideoMain engine;
    Owner owner;
    Tap listener(engine, owner);
    Ends ends;
    listener.setPlayer(&player);
    listener.setIncludeAudio(rq.audio);
    player.setListener(&listener);
    if (!player.init(&search, buffer.data(), static_cast<std::uint32_t>(buffer.size()), true)) {
        result.error = "the Player did not start";
        return result;
    }
    player.setChannels(rq.cameras, -1);
    CodecInfoManager codecs;
    codecs.enumerate();
    int cursor = 1;
    while (const _codec_Info* e = codecs.next(cursor))
        if (e->info.kind == rq.compressor)
            codecs.select(e->index);
    SaveVideoConfig c;
    c.cameraMask = rq.cameras;
    c.width = rq.width;
    c.height = rq.height;
    c.codecs = &codecs;
    c.withAudio = rq.audio;
    c.audioFormat = 64;
    engine.setListener(&ends);
    engine.setStopCheck([&] { return player.isStopRequested(); });
    if (!engine.start(rq.target, c)) {
        result.error = "the engine did not start";
        player.cleanup();
        return result;
    }
    engine.setTimeRange(clip.group().frameRange());
    engine.setSizeLimit(rq.sizeLimit);
    player.goFirst();
    {
        std::unique_lock hold(ends.lock);
        if (!ends.changed.wait_for(hold, std::chrono::seconds(120), [&] {
                return !ends.finishes.empty() || !ends.errors.empty() || owner.nothing;
            }))
            result.error = "the export did not end";
        result.finishes = ends.finishes;
        result.errors = ends.errors;
    }
    player.pause(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine.stop();
    player.cleanup();
    search.shutdown();
    result.streams = listener.streams;
    result.firstFile = rq.target;
    return result;
}

} // namespace exporttest
