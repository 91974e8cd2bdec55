#pragma once

#include <cstdint>
#include <functional>

namespace Vorel {

// The sound side that pacing follows when it plays: the tick of the newest audio frame fed to the output
// (0 = none), the output's play position, and the resets pacing may ask for.
class PacingAudio {
public:
    virtual ~PacingAudio() = default;
    virtual std::uint32_t latestFedTick() = 0;
    // Tick of the block being played and milliseconds already played of it; both 0 while not playing.
    virtual void playPosition(std::uint32_t& tick, std::uint32_t& playedMs) = 0;
    virtual bool audioQueueEmpty() = 0;
    virtual void clearFedTicks() = 0;
    virtual void resetOutput() = 0;
    virtual void clearSmallestAudioTick() = 0;
};

// When each shown frame is due. Frame times are recorder ticks (a wrapping 32-bit clock, so every tick
// comparison is a signed difference); the interval per tick follows the picture height, the recorder model
// and the play speed. Normal play (mode -2..2) waits until the frame's distance from the first paced frame
// has elapsed, in either direction; fast play waits the tick step divided by the fast factor; with sound the
// played position decides. Not thread-safe: the owner calls it under one lock.
class PacingClock {
public:
    using Clock = std::function<std::uint32_t()>; // milliseconds, wrapping

    explicit PacingClock(Clock clock);

    // Recomputes the intervals for the first frame and whenever the size changes.
    void setFrameSize(int width, int height, bool listedModel);
    // Play speed -100..100 and fast speed 0..100; the play-speed factor (1.0 at 0) for the sound output.
    float setPlaySpeed(short value);
    void setFastSpeed(short value);

    // Elapsed time, first tick, last wall-clock time and last tick back to 0 (a reset, a non-target frame).
    void reset();
    // Marks the start of a frame's work: the entry time.
    void beginFrame();
    // The milliseconds to sleep before showing the frame with this tick; mode is the Player's play command
    // (0 when none plays). audio is the sound to follow, or null.
    int waitFor(std::uint32_t tick, int mode, PacingAudio* audio);

    double baseInterval() const { return base_; }
    double effectiveInterval() const { return effective_; }
    float playFactor() const { return playFactor_; }
    float fastFactor() const { return fastFactor_; }
    std::uint32_t lastTick() const { return lastTick_; }
    std::uint32_t elapsed() const { return elapsed_; }

    static double intervalForHeight(int height, bool listedModel);

private:
    Clock clock_;
    bool sized_ = false;
    int width_ = 0;
    int height_ = 0;
    double base_ = 16.66666667;
    double effective_ = 16.66666667;
    float playFactor_ = 1.0f;
    float fastFactor_ = 8.0f;
    short playValue_ = 0;
    short fastValue_ = 100;
    bool speedChanged_ = false;
    std::uint32_t entry_ = 0;
    std::uint32_t lastWall_ = 0;
    std::uint32_t elapsed_ = 0;
    std::uint32_t firstTick_ = 0;
    std::uint32_t previousTick_ = 0;
    std::uint32_t lastTick_ = 0;
};

} // namespace Vorel
