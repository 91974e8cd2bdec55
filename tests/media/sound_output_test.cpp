// The sound output's buffer, blocks, notifications and audio clock, played by a scripted device that the
// test advances by hand.
#include "media/audio/SoundOutput.h"

#include "foundation/PackedTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace Vorel;
using namespace Vorel::common;
using Vorel::platform::SoundBuffer;
using Vorel::platform::SoundNotifyEvent;

namespace {

struct ScriptedDevice : platform::SoundDevice {
    std::shared_ptr<SoundBuffer>* sink;
    explicit ScriptedDevice(std::shared_ptr<SoundBuffer>* s) : sink(s) {}
    bool start(std::shared_ptr<SoundBuffer> buffer) override {
        *sink = std::move(buffer);
        return true;
    }
    void close() override { sink->reset(); }
};

// 8 kHz, 16-bit mono; 3,200-byte blocks (a fifth of a second), 11 blocks.
AudioFormat format8k() {
    AudioFormat f;
    f.wave.samplesPerSec = 8000;
    f.wave.channels = 1;
    f.wave.bitsPerSample = 16;
    f.wave.blockAlign = 2;
    f.wave.avgBytesPerSec = 16000;
    f.codecType = 1;
    f.outputBytesPerFrame = 3200;
    f.pcmBytesPerFrame = 3200;
    f.framesPerSecond = 10;
    return f;
}

Spot spotAt(std::uint32_t tick) {
    return Spot(0, PackedTime(2024, 5, 6, 7, 8, 9), tick);
}

struct Opened {
    std::shared_ptr<SoundBuffer> buffer;
    SoundNotifyEvent event;
    SoundOutput out;
    Opened() {
        EXPECT_EQ(out.open(std::make_unique<ScriptedDevice>(&buffer), format8k(), event), SoundResult::ok);
    }
    std::vector<std::uint8_t> pull(std::uint32_t n) {
        std::vector<std::uint8_t> b(n);
        buffer->pull(b.data(), n);
        return b;
    }
};

TEST(SoundOutput, GeometryAndOneNotificationPerBlock) {
    Opened o;
    EXPECT_EQ(o.out.blockCount(), 11u);
    EXPECT_EQ(o.out.bufferSize(), 35200u);
    ASSERT_EQ(o.buffer->size(), 35200u);
    o.out.play();
    // Byte 3,198 played: no notification; byte 3,199: the first.
    o.pull(3199);
    EXPECT_EQ(o.event.pending(), 0u);
    o.pull(1);
    EXPECT_EQ(o.event.pending(), 1u);
    // One pull over three block ends gives three signals, never one.
    o.pull(3 * 3200);
    EXPECT_EQ(o.event.pending(), 4u);
    // A whole lap and a bit: every one of the 11 offsets once, and the two passed again.
    o.pull(35200 + 6400);
    EXPECT_EQ(o.event.pending(), 4u + 11 + 2);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(o.event.wait(1), SoundNotifyEvent::Wait::signalled);
    EXPECT_EQ(o.event.wait(1), SoundNotifyEvent::Wait::timedOut);
    // Stopped: silence and no cursor move.
    o.out.stop();
    const auto cursor = o.buffer->playCursor();
    o.pull(6400);
    EXPECT_EQ(o.buffer->playCursor(), cursor);
    EXPECT_EQ(o.event.pending(), 0u);
}

TEST(SoundOutput, BlocksCarryTheirTimeAndSilenceCarriesNone) {
    Opened o;
    std::vector<std::uint8_t> pcm(3200, 0x11);
    o.out.write(3200, pcm.data(), spotAt(500));
    ASSERT_EQ(o.out.feedBlock(), SoundResult::ok);
    ASSERT_EQ(o.out.feedBlock(), SoundResult::ok); // nothing staged: silence
    EXPECT_TRUE(o.out.isUnderrun());
    o.out.play();
    std::uint32_t tick = 77, ms = 0;
    Spot spot;
    o.pull(1600);
    EXPECT_TRUE(o.out.playPosition(tick, ms, spot));
    EXPECT_EQ(tick, 500u);
    EXPECT_EQ(ms, 100u); // 1,600 bytes at 16,000 bytes/s
    EXPECT_EQ(spot, spotAt(500));
    o.pull(1600 + 800);
    tick = 77;
    EXPECT_FALSE(o.out.playPosition(tick, ms, spot)); // the silent block: no time, the clock keeps its tick
    EXPECT_EQ(tick, 77u);
    EXPECT_FALSE(spot.isValid());
    EXPECT_EQ(ms, 50u);
    auto view = o.buffer->lock(0, 6400);
    ASSERT_TRUE(view);
    EXPECT_EQ(std::count(view.data(), view.data() + 3200, 0x11), 3200);
    EXPECT_EQ(std::count(view.data() + 3200, view.data() + 6400, 0), 3200);
}

// The device keeps taking periods of silence while the output is stopped; when play starts, what it says it
// holds is that silence, not sound of this buffer: the clock reports the first block, never the last.
TEST(SoundOutput, PositionAtPlayStartIsTheFirstBlock) {
    Opened o;
    std::vector<std::uint8_t> pcm(3200, 0x22);
    for (std::uint32_t b = 0; b < o.out.blockCount(); ++b) {
        o.out.write(3200, pcm.data(), spotAt(100 * (b + 1)));
        ASSERT_EQ(o.out.feedBlock(), SoundResult::ok);
    }
    auto period = [&] {
        o.pull(80);
        o.buffer->setHeldBytes(80);
    };
    period();
    period();
    o.out.play();
    std::uint32_t tick = 0, ms = 0;
    Spot spot;
    ASSERT_TRUE(o.out.playPosition(tick, ms, spot));
    EXPECT_EQ(tick, 100u);
    period();
    ASSERT_TRUE(o.out.playPosition(tick, ms, spot));
    EXPECT_EQ(tick, 100u);
    for (int i = 0; i < 40; ++i)
        period();
    ASSERT_TRUE(o.out.playPosition(tick, ms, spot));
    EXPECT_EQ(tick, 200u); // 3,280 bytes taken, 80 of them still held: the second block is heard
}

TEST(SoundOutput, OversizedFramesStayInsideTheBlock) {
    Opened o;
    std::vector<std::uint8_t> big(10000, 0x22);
    o.out.write(10000, big.data(), spotAt(1)); // larger than a block: cut to one block
    ASSERT_EQ(o.out.feedBlock(), SoundResult::ok);
    std::vector<std::uint8_t> small(1000, 0x33);
    o.out.write(1000, small.data(), spotAt(2)); // shorter: the rest of its block is silence
    ASSERT_EQ(o.out.feedBlock(), SoundResult::ok);
    {
        auto view = o.buffer->lock(0, 9600);
        ASSERT_TRUE(view);
        const std::uint8_t* b = view.data();
        EXPECT_EQ(std::count(b, b + 3200, 0x22), 3200);
        EXPECT_EQ(std::count(b + 3200, b + 4200, 0x33), 1000);
        EXPECT_EQ(std::count(b + 4200, b + 9600, 0), 5400);
    }
    EXPECT_FALSE(o.buffer->lock(35000, 3200)); // a lock over the end fails
}

TEST(SoundOutput, SpeedResetAndClosedStates) {
    Opened o;
    EXPECT_TRUE(o.out.setSpeed(2.0f, false));
    EXPECT_EQ(o.buffer->frequency(), 16000u);
    EXPECT_TRUE(o.out.setSpeed(0.5f, false));
    EXPECT_EQ(o.buffer->frequency(), 4000u);
    EXPECT_FALSE(o.out.setSpeed(3.0f, false));
    EXPECT_EQ(o.buffer->frequency(), 4000u);
    EXPECT_TRUE(o.out.setSpeed(2.0f, true));
    EXPECT_EQ(o.buffer->frequency(), 8000u);

    std::vector<std::uint8_t> pcm(3200, 0x44);
    for (int i = 0; i < 3; ++i) {
        o.out.write(3200, pcm.data(), spotAt(10 + i));
        o.out.feedBlock();
    }
    o.out.play();
    o.pull(5000);
    ASSERT_EQ(o.out.reset(), SoundResult::ok); // while playing: silence from 0, still playing
    EXPECT_TRUE(o.out.isPlaying());
    EXPECT_EQ(o.buffer->playCursor(), 0u);
    EXPECT_EQ(o.out.writePosition(), 0u);
    auto heard = o.pull(35200);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0), 35200);
    std::uint32_t tick = 9, ms = 9;
    Spot spot = spotAt(9);
    EXPECT_FALSE(o.out.playPosition(tick, ms, spot));
    EXPECT_FALSE(spot.isValid());

    // Released (or never opened): nothing is touched, nothing answers ok.
    o.out.release();
    EXPECT_EQ(o.buffer, nullptr); // the device let go of the buffer
    tick = 5, ms = 6, spot = spotAt(7);
    EXPECT_FALSE(o.out.playPosition(tick, ms, spot));
    EXPECT_EQ(tick, 5u);
    EXPECT_EQ(ms, 6u);
    EXPECT_EQ(spot, spotAt(7));
    EXPECT_EQ(o.out.feedBlock(), SoundResult::notInitialized);
    EXPECT_EQ(o.out.stop(), SoundResult::notInitialized);
    EXPECT_FALSE(o.out.setSpeed(1.0f, true));
    SoundOutput none;
    EXPECT_EQ(none.setFormat(format8k().wave), SoundResult::notInitialized);
    EXPECT_EQ(none.createBuffer(), SoundResult::notInitialized);
}

