// The Reelcast export of a damaged recording, then its result opened as the player opens a clip: a small
// recording (two cameras with sound, text-in, clip records) has bytes of its index, data, text-in and bank
// records changed by the input; whatever the damage, an export the job reports completed must open, hold
// at least one frame the player walks, play exactly the frames the player plays of the source for the
// chosen cameras, and lie in whole 64 KiB blocks. A failed or refused export must
// leave no file behind. Traps on a broken invariant.
#include "ClipExtractor/ExportFileOps.h"
#include "ClipExtractor/ReelCaster.h"
#include "ClipExtractor/ReelcastRun.h"
#include "foundation/InlineRunner.h"
#include "fuzz/FuzzInput.h"
#include "playback/FrameTracker.h"
#include "playback/NullPlayerListener.h"
#include "playback/PlayCommand.h"
#include "playback/Player.h"
#include "storage/reelcast/ClipImage.h"
#include "testkit/PassingHandler.h"
#include "testkit/ReelcastTestImage.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace Vorel;
using namespace Vorel::clipextractor;

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// A file handler whose sync does not wait for the medium.
class QuickHandler : public testkit::PassingHandler {
public:
    bool sync() override { return true; }
};

// The real calls without the waits for the medium (nothing here needs to survive a power cut).
class QuickOps : public ExportFileOps {
public:
    std::unique_ptr<CoreFileHandler> makeHandler() override { return std::make_unique<QuickHandler>(); }
    bool syncFile(int) override { return true; }
    bool syncFolder(const std::string&) override { return true; }
    void startWriteback(int, uint64_t, uint64_t) override {}
    void sleepMs(uint32_t) override {}
};

class Ends : public ReelCasterListener {
public:
    bool completedRun = false;

    void stepBegun(int) override {}
    void stepDone(int, bool) override {}
    void askContinue(bool& answer) override { answer = true; }
    void measured(uint32_t) override {}
    void progress(uint32_t) override {}
    void failed(int) override {}
    void canceled() override {}
    void completed() override { completedRun = true; }
};

struct Base {
    std::vector<uint8_t> bytes;
    StorageLayout layout;
};

// Two cameras, three seconds of four pictures each (a key frame every four, its group's key id), a sound
// frame with every picture, text-in records and one clip record per camera.
const Base& base() {
    static const Base made = [] {
        testkit::ReelcastTestImage img(0x4000, 0x40000, 0x1000, 0x4000, 0x1000, 0x4000);
        uint32_t n = 0;
        for (uint32_t s = 0; s < 3; ++s)
            for (uint32_t i = 0; i < 4; ++i)
                for (uint8_t ch = 0; ch < 2; ++ch) {
                    const Spot at = testkit::spotAt(s, i * 25 + ch);
                    const uint32_t group = 100 + ch * 10 + s;
                    testkit::OwnedFrame picture =
                        testkit::makeFrame(i == 0 ? 0 : 1, ch, at, 300 + 17 * (n++ % 9), group, 0x11);
                    picture.frame.keyId = group;
                    check(img.writeFrame(picture.frame));
                    testkit::OwnedFrame sound = testkit::makeFrame(2, ch, at, 160, group, 0x11);
                    check(img.writeFrame(sound.frame));
                }
        const std::string text = "TOTAL 12.50";
        for (uint32_t s = 0; s < 3; ++s) {
            TextInRecord r;
            r.clear();
            r.time = testkit::spotAt(s, 40);
            r.length = uint32_t(text.size());
            r.channelMask = 3;
            r.text = reinterpret_cast<const uint8_t*>(text.data());
            check(img.writeText(r));
        }
        for (uint8_t ch = 0; ch < 2; ++ch) {
            ClipRecord c;
            c.range = TimeRange(testkit::spotAt(0, ch), testkit::spotAt(2, 75 + ch));
            c.channel = ch;
            c.kind = BankType::TIME_LAPSE;
            c.frameBankNumber = img.frames.bank()->number();
            check(img.writeClip(c));
        }
        check(img.finish());
        Base b;
        b.bytes = img.bytes();
        b.layout.assign(img.layout());
        return b;
    }();
    return made;
}

// What the player plays of a clip forwards from its first frame, as the window plays it: each frame shown
// (pictures of the cameras of mask, sound of their audio channels), sorted.
using Played = std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint8_t>>;

