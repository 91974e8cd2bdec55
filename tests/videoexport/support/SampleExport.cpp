/*
 * Plays a sample clip through a real Player into the export engine and collects what came out.
 * Frames pass from the Player to a tap, which copies the coded pictures per camera, and on to the
 * pipeline sink that feeds the engine. The engine reports its end to a listener on which the run
 * waits. The engine must have started before the ranges and limits are set, and these come before
 * playback begins. At the end, playback is stopped before the copied streams are read and before
 * the local listeners go away.
 */
#include "SampleExport.h"

#include "ExportTestKit.h"

#include "display/PipelineListener.h"
#include "foundation/Search.h"
#include "media/frame/RecorderFrameHeader.h"
#include "playback/Player.h"
#include "playback/ScopeFinder.h"
#include "storage/reelcast/ClipImage.h"
#include "videoexport/ExportPipelineSink.h"

#include <bit>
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
    // Searching for "rror" catches both "Error" and "error". The tool's whole output is returned
    // as the reason then, and an empty string otherwise.
    return out.find("rror") == std::string::npos ? "" : out;
}

namespace {

// Appends the payload without its recorder header, so a camera's bytes join into one raw stream
// that a decoder can read by format name. Sound, frames without a valid header and unknown tags
// are skipped.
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
    // The size of the latest picture stands for the whole stream.
    s.width = f.extWord1;
    s.height = f.extWord2;
}

struct Owner : ExportListenerOwner {
    std::atomic<bool> nothing{false};
    void nothingToPlay() override { nothing = true; }
};

// Keeps a copy of every delivered picture, then hands the frame on.
struct Tap : PipelineListener {
    Tap(ExportPipelineSink& sink) : PipelineListener(sink), sink(sink) {}
    ExportPipelineSink& sink;
    std::map<int, CameraStream> streams;
    bool frame(const Frame& f, bool isTarget, int verdict) override {
        // Only pictures delivered during normal play with sound are copied; those that come with
        // other player commands, or are marked bad, would not belong in the reference.
        if (sink.currentCommand() == Player::cmdPlayWithSound && !f.indexBad && !f.dataBad)
            addToStream(streams, f);
        return PipelineListener::frame(f, isTarget, verdict);
    }
};

// Its calls can come from the engine's threads, so the lists are filled under the lock and the
// waiting run is woken.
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

// Finder and receiver of its own result in one. A failed search also sets done but leaves found
// empty, which is how the caller tells the two apart.
struct Scopes : ScopeFinder<Frame, FrameTracker>, ScopeReport {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::vector<TimeRange> found;
    Scopes() { setReport(this); }
    void attachTracker() override { tracker.attach(storageGroup(), false); }
    void scopesFound(const TimeRange* scopes, int count, bool) override {
        std::lock_guard hold(lock);
        // A negative count would make an invalid pointer range, so it is treated as none.
        found.assign(scopes, scopes + std::max(0, count));
        done = true;
        changed.notify_all();
    }
    void scopeSearchFailed(const Exception&) override {
        std::lock_guard hold(lock);
        done = true;
        changed.notify_all();
    }
};

