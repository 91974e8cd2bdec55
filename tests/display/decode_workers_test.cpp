// The pipeline's decode workers over a fake adapter that records the order in which each camera's frames
// were decoded and tags each picture with its camera and number: every camera's pictures are drawn in
// the order they were queued, none lost or drawn twice, each with its own picture; a flush, a command and
// a stop drop what was taken ahead; a failed decode reaches the video thread with its own item.
#include "display/CPlayClip.h"
#include "display/CScreenView.h"
#include "display/DecodeWorkers.h"
#include "display/PipelineListener.h"
#include "display/PlayClipSink.h"
#include "display/ViewState.h"
#include "foundation/Invariant.h"
#include "media/frame/FrameFacts.h"
#include "platform/Yv12Layout.h"
#include "playback/PlayCommand.h"
#include "support/DisplayTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

using namespace Vorel;
using namespace displaytest;

namespace {

constexpr std::uint8_t kFailDecode = 1; // the adapter refuses the frame
constexpr std::uint8_t kHold = 2;       // the adapter waits for the gate before decoding it
constexpr int kSide = 16;

// The frames' payload: camera, number (little-endian), flags.
struct Payload {
    std::uint8_t bytes[6];
};

Payload payloadOf(int camera, std::uint32_t number, std::uint8_t flags) {
    Payload p{};
    p.bytes[0] = static_cast<std::uint8_t>(camera);
    std::memcpy(p.bytes + 1, &number, 4);
    p.bytes[5] = flags;
    return p;
}

std::uint32_t numberIn(const std::uint8_t* bytes) {
    std::uint32_t n = 0;
    std::memcpy(&n, bytes + 1, 4);
    return n;
}

// What the fake adapters of every worker saw, and the gate that held frames wait on.
struct DecodeLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::vector<std::uint32_t>> decoded; // camera -> numbers in decode order
    std::map<int, int> channelOfCamera;                // the adapter channel each camera came on
    bool gateOpen = true;
    int held = 0; // frames waiting at the gate

    void closeGate() {
        std::lock_guard lock(mutex);
        gateOpen = false;
    }
    void openGate() {
        std::lock_guard lock(mutex);
        gateOpen = true;
        changed.notify_all();
    }
    int heldNow() {
        std::lock_guard lock(mutex);
        return held;
    }
    std::vector<std::uint32_t> of(int camera) {
        std::lock_guard lock(mutex);
        return decoded[camera];
    }
};

class FakeDecoder final : public codec::DrVideoDecoder {
public:
    FakeDecoder(int channels, DecodeLog& log) : DrVideoDecoder(channels), log_(log) {}
    bool resetChannel(int32_t) override { return true; }
    void closeChannel(int32_t) override {}
    bool decode(codec::DecodeRequest& r) override {
        if (r.length < 6 || !validChannel(r.channel))
            return false;
        const int camera = r.data[0];
        const std::uint32_t number = numberIn(r.data);
        const std::uint8_t flags = r.data[5];
        {
            std::unique_lock lock(log_.mutex);
            if (flags & kHold) {
                ++log_.held;
                log_.changed.notify_all();
                log_.changed.wait(lock, [&] { return log_.gateOpen; });
                --log_.held;
            }
            log_.decoded[camera].push_back(number);
            log_.channelOfCamera[camera] = r.channel;
        }
        // Uneven decode times, so the workers finish out of queue order.
        if (number % 5 == static_cast<std::uint32_t>(camera) % 5)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (flags & kFailDecode)
            return false;
        if (yv12Size(kSide, kSide) > r.outputCapacity)
            return false;
        std::memset(r.output, 0x80, yv12Size(kSide, kSide));
        r.output[0] = static_cast<std::uint8_t>(camera);
        std::memcpy(r.output + 1, &number, 4);
        r.width = kSide;
        r.height = kSide;
        return true;
    }

private:
    DecodeLog& log_;
};

DecoderSetFactory fakeFactory(DecodeLog& log) {
    return [&log](int channels) {
        DecoderSet set;
        for (auto& d : set)
            d = std::make_unique<FakeDecoder>(channels, log);
        return set;
    };
}

// One drawn picture: the item's camera and number, and the tag of the picture the view held.
struct Drawn {
    int camera = -1;
    std::uint32_t number = 0;
    bool tagged = false;
    int pictureCamera = -1;
    std::uint32_t pictureNumber = 0;
};