Played playedFrames(StorageGroup& group, uint32_t mask) {
    class Taker : public NullPlayerListener {
    public:
        Taker(Player& player, uint32_t mask, Played& out) : player_(player), mask_(mask), out_(out) {}
        bool frame(const Frame& f, bool isTarget, int) override {
            const uint8_t owner = f.isAudio() ? f.audioChannel : f.channel;
            if (isTarget && owner < maxCameras && (mask_ >> owner & 1u) != 0)
                out_.emplace_back(f.time.generation, f.time.time.value(), f.time.tick, f.channel, f.type,
                                  f.isAudio() ? f.audioChannel : 0);
            return true;
        }
        void outOfScope(int type) override {
            if (type == END_PLAYED)
                player_.notifyEndOfPlay();
        }

    private:
        Player& player_;
        uint32_t mask_;
        Played& out_;
    };
    Played out;
    InlineRunner runner(&group);
    std::vector<uint8_t> buffer(0x80000);
    Player player;
    Taker taker(player, mask, out);
    player.setListener(&taker);
    if (player.init(&runner, buffer.data(), uint32_t(buffer.size()), true)) {
        player.setChannels(0xFFFFFFFFu, -1);
        player.setAudioMode(1);
        player.goFirst();
        runner.runAll();
        player.play(PlayCommand::playWithSound);
        runner.runAll();
        player.cleanup();
    }
    player.setListener(nullptr);
    std::sort(out.begin(), out.end());
    return out;
}

// Where a change lands: the frame index, the frame data, the text-in index and data, the bank records.
uint64_t placeOf(const StorageLayout& l, int kind, int at) {
    switch (kind % 5) {
    case 0:
        return l.frameIndexOffset() + uint64_t(at) % (72 * 32);
    case 1:
        return l.frameDataOffset() + uint64_t(at) % 0x8000;
    case 2:
        return l.textInIndexOffset() + uint64_t(at) % (3 * 32);
    case 3:
        return l.textInDataOffset() + uint64_t(at) % 0x100;
    default:
        // The storage information: header, layout and the bank records after them.
        return l.offset(StorageLayout::StorageInfo) + uint64_t(at) % 1024;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Base& b = base();
    static testkit::TempDir dir;
    const std::string source = dir.file("source.zvd").string();
    const std::string target = dir.file("export.exe").string();
    const std::string program = dir.file("player").string();
    // The recording is written once; each input changes a few of its bytes in place and puts them back.
    static const int fd = [&] {
        testkit::writeFile(dir.file("player"), std::vector<uint8_t>(4096, 0x7F));
        testkit::writeFile(dir.file("source.zvd"), b.bytes);
        return ::open(source.c_str(), O_RDWR | O_CLOEXEC);
    }();
    check(fd >= 0);
    struct Undo {
        std::vector<uint64_t> places;
        ~Undo() {
            for (uint64_t at : places)
                check(::pwrite(fd, &base().bytes[std::size_t(at)], 1, off_t(at)) == 1);
        }
    } undo;
    fuzzing::FuzzInput in{data, size};
    // A few changes: each a place and a byte XORed in.
    std::vector<uint8_t> image = b.bytes;
    const int changes = in.u8() % 9;
    for (int i = 0; i < changes; ++i) {
        const int kind = in.u8();
        const int at = in.u16();
        const int value = in.u8();
        const uint64_t place = placeOf(b.layout, kind, at);
        image[std::size_t(place)] ^= uint8_t(value == 0 ? 1 : value);
        undo.places.push_back(place);
    }
    for (uint64_t at : undo.places)
        check(::pwrite(fd, &image[std::size_t(at)], 1, off_t(at)) == 1);
    std::filesystem::remove(target);

    ClipImage clip;
    if (clip.open(source) != ClipOpened)
        return 0;
    QuickOps ops;
    InlineRunner runner(&clip.group());
    bool completed = false;
    Played sourcePlays;
    {
        ReelCaster job(clip.storage().clipInfo(), program, &ops);
        Ends ends;
        const bool sound = (in.u8() & 1) != 0;
        const uint32_t cameras = sound ? 0xFFFFFFFFu : 0b01u;
        // The export's own driver: the measure, then the copy.
        runReelcastJob(job, runner, &clip.group(), TimeRange(), cameras, 0x7FFFFFFFu, target, &ends);
        if (ends.completedRun)
            sourcePlays = playedFrames(clip.group(), cameras);
        completed = ends.completedRun;
        check(job.state() == ReelCaster::Idle);
    }
    clip.close();
    std::error_code ec;
    const bool made = std::filesystem::exists(target, ec);
    check(made == completed);
    if (!completed)
        return 0;
    check(std::filesystem::file_size(target, ec) % ReelCaster::fillBlock == 0);
    // Opened as the player opens a clip, it holds frames the player walks.
    ClipImage result;
    check(result.open(target) == ClipOpened);
    FrameTracker tracker;
    tracker.attach(&result.group(), false);
    uint32_t frames = 0;
    for (const Frame* f = tracker.open(true); f != nullptr && frames < 1000; f = tracker.next())
        frames += f->indexBad ? 0 : 1;
    tracker.close();
    tracker.detach();
    check(frames > 0);
    // A whole export plays exactly what the player plays of the source for its cameras.
    check(playedFrames(result.group(), 0xFFFFFFFFu) == sourcePlays);
    return 0;
}
