// The video export engine over scripted pushes (cameras, seconds that go forwards, back and across clock
// generations, target and rebuild-only frames, audio frames, end markers, size limits) into a recording
// sink: within each file the picture positions start at 0 and strictly increase, and its audio never
// passes one second beyond the seconds the pushed pictures span. Traps on a broken invariant.
#include "fuzz/FuzzInput.h"
#include "videoexport/CodecInfoManager.h"
#include "videoexport/SaveVideoMain.h"

#include <QGuiApplication>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace Vorel;
using namespace Vorel::savevideo;

// Sink and listener callbacks may run on the engine's threads; a trap there ends the whole
// process, so a failure cannot be lost with its thread.
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// A last of -1 means no picture has arrived yet, and bytesPerSecond stays 0 until an audio stream
// is accepted.
struct File {
    std::int64_t last = -1;
    std::uint64_t audio = 0;
    std::uint32_t bytesPerSecond = 0;
};

// Stands in for the AVI writer: it stores no media, only one File record per open, and checks each
// write as it comes. The lock is needed because the engine writes while the fuzz entry point later
// reads the records.
class CheckingSink : public AviSink {
public:
    void reset(const CodecInfoManager*) override {}
    void setPictureFormat(int, int) override {}
    bool open(const std::string&, ArkSaverException&) override {
        std::lock_guard hold(lock);
        files.emplace_back();
        open_ = true;
        return true;
    }
    AudioStreamResult createAudioStream(const common::WaveFormat& f) override {
        std::lock_guard hold(lock);
        // A refusal leaves bytesPerSecond at 0, so any audio the engine still writes to that file
        // traps in writeAudio.
        if (f.blockAlign == 0)
            return AudioStreamResult::Refused;
        files.back().bytesPerSecond = f.avgBytesPerSec;
        return AudioStreamResult::Created;
    }
    void noAudio() override {}
    bool writeVideo(const std::uint8_t* picture, std::int64_t position, std::size_t& bytes) override {
        std::lock_guard hold(lock);
        check(open_ && picture != nullptr);
        File& f = files.back();
        // Gaps are allowed but repeats are not: 0, 1, 30 passes, while 0, 0 or a start at 1 traps.
        check(f.last < 0 ? position == 0 : position > f.last);
        f.last = position;
        // Every picture is reported as 5000 bytes, so the smallest nonzero limit a script can set,
        // 20000, equals four pictures.
        bytes = pictureBytes;
        return true;
    }
    bool writeAudio(const std::uint8_t* pcm, std::size_t bytes, std::size_t& written) override {
        std::lock_guard hold(lock);
        check(open_ && pcm != nullptr && files.back().bytesPerSecond > 0);
        files.back().audio += bytes;
        written = bytes;
        return true;
    }
    std::uint64_t audioBytes() const override {
        std::lock_guard hold(lock);
        return files.empty() ? 0 : files.back().audio;
    }
    int close() override {
        std::lock_guard hold(lock);
        // The File record stays in the list, since the checks after the run need it.
        open_ = false;
        return 0;
    }
    bool isOpen() const override {
        std::lock_guard hold(lock);
        return open_;
    }

    mutable std::mutex lock;
    std::vector<File> files;
    std::size_t pictureBytes = 5000;
    bool open_ = false;
};

// Lets the entry point wait for the run's outcome; an error ends the wait just as a normal finish
// does.
struct Ends : SaveVideoListener {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    void progress(std::uint8_t p) override { check(p <= 100); }
    void written(std::uint32_t, std::uint32_t) override {}
    void error(const ArkSaverException&) override { end(); }
    void finished(int) override { end(); }
    void end() {
        std::lock_guard hold(lock);
        ended = true;
        changed.notify_all();
    }
};

// Shared by all frames and static, so the pointers handed to the engine stay valid. Frame sizes
// reach at most 256, within these 512 bytes.
std::vector<std::uint8_t>& payload() {
    static std::vector<std::uint8_t> bytes(512, 0x3C);
    return bytes;
}