class DrawRecorder : public RecordingOwner {
public:
    CScreenView* view = nullptr;
    bool wantsShownFrames() const override { return true; }
    // On the video thread, right after the draw: the item and the picture the view holds.
    void frameShown(ShownFrameInfo) override {
        const common::PlayFrameItem item = view->currentItem();
        Drawn d;
        d.camera = item.frame.channel;
        if (item.frame.data && item.frame.size >= 6)
            d.number = numberIn(item.frame.data);
        std::vector<std::uint8_t> picture;
        int w = 0, h = 0;
        if (view->copyCurrentPicture(picture, w, h) && picture.size() >= 5) {
            d.tagged = true;
            d.pictureCamera = picture[0];
            d.pictureNumber = numberIn(picture.data());
        }
        std::lock_guard lock(drawnMutex);
        drawn.push_back(d);
    }
    std::vector<Drawn> drawnNow() {
        std::lock_guard lock(drawnMutex);
        return drawn;
    }

    std::mutex drawnMutex;
    std::vector<Drawn> drawn;
};

class DecodeWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureGuiApp();
        viewState().playCommand = 0;
        setup_.setIniPath("");
        setup_.load();
        view_ = std::make_unique<CScreenView>(display_, setup_);
        ASSERT_TRUE(view_->create(Rect{0, 0, 480, 360}, &owner_));
        view_->screen().assignCameras(0xF);
        view_->screen().selectFormat(kFormat2x2, 0);
        owner_.view = view_.get();
    }

    // A pipeline over the fake adapters; a failed frame's box is answered at once unless answer is given.
    std::unique_ptr<CPlayClip> startClip(int workers, std::function<void()> answer = {}) {
        auto clip =
            std::make_unique<CPlayClip>(setup_, [] { return std::unique_ptr<platform::SoundDevice>(); });
        clip->setDecoderFactory(fakeFactory(log_), workers);
        if (answer)
            owner_.onInvalidFrame = std::move(answer);
        else
            owner_.onInvalidFrame = [c = clip.get()] { c->invalidFrameAnswered(); };
        EXPECT_TRUE(clip->start(&owner_, view_.get(), 0xF));
        return clip;
    }

    // Queues one frame of the camera (retrying while the queue is full).
    void push(CPlayClip& clip, int camera, std::uint32_t number, std::uint8_t flags = 0, bool target = true,
              int verdict = 0) {
        const Payload p = payloadOf(camera, number, flags);
        Frame f;
        f.type = 0;
        f.channel = static_cast<std::uint8_t>(camera);
        f.time = Spot(1, PackedTime(2024, 1, 1, 0, 0, 0), 1000 + number);
        f.extWord1 = kSide;
        f.extWord2 = kSide;
        f.size = sizeof p.bytes;
        f.data = p.bytes;
        codec::FrameFacts facts;
        facts.hints.codec = static_cast<std::int16_t>(number % 4); // every adapter slot in turn
        ASSERT_TRUE(waitUntil([&] { return clip.pushVideoFrame(f, target ? 1 : 0, verdict, facts) >= 0; },
                              kPipelineWaitMs));
    }

    // Waits until the end marker pushed now is reached.
    void finish(CPlayClip& clip) {
        const int ends = [&] {
            std::lock_guard lock(owner_.mutex);
            return static_cast<int>(owner_.ends.size());
        }();
        ASSERT_TRUE(waitUntil([&] { return clip.pushEndMarker(1) >= 0; }, kPipelineWaitMs));
        ASSERT_TRUE(owner_.waitForEnd(ends + 1, kPipelineWaitMs));
    }

    std::map<int, std::vector<std::uint32_t>> drawnByCamera() {
        std::map<int, std::vector<std::uint32_t>> out;
        for (const Drawn& d : owner_.drawnNow())
            out[d.camera].push_back(d.number);
        return out;
    }

    SetupManager setup_;
    FixedDisplayInfo display_{4};
    DrawRecorder owner_;
    std::unique_ptr<CScreenView> view_;
    DecodeLog log_;
};