// The first sound frame of the camera from begin on, with its data kept in data.
Frame firstSoundFrom(StorageGroup& group, const Spot& begin, int camera, std::vector<std::uint8_t>& data) {
    // Stays in its default state when no sound matches, which the caller checks with isValid().
    Frame out;
    std::vector<std::uint8_t> buffer(0x80000);
    FrameTracker tracker;
    tracker.attach(&group, false);
    tracker.setBuffer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    {
        struct SoundOf : FrameTracker::Plugin {
            SoundOf(FrameTracker& t, int camera) : Plugin(t), camera(camera) {}
            bool accept(const Frame& f) override { return f.isAudio() && f.audioChannel == camera; }
            int camera;
        } only(tracker, camera);
        for (const Frame* f = tracker.open(true); f != nullptr; f = tracker.next()) {
            // The plugin selects by camera only; the start time and whether the data was loaded
            // are checked here.
            if (f->time < begin || !f->isAudio() || f->audioChannel != camera || !tracker.dataLoaded())
                continue;
            // The tracker's frame points into the local buffer, which is gone on return. The bytes
            // move to the caller's vector and the frame is pointed at them, so that vector must
            // outlive the frame.
            data.assign(f->data, f->data + f->size);
            out.assign(*f);
            out.data = data.data();
            break;
        }
    }
    tracker.detach();
    return out;
}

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
    SaveVideoMain ownEngine;
    // A caller can pass its own engine, for example one with a scripted sink; it then outlives
    // this run, which is why the listener and the stop check are removed at the end.
    SaveVideoMain& engine = rq.engine ? *rq.engine : ownEngine;
    Owner owner;
    ExportPipelineSink sink(engine, owner);
    Tap listener(sink);
    Ends ends;
    sink.setPlayer(&player);
    listener.setPlayer(&player);
    sink.setIncludeAudio(rq.audio);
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
    // The lambda refers to the local player and must not be called after this function returns.
    engine.setStopCheck([&] { return player.isStopRequested(); });
    if (!engine.start(rq.target, c)) {
        result.error = "the engine did not start";
        player.cleanup();
        return result;
    }
    engine.setTimeRange(clip.group().frameRange());
    engine.setSizeLimit(rq.sizeLimit);
    engine.setSplitFiles(rq.splitFiles);
    Scopes finder;
    // Declared outside the block below so that the bytes of the expected sound frame last until
    // the end of the run.
    std::vector<std::uint8_t> soundData;
    if (rq.scoped) {
        const TimeRange recorded = clip.group().frameRange();
        finder.requestedFrom = finder.searchFrom = recorded.begin.time;
        finder.requestedTo = finder.searchTo = recorded.end.time;
        finder.setCameras(rq.cameras);
        search.startAgent(&finder);
        std::unique_lock hold(finder.lock);
        // The condition also covers a search that finished before the wait began.
        if (!finder.changed.wait_for(hold, std::chrono::seconds(60), [&] { return finder.done; }) ||
            finder.found.empty()) {
            result.error = "the scope search found nothing";
            // Released first, so that a late report from the search is not blocked while the
            // engine stops.
            hold.unlock();
            engine.stop(false);
            player.cleanup();
            return result;
        }
        // The To typed is the recording's last second, as in the dialog's pickers.
        const TimeRange range = SaveVideoMain::scopeToPlay(finder.found.front(), finder.found.back(), true);
        player.setScope(range);
        if (rq.audio) {
            // The sound is taken from the lowest camera in the mask: 0x6 gives camera 1.
            const Frame first =
                firstSoundFrom(clip.group(), range.begin, std::countr_zero(rq.cameras), soundData);
            if (first.isValid())
                engine.expectSound(first);
        }
        // The start comes from the scope found, the end from the whole recording.
        engine.setTimeRange(TimeRange(range.begin, recorded.end));
    }
    player.goFirst();
    // The caller's function blocks until the moment to interrupt. The closed file is read right
    // after this stop, before the general one below.
    if (rq.stopWhen) {
        rq.stopWhen();
        player.pause(false);
        engine.stop(true);
        result.closed = engine.lastClosed();
        std::lock_guard hold(ends.lock);
        result.finishes = ends.finishes;
        result.errors = ends.errors;
    } else {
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
    result.soundLoss = engine.soundLoss();
    result.leftOut = engine.leftOut();
    // The listener and the stop check refer to locals of this function, so both go before the
    // return.
    engine.setListener(nullptr);
    engine.setStopCheck({});
    player.cleanup();
    search.shutdown();
    // Read after the Player's cleanup, so that no frame is still being added to the map.
    result.streams = listener.streams;
    result.firstFile = rq.target;
    return result;
}

} // namespace exporttest
