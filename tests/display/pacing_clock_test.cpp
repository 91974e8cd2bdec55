#include "display/PacingClock.h"

#include <gtest/gtest.h>

namespace Vorel {
namespace {

struct FakeClock {
    std::uint32_t now = 100000;
    PacingClock::Clock fn() {
        return [this] { return now; };
    }
};

struct FakeAudio : PacingAudio {
    std::uint32_t latest = 0, played = 0, playedMs = 0;
    bool queueEmpty = false;
    int ringClears = 0, resets = 0, smallestClears = 0;
    std::uint32_t latestFedTick() override { return latest; }
    void playPosition(std::uint32_t& t, std::uint32_t& ms) override {
        t = played;
        ms = playedMs;
    }
    bool audioQueueEmpty() override { return queueEmpty; }
    void clearFedTicks() override {
        ++ringClears;
        latest = 0;
    }
    void resetOutput() override { ++resets; }
    void clearSmallestAudioTick() override { ++smallestClears; }
};

TEST(PacingClock, IntervalByHeightModelAndSpeed) {
    struct Case {
        int height;
        bool listed;
        short speed;
        double effective;
    } cases[] = {
        {144, false, 0, 20.0},      {256, false, 0, 20.0},       {272, false, 0, 20.0},
        {288, false, 0, 20.0},      {544, false, 0, 20.0},       {576, false, 0, 20.0},
        {240, false, 0, 16.666667}, {480, false, 0, 16.666667},  {1080, false, 0, 16.666667},
        {288, true, 0, 1.0},        {240, false, 50, 11.111111}, {240, false, -100, 33.333333},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        PacingClock pacing(clock.fn());
        pacing.setPlaySpeed(c.speed);
        pacing.setFrameSize(704, c.height, c.listed);
        EXPECT_NEAR(pacing.effectiveInterval(), c.effective, 1e-4) << c.height << " speed " << c.speed;
    }
}

// Forward play at 240 lines: each tick is 16.67 ms after the first frame, less the time already elapsed.
TEST(PacingClock, NormalPlayWaitsForTheFrameTime) {
    FakeClock clock;
    PacingClock pacing(clock.fn());
    pacing.setFrameSize(352, 240, false);
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(1000, 2, nullptr), 0);
    clock.now += 5;
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(1003, 2, nullptr), 50 - 5); // due 50 ms, 5 ms elapsed
    clock.now += 45;
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(1006, 2, nullptr), 50);
}

// Backward play is paced by the distance from the first frame as forward play is, not run at once.
TEST(PacingClock, BackwardPlayIsPacedToo) {
    FakeClock clock;
    PacingClock pacing(clock.fn());
    pacing.setFrameSize(352, 288, false);
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(5000, -1, nullptr), 0);
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(4995, -1, nullptr), 100); // 5 ticks x 20 ms
}

TEST(PacingClock, TickComparisonsSurviveTheWrap) {
    FakeClock clock;
    PacingClock pacing(clock.fn());
    pacing.setFrameSize(352, 288, false);
    pacing.beginFrame();
    pacing.waitFor(0xFFFFFFFEu, 2, nullptr);
    pacing.beginFrame();
    // Three ticks later across the wrap: due 60 ms, not a direction change or a huge wait.
    EXPECT_EQ(pacing.waitFor(1, 2, nullptr), 60);
}

TEST(PacingClock, FarAheadWaitsOneSecondAndNoWaitExceedsTheCap) {
    FakeClock clock;
    PacingClock pacing(clock.fn());
    pacing.setFrameSize(352, 288, false);
    pacing.beginFrame();
    pacing.waitFor(100, 1, nullptr);
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(100 + 200, 1, nullptr), 1000); // due 4000 ms
    // The clock was moved: the next frame one tick on follows 20 ms after the shown one.
    clock.now += 1000;
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(301, 1, nullptr), 20);
    // Between 1500 and 3000 ms ahead the wait is capped.
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(301 + 100, 1, nullptr), 1500);
}

TEST(PacingClock, FastPlayDividesTheTickStepByTheFastFactor) {
    struct Case {
        short fast;
        int expected;
    } cases[] = {{100, 30 * 20 / 8}, {0, 30 * 20 / 2}, {50, 30 * 20 / 5}};
    for (const Case& c : cases) {
        FakeClock clock;
        PacingClock pacing(clock.fn());
        pacing.setFastSpeed(c.fast);
        pacing.setFrameSize(352, 288, false);
        pacing.beginFrame();
        pacing.waitFor(1000, 3, nullptr);
        pacing.beginFrame();
        EXPECT_EQ(pacing.waitFor(1030, 3, nullptr), c.expected) << c.fast;
    }
}

TEST(PacingClock, SpeedChangeRestartsFromTheCurrentFrame) {
    FakeClock clock;
    PacingClock pacing(clock.fn());
    pacing.setFrameSize(352, 240, false);
    pacing.beginFrame();
    pacing.waitFor(1000, 2, nullptr);
    EXPECT_FLOAT_EQ(pacing.setPlaySpeed(50), 1.5f);
    clock.now += 10;
    pacing.beginFrame();
    pacing.waitFor(1003, 2, nullptr);
    EXPECT_NEAR(pacing.effectiveInterval(), 11.111111, 1e-4);
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(1006, 2, nullptr), 33); // 3 ticks x 11.11 from the frame of the change
}

TEST(PacingClock, SoundPositionDecidesWhileSoundPlays) {
    FakeClock clock;
    PacingClock pacing(clock.fn());
    pacing.setFrameSize(352, 288, false);
    FakeAudio audio;
    audio.latest = 2010;
    audio.played = 2000;
    audio.playedMs = 15;
    pacing.beginFrame();
    pacing.waitFor(2000, 2, &audio);
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(2004, 2, &audio), 4 * 20 - 15);
    // A frame behind the sound is due at once.
    audio.played = 2006;
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(2005, 2, &audio), 0);
    // Sound played past what was fed: the ring and the output are reset, the wall clock decides.
    audio.played = 2050;
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(2006, 2, &audio), 120);
    EXPECT_EQ(audio.ringClears, 1);
    EXPECT_EQ(audio.resets, 1);
    // Nothing queued and nothing playing: pacing lets go of the sound.
    audio.latest = 2100;
    audio.played = 0;
    audio.queueEmpty = true;
    pacing.beginFrame();
    EXPECT_EQ(pacing.waitFor(2007, 2, &audio), 0);
    EXPECT_EQ(audio.smallestClears, 1);
}

} // namespace
} // namespace Vorel