// Frames of four cameras interleaved unevenly, some decode-only, some failing to decode: with one worker
// and with several, each camera's frames are decoded in queue order on one adapter channel and its
// drawn pictures are its targets in queue order, once each, each the item's own picture (a failed
// decode is drawn with the cell's last picture and not tagged as its own).
TEST_F(DecodeWorkersTest, EachCameraDrawnInQueueOrderOnceWithItsOwnPicture) {
    for (int workers : {1, 2, 3, 4}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        log_.decoded.clear();
        owner_.drawn.clear();
        auto clip = startClip(workers);
        std::map<int, std::vector<std::uint32_t>> queued, targets;
        std::map<int, std::set<std::uint32_t>> failing;
        std::uint32_t number = 0;
        for (int round = 0; round < 150; ++round) {
            // Camera 0 twice as often, camera 3 every third round: the order across cameras is uneven.
            for (int camera : {0, 1, 0, 2, 3}) {
                if (camera == 3 && round % 3 != 0)
                    continue;
                ++number;
                const bool target = number % 11 != 0;
                const std::uint8_t flags = number % 13 == 0 ? kFailDecode : 0;
                push(*clip, camera, number, flags, target);
                queued[camera].push_back(number);
                if (target)
                    targets[camera].push_back(number);
                if (flags & kFailDecode)
                    failing[camera].insert(number);
            }
        }
        finish(*clip);
        EXPECT_TRUE(clip->stop());

        for (int camera = 0; camera < 4; ++camera)
            EXPECT_EQ(log_.of(camera), queued[camera]) << "decode order of camera " << camera;
        EXPECT_EQ(drawnByCamera(), targets);
        for (const Drawn& d : owner_.drawnNow()) {
            if (failing[d.camera].count(d.number))
                continue;
            ASSERT_TRUE(d.tagged);
            EXPECT_EQ(d.pictureCamera, d.camera) << "number " << d.number;
            EXPECT_EQ(d.pictureNumber, d.number) << "camera " << d.camera;
        }
        // Each camera on its own channel of the adapters (its decoder state).
        std::set<int> channels;
        for (const auto& [camera, channel] : log_.channelOfCamera)
            channels.insert(channel);
        EXPECT_EQ(channels.size(), 4u);
    }
}

// What cancels the frames taken ahead, each while the first queued frame's decode is held: the flush, a
// command's begin through the window's listener, and the stop. Once it returned, nothing queued before it
// is drawn; frames queued after a flush or command are drawn in order.
TEST_F(DecodeWorkersTest, FlushCommandAndStopDropTheFramesTakenAhead) {
    enum class Cancel { flush, command, stop };
    for (Cancel how : {Cancel::flush, Cancel::command, Cancel::stop}) {
        SCOPED_TRACE("cancel " + std::to_string(static_cast<int>(how)));
        log_.decoded.clear();
        owner_.drawn.clear();
        auto clip = startClip(3);
        PlayClipSink sink;
        sink.attach(*clip, *view_, owner_);
        PipelineListener listener(sink);
        // Opened again before the pipeline stops, also when a check fails.
        struct GateGuard {
            DecodeLog& log;
            ~GateGuard() { log.openGate(); }
        } guard{log_};

        log_.closeGate();
        push(*clip, 0, 1, kHold);
        // The held frame is being decoded; the other cameras' frames queued meanwhile are taken ahead
        // behind it and decoded by their workers (cameras 1 and 2; camera 3 shares the held worker).
        ASSERT_TRUE(waitUntil([&] { return log_.heldNow() == 1; }, kPipelineWaitMs));
        for (std::uint32_t n = 2; n <= 40; ++n)
            push(*clip, static_cast<int>(n % 4), n);
        ASSERT_TRUE(waitUntil([&] { return !log_.of(1).empty() && !log_.of(2).empty(); }, kPipelineWaitMs));

        std::atomic<bool> returned{false};
        std::thread canceller([&] {
            if (how == Cancel::flush)
                clip->flush();
            else if (how == Cancel::command)
                listener.commandBegin(commandCode(PlayCommand::gotoSpot));
            else
                clip->stop();
            returned = true;
        });
        // The cancel waits for the decode under way, which writes into its job.
        EXPECT_TRUE(waitUntil([&] { return clip->decodeWorkers().holding(); }, kPipelineWaitMs));
        EXPECT_FALSE(returned.load());
        log_.openGate();
        canceller.join();
        EXPECT_TRUE(owner_.drawnNow().empty()) << "a frame queued before the cancel was drawn";

        if (how != Cancel::stop) {
            EXPECT_EQ(clip->videoQueue().size(), 0);
            for (std::uint32_t n = 100; n < 120; ++n)
                push(*clip, static_cast<int>(n % 4), n);
            finish(*clip);
            std::vector<std::uint32_t> drawn;
            for (const Drawn& d : owner_.drawnNow())
                drawn.push_back(d.number);
            std::vector<std::uint32_t> expected;
            for (std::uint32_t n = 100; n < 120; ++n)
                expected.push_back(n);
            // Across cameras too: the video thread takes the items in queue order.
            EXPECT_EQ(drawn, expected);
            EXPECT_TRUE(clip->stop());
        }
    }
}