// Qt keeps references to argc and argv for the application's lifetime, hence the statics. The
// platform must be set before construction, and the one application serves all later runs.
void ensureGui() {
    static int argc = 1;
    static char name[] = "fuzz_export_engine";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        (void)app;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each run starts and stops a whole engine (writer thread, four decoder adapters): tens of
    // milliseconds. A first byte below 64 selects a run, so the replay's random inputs stay cheap while
    // libFuzzer still reaches every script.
    if (size == 0 || data[0] >= 64)
        return 0;
    ensureGui();
    fuzzing::FuzzInput in{data, size};
    auto owned = std::make_unique<CheckingSink>();
    // Taken before the move empties owned; the final checks read the sink's records through it.
    CheckingSink* sink = owned.get();
    FreeSpaceQuery space;
    space.availableBytes = [](const std::string&) { return std::optional<std::uint64_t>(1ull << 32); };
    space.onSystemDrive = [](const std::string&) { return false; };
    SaveVideoMain engine(std::move(owned), space);
    Ends ends;
    engine.setListener(&ends);
    CodecInfoManager codecs(
        [] { return std::vector<codec::AviCompressorEntry>{codec::aviCompressorTable()[0]}; });
    codecs.enumerate();
    codecs.select(1);
    SaveVideoConfig c;
    // Camera 0 is always selected, and cameras 1 to 3 as the input says. Frames are pushed for
    // channels up to 31, so many belong to cameras outside the mask.
    c.cameraMask = static_cast<std::uint32_t>(in.u8() & 0x0F) | 1u;
    c.width = 64;
    c.height = 48;
    c.codecs = &codecs;
    c.withAudio = (in.u8() & 1) != 0;
    static constexpr int kCodes[] = {64, 65, 67, 70, 78, 82};
    c.audioFormat = static_cast<std::uint32_t>(kCodes[in.u8() % 6]);
    if (!engine.start("/nonexistent/fuzz.avi", c))
        return 0;
    engine.setSizeLimit(static_cast<std::uint32_t>(in.u8()) * 20000u);
    engine.setSplitFiles((in.u8() & 1) != 0);
    // Ordered by generation, then second, which the span count at the end relies on.
    std::set<std::pair<std::uint32_t, int>> seconds;
    int second = 0;
    std::uint32_t generation = 1;
    const int steps = 1 + in.u8() % 8;
    for (int s = 0; s < steps; ++s) {
        // The low three bits pick the action and the higher bits its amount: 16 moves 1 + 2 % 3 =
        // 3 seconds forwards, 17 moves 2 back.
        const int op = in.u8();
        switch (op % 8) {
        case 0:
            second += 1 + (op >> 3) % 3;
            break;
        case 1:
            second -= (op >> 3) % 3; // the clock went back
            break;
        case 2:
            // The second is kept, so the new generation carries on at the same clock time.
            generation += 1;
            break;
        default:
            break;
        }
        // Eight steps of three seconds reach only 24, so it is the lower limit that acts, when the
        // clock goes back past 0.
        second = std::clamp(second, 0, 50);
        const int frames = in.u8() % 7;
        for (int i = 0; i < frames; ++i) {
            const int what = in.u8();
            Frame f;
            // One byte describes the frame, with overlapping fields. For example, 0x85 is an INTER
            // frame on channel 16 and not a target. Bit 7 is both the non-target flag and the
            // channel's top bit, so target frames have channels 0 to 15.
            f.type = (what & 3) == 0 ? FrameType::AUDIO : ((what & 4) ? FrameType::INTER : FrameType::KEY);
            f.channel = static_cast<std::uint8_t>((what >> 3) & 0x1F);
            f.audioChannel = static_cast<std::uint8_t>(what >> 3 & 0x07);
            // The index serves as the tick, so frames within one second stay distinct and in
            // order.
            f.time = Spot(generation, PackedTime(2020, 1, 1, 0, 0, 0).plus(TimeSpan(0, 0, 0, second)),
                          static_cast<std::uint32_t>(i));
            f.size = static_cast<std::uint32_t>(in.u8() + 1);
            f.data = payload().data();
            f.extWord1 = static_cast<std::uint16_t>(in.u8() % 16 * 8);
            f.extWord2 = static_cast<std::uint16_t>(in.u8() % 16 * 8);
            if (f.type == FrameType::AUDIO) {
                engine.pushAudio(f, f.channel, 0);
            } else {
                const bool target = (what & 0x80) == 0;
                // Recorded whether or not the camera is in the mask, so the span is an upper limit
                // on what a file can hold.
                if (target)
                    seconds.insert({generation, second});
                engine.pushFrame(f, f.channel, target, what >> 6 & 1);
            }
        }
    }
    engine.pushFrame(Frame{}, SaveVideoMain::kEndMarker, false, 0);
    {
        std::unique_lock hold(ends.lock);
        // The predicate covers an end that came before the wait began. After five seconds the run
        // goes on to stop regardless.
        ends.changed.wait_for(hold, std::chrono::seconds(5), [&] { return ends.ended; });
    }
    engine.stop();
    // The seconds a file can hold: those of each generation from its first target second to its last (a
    // second without a picture between two keeps its time).
    std::uint64_t spanned = 0;
    // Takes one generation per pass: seconds 2 and 5 of generation 1 and second 3 of generation 2
    // give 4 + 1 = 5.
    for (auto g = seconds.begin(); g != seconds.end();) {
        auto last = g;
        for (auto n = g; n != seconds.end() && n->first == g->first; ++n)
            last = n;
        spanned += static_cast<std::uint64_t>(last->second - g->second + 1);
        g = std::next(last);
    }
    std::lock_guard hold(sink->lock);
    for (const File& f : sink->files) {
        // Each file is held to the span of the whole script, even when the export was split. With
        // 5 seconds spanned and 8000 bytes per second, up to 56000 bytes pass.
        check(f.audio <= static_cast<std::uint64_t>(f.bytesPerSecond) * (spanned + 2));
        // For 5 spanned seconds the last position may be at most 179. A file without pictures
        // passes with its -1.
        check(f.last < 30 * static_cast<std::int64_t>(spanned + 1));
    }
    return 0;
}