// The wait for the play cursor to leave the block gives up after 100 ms, and at once on a stop. The cursor
// never moves here, so only the stop can end the wait before its 100 sleeps of at least 1 ms each. On a
// busy machine the stopper may run too late for that to show; such a trial proves nothing and is run
// again, while a wait that ignores the stop fails every trial.
TEST(SoundOutput, CursorWaitEndsOnStop) {
    std::chrono::steady_clock::duration shortest = std::chrono::hours(1);
    for (int trial = 0; trial < 10 && shortest >= std::chrono::milliseconds(95); ++trial) {
        Opened o;
        o.out.play(); // the cursor sits in block 0, the block feedBlock writes next
        const auto t0 = std::chrono::steady_clock::now();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            o.out.stop();
        });
        EXPECT_EQ(o.out.feedBlock(), SoundResult::ok);
        const auto waited = std::chrono::steady_clock::now() - t0;
        stopper.join();
        shortest = std::min(shortest, waited);
    }
    EXPECT_LT(shortest, std::chrono::milliseconds(95)); // not the full 100 x 1 ms
}

TEST(SoundOutput, LostDeviceEndsTheWaitAndFeeding) {
    Opened o;
    o.out.play();
    std::thread waiter([&] { EXPECT_EQ(o.event.wait(), SoundNotifyEvent::Wait::failed); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    o.buffer->markLost();
    waiter.join();
    EXPECT_TRUE(o.out.isLost());
    EXPECT_EQ(o.out.feedBlock(), SoundResult::deviceLost);
    EXPECT_EQ(o.out.play(), SoundResult::deviceLost);
}

TEST(SoundOutput, OpenRefusesUnusableFormats) {
    std::shared_ptr<SoundBuffer> buffer;
    SoundNotifyEvent event;
    SoundOutput out;
    AudioFormat none = format8k();
    none.codecType = 0;
    EXPECT_NE(out.open(std::make_unique<ScriptedDevice>(&buffer), none, event), SoundResult::ok);
    AudioFormat noRate = format8k();
    noRate.wave.avgBytesPerSec = 0;
    EXPECT_NE(out.open(std::make_unique<ScriptedDevice>(&buffer), noRate, event), SoundResult::ok);
    EXPECT_FALSE(out.isOpen());
    struct NoDevice : platform::SoundDevice {
        bool start(std::shared_ptr<SoundBuffer>) override { return false; }
        void close() override {}
    };
    EXPECT_EQ(out.open(std::make_unique<NoDevice>(), format8k(), event), SoundResult::deviceFailed);
    EXPECT_FALSE(out.isOpen());
}

} // namespace