// A paused or jumping play flushes while the video thread holds a picture waiting for its time: once the
// flush returned that picture is never drawn, and the view's current item (what a pause rolls back to as
// the shown frame) is the last picture drawn, not the one that was waiting.
TEST_F(DecodeWorkersTest, APictureWaitingForItsTimeIsNotShownAfterAFlush) {
    auto clip = startClip(2);
    clip->setCommandSource([] { return commandCode(PlayCommand::play); });
    push(*clip, 0, 1);
    ASSERT_TRUE(
        waitUntil([&] { return owner_.drawnNow().size() == 1 && clip->decodeWorkers().handedOut() == 0; },
                  kPipelineWaitMs));
    // About 1.5 s after the first at the pacing's 60 ticks a second: taken, decoded, then waiting (the one
    // job the video thread holds).
    push(*clip, 1, 91);
    ASSERT_TRUE(waitUntil(
        [&] {
            return clip->videoQueue().size() == 0 && log_.of(1).size() == 1 &&
                   clip->decodeWorkers().handedOut() == 1;
        },
        kPipelineWaitMs));
    clip->flush();
    const common::PlayFrameItem current = view_->currentItem();
    EXPECT_EQ(current.frame.channel, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    std::vector<std::uint32_t> drawn;
    for (const Drawn& d : owner_.drawnNow())
        drawn.push_back(d.number);
    EXPECT_EQ(drawn, std::vector<std::uint32_t>{1}) << "the waiting picture was drawn after the flush";
    EXPECT_EQ(view_->currentItem().frame.channel, 0);

    // The pipeline goes on with what is queued after the flush.
    push(*clip, 2, 92);
    ASSERT_TRUE(waitUntil([&] { return owner_.drawnNow().size() == 2; }, kPipelineWaitMs));
    EXPECT_EQ(owner_.drawnNow().back().number, 92u);
    EXPECT_TRUE(clip->stop());
}

// A frame whose fingerprint failed waits for its own box when the video thread reaches it, though its
// camera's worker decoded it (and frames after it) earlier; it is drawn after the answer.
TEST_F(DecodeWorkersTest, AFailedFrameDecodedAheadWaitsForItsBoxInQueueOrder) {
    std::atomic<bool> boxOpen{false};
    auto clip = startClip(2, [&] { boxOpen = true; });
    push(*clip, 0, 1);
    push(*clip, 1, 2, 0, true, 2);
    push(*clip, 2, 3);
    push(*clip, 3, 4);
    ASSERT_TRUE(waitUntil([&] { return boxOpen.load(); }, kPipelineWaitMs));
    ASSERT_TRUE(waitUntil([&] { return log_.of(3).size() == 1; }, kPipelineWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<Drawn> before = owner_.drawnNow();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].number, 1u);
    clip->invalidFrameAnswered();
    ASSERT_TRUE(waitUntil([&] { return owner_.drawnNow().size() == 4; }, kPipelineWaitMs));
    const std::vector<Drawn> after = owner_.drawnNow();
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].number, i + 1);
        EXPECT_EQ(after[i].pictureNumber, i + 1);
    }
    EXPECT_TRUE(clip->stop());
}

using DecodeWorkersDeathTest = DecodeWorkersTest;

// A job whose state was not moved on (a decoded job among the spare ones) is caught by the next transition.
TEST(DecodeWorkersStateDeathTest, ALostTransitionAborts) {
    if (!kInvariantChecks)
        GTEST_SKIP() << "built without invariant checks";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DecodeWorkers workers;
            workers.breakSpareForTest();
            workers.checkState();
        },
        "DecodeWorkers \\(1\\)");
}

// A flush under the view's lock would wait for ever for a show under way: the check stops it first.
TEST_F(DecodeWorkersDeathTest, AFlushUnderTheViewsLockAborts) {
    if (!kInvariantChecks)
        GTEST_SKIP() << "built without invariant checks";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::unique_ptr<CPlayClip> clip = startClip(1);
            std::lock_guard lock(view_->viewLock());
            clip->flush();
        },
        "a flush never runs under the view's lock");
    // Outside the lock the flush runs.
    std::unique_ptr<CPlayClip> clip = startClip(1);
    push(*clip, 0, 1);
    clip->flush();
    clip->stop();
}

// The worker count the pipeline takes by itself: one a core it may run on, a few at most, never more
// than its cameras.
TEST(DecodeWorkerCount, OneACoreAFewAtMostNoMoreThanTheCameras) {
    EXPECT_EQ(DecodeWorkers::defaultCount(1), 1);
    EXPECT_EQ(DecodeWorkers::defaultCount(0), 1);
    EXPECT_GE(DecodeWorkers::defaultCount(32), 1);
    EXPECT_LE(DecodeWorkers::defaultCount(32), DecodeWorkers::kMostWorkers);
    EXPECT_LE(DecodeWorkers::defaultCount(2), 2);
}

} // namespace
