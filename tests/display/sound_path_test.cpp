// The pipeline's sound through SDL's disk audio driver: what was played is ffmpeg's decode of the clip's
// G.711 stream, and pictures are paced by the sound.
#include "display/CPlayClip.h"
#include "display/CScreenView.h"
#include "display/ViewState.h"
#include "media/model/SetupManager.h"
#include "support/DisplayTestKit.h"
#include "testkit/Slowdown.h"
#include "testkit/SoundCompare.h"
#include "testkit/playback/ClipSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

using namespace Vorel;
using namespace displaytest;

namespace {

using testkit::readS16;

// A device that plays the buffer in real time onto a tape in memory, one 10 ms period a pull.
struct Tape {
    std::mutex mutex;
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t> take() {
        std::lock_guard lock(mutex);
        return std::exchange(samples, {});
    }
};

class TapeDevice final : public platform::SoundDevice {
public:
    explicit TapeDevice(std::shared_ptr<Tape> tape) : tape_(std::move(tape)) {}
    ~TapeDevice() override { close(); }
    bool start(std::shared_ptr<platform::SoundBuffer> buffer) override {
        close();
        if (buffer->format().bitsPerSample != 16 || buffer->format().channels != 1)
            return false;
        stop_ = false;
        thread_ = std::thread([this, buffer] {
            const std::uint32_t period = buffer->format().samplesPerSec / 100;
            std::vector<std::int16_t> chunk(period);
            auto next = std::chrono::steady_clock::now();
            while (!stop_) {
                buffer->pull(reinterpret_cast<std::uint8_t*>(chunk.data()), period * 2);
                buffer->setHeldBytes(period * 2);
                {
                    std::lock_guard lock(tape_->mutex);
                    tape_->samples.insert(tape_->samples.end(), chunk.begin(), chunk.end());
                }
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
        return true;
    }
    void close() override {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::shared_ptr<Tape> tape_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One camera in a single cell, where sound plays.
bool createSingleCell(ViewRig& rig) {
    return rig.create(Rect{0, 0, 320, 240}, 0x1) && rig.view->isSingleCell();
}

// Plays the clip with every tick moved by tickOffset and compares what was played with ffmpeg's decode.
void expectPlayedSoundIsTheDecodedG711(const TempDir& dir, const std::string& image,
                                       std::uint32_t tickOffset) {
    const std::string played = dir.file("played" + std::to_string(tickOffset) + ".raw");
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    ViewRig single;
    ASSERT_TRUE(createSingleCell(single));
    RecordingOwner& owner = single.owner;
    viewState().playCommand = 2; // play with sound: paced
    {
        CPlayClip clip(single.setup);
        ASSERT_TRUE(clip.start(&owner, single.view.get(), 0x1));
        ASSERT_EQ(feedClip(image, clip, nullptr, true, tickOffset), "");
        EXPECT_TRUE(waitUntil([&] { return clip.soundOpen() || owner.waitForEnd(1, 0); }, kPipelineWaitMs));
        EXPECT_TRUE(clip.soundOpen());
        ASSERT_TRUE(owner.waitForEnd(1, kPipelineWaitMs));
        clip.stop();
    }
    viewState().playCommand = 0;

    const std::string raw = dir.file("ulaw.raw");
    std::ofstream(raw, std::ios::binary) << testkit::cameraSound(image, 0);
    ASSERT_EQ(run("ffmpeg -nostdin -hide_banner -loglevel error -y -f mulaw -ar 8000 -ac 1 -i '" + raw +
                  "' -f s16le -acodec pcm_s16le '" + dir.file("ffmpeg.raw") + "'"),
              "");
    const auto expected = readS16(dir.file("ffmpeg.raw"));
    const auto got = readS16(played);
    ASSERT_GE(expected.size(), 8000u * 2);
    // The played stream starts with silence; from its first sound on it is the decoded stream.
    std::size_t start = 0;
    while (start < got.size() && got[start] == 0)
        ++start;
    ASSERT_LT(start + 8000, got.size()) << "too little sound was played";
    std::size_t at = 0;
    const std::size_t probe = 64;
    while (at + probe <= expected.size() && std::memcmp(&expected[at], &got[start], probe * 2) != 0)
        ++at;
    ASSERT_LE(at + probe, expected.size()) << "the first played samples are not in ffmpeg's decode";
    EXPECT_LT(at, 8000u / 5 + 1) << "sound started later than the first frame's block";
    // Two seconds of the clip's sound, sample for sample. A machine too busy to feed the device in time
    // makes it play silence in between; that silence is passed over, any other sample must match.
    std::size_t i = at, j = start, matched = 0, gaps = 0;
    while (matched < 16000 && i < expected.size() && j < got.size()) {
        if (expected[i] == got[j]) {
            ++i, ++j, ++matched;
        } else if (got[j] == 0) {
            ++j, ++gaps;
        } else {
            ADD_FAILURE() << "played sample " << j - start << " is " << got[j] << ", ffmpeg's " << i - at
                          << " is " << expected[i];
            break;
        }
    }
    EXPECT_GE(matched, 12000u) << gaps << " samples of silence were passed over";
}

TEST(SoundPath, PlayedSoundIsTheClipsDecodedG711) {
    TempDir dir;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    ensureGuiApp();
    const std::string image = dir.file("sound.zvd");
    ASSERT_EQ(makeSample(image, "--cameras 1 --codec jpeg --seconds 3 --fps 5 --size 176x144 --audio ulaw"),
              "");
    std::vector<std::uint32_t> ticks;
    ASSERT_FALSE(testkit::cameraSound(image, 0, &ticks).empty());
    {
        SCOPED_TRACE("the clip's own ticks");
        expectPlayedSoundIsTheDecodedG711(dir, image, 0);
    }
    {
        // The recorder's tick clock wraps halfway through: priming and feeding compare ticks as signed
        // differences, so the sound plays on across the wrap.
        SCOPED_TRACE("ticks wrapping halfway");
        expectPlayedSoundIsTheDecodedG711(dir, image, 0u - ticks[ticks.size() / 2]);
    }
}

TEST(SoundPath, ShownPictureFollowsThePlayedSound) {
    TempDir dir;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir.file("played.raw").c_str(), 1);
    ensureGuiApp();
    const std::string image = dir.file("paced.zvd");
    ASSERT_EQ(makeSample(image, "--cameras 1 --codec jpeg --seconds 4 --fps 10 --size 176x144 --audio ulaw"),
              "");
    // One sound block is one audio frame: its length in ticks from the clip's own audio frames.
    std::vector<std::uint32_t> audioTicks;
    ASSERT_FALSE(testkit::cameraSound(image, 0, &audioTicks).empty());
    ASSERT_GE(audioTicks.size(), 3u);
    std::vector<std::uint32_t> steps;
    for (std::size_t i = 1; i < audioTicks.size(); ++i)
        steps.push_back(audioTicks[i] - audioTicks[i - 1]);
    std::sort(steps.begin(), steps.end());
    const std::int64_t block = steps[steps.size() / 2];
    ASSERT_GT(block, 0);

    ViewRig single;
    ASSERT_TRUE(createSingleCell(single));
    SetupManager& setup = single.setup;
    RecordingOwner& owner = single.owner;
    CScreenView& view = *single.view;
    viewState().playCommand = 2;
    // make-sample's ticks are the recorder's field clock: paced at one field interval per tick.
    struct Sample {
        std::uint32_t shown, played;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Sample> samples;
    {
        CPlayClip clip(setup);
        ASSERT_TRUE(clip.start(&owner, &view, 0x1));
        std::string fed = "not run";
        std::thread feeder([&] { fed = feedClip(image, clip, nullptr); });
        // Sample what is shown against the block being played until the clip's end is reached.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPipelineWaitMs);
        while (!owner.waitForEnd(1, 5) && std::chrono::steady_clock::now() < deadline) {
            std::uint32_t tick = 0, ms = 0;
            Spot spot;
            if (!clip.soundPlaying() || !clip.soundOutput().playPosition(tick, ms, spot) || tick == 0)
                continue;
            const std::uint32_t shown = view.currentItem().frame.time.tick;
            if (shown != 0)
                samples.push_back({shown, tick, std::chrono::steady_clock::now()});
        }
        feeder.join();
        clip.stop();
        EXPECT_EQ(fed, "");
    }
    viewState().playCommand = 0;

    // When the sound starts, the picture is ahead of it by the frames shown while the sound was primed and
    // holds until the sound reaches it (within a block); from then on it keeps within two blocks of the
    // sound. The sanitizer builds run the picture's thread many times slower: there the bounds are scaled.
    auto gap = [](const Sample& s) { return std::int64_t(s.shown) - std::int64_t(s.played); };
    std::size_t caught = 0;
    while (caught < samples.size() && std::llabs(gap(samples[caught])) > block)
        ++caught;
    ASSERT_LT(caught, samples.size()) << "the picture never reached the sound";
    EXPECT_LT(samples[caught].at - samples.front().at, std::chrono::seconds(10) * testkit::kSlowdown)
        << "the sound took too long to reach the picture";
    ASSERT_GE(samples.size() - caught, 50u) << "the sound hardly played";
    std::int64_t worst = 0;
    for (std::size_t i = caught; i < samples.size(); ++i)
        if (std::llabs(gap(samples[i])) > std::llabs(worst))
            worst = gap(samples[i]);
    EXPECT_LE(std::llabs(worst), 2 * block * testkit::kSlowdown)
        << "shown picture " << worst << " ticks from the played sound; a block is " << block << " ticks";
}

TEST(SoundPath, G726AfterAFlushDecodesFromAFreshStart) {
    // G.726 decodes each frame with the state the frames before it left. Played to its end, flushed (Home)
    // and played again from the start, the clip's first second must sound as on the first play: sox's
    // reference decode of the clip's codes from the first one, compared at the standard's 14 bits.
    TempDir dir;
    ensureGuiApp();
    const std::string image = dir.file("g726.zvd");
    ASSERT_EQ(makeSample(image, "--cameras 1 --codec jpeg --seconds 2 --fps 5 --size 176x144 --audio g726"),
              "");
    std::ofstream(dir.file("codes.au"), std::ios::binary)
        << testkit::g721AuFile(testkit::cameraSound(image, 0));
    ASSERT_EQ(
        run("sox -V1 '" + dir.file("codes.au") + "' -t raw -e signed -b 16 -L '" + dir.file("sox.raw") + "'"),
        "");
    const auto expected = readS16(dir.file("sox.raw"));
    ASSERT_GE(expected.size(), 8000u * 3 / 2);

    auto tape = std::make_shared<Tape>();
    ViewRig single;
    ASSERT_TRUE(createSingleCell(single));
    viewState().playCommand = 2;
    {
        CPlayClip clip(single.setup, [tape] { return std::make_unique<TapeDevice>(tape); });
        ASSERT_TRUE(clip.start(&single.owner, single.view.get(), 0x1));
        for (int play = 1; play <= 2; ++play) {
            SCOPED_TRACE("play " + std::to_string(play));
            if (play == 2)
                clip.flush();
            tape->take();
            ASSERT_EQ(feedClip(image, clip, nullptr), "");
            ASSERT_TRUE(single.owner.waitForEnd(play, kPipelineWaitMs));
            EXPECT_EQ(testkit::compareFromFirstSound(expected, tape->take(), 8000, 2), "");
        }
        clip.stop();
    }
    viewState().playCommand = 0;
}

} // namespace
