/*
 * Turns frame ticks into the milliseconds to sleep before a frame is shown. beginFrame must run
 * before waitFor, which adds the wall time between two frames' starts to elapsed_ and compares the
 * sum with the time due for the tick's distance from firstTick_. While sound plays, its position
 * replaces that result.
 */
#include "display/PacingClock.h"

#include <cstdlib>

namespace Vorel {

namespace {
std::int32_t tickDiff(std::uint32_t a, std::uint32_t b) {
    // The subtraction wraps, so order survives an overflow: 2 against 0xFFFFFFFE gives 4.
    return static_cast<std::int32_t>(a - b);
}
} // namespace

PacingClock::PacingClock(Clock clock) : clock_(std::move(clock)) {}

double PacingClock::intervalForHeight(int height, bool listedModel) {
    if (listedModel)
        return 1.0;
    switch (height) {
    case 144:
    case 256:
    case 272:
    case 288:
    case 544:
    case 576:
        return 20.0;
    default:
        return 16.66666667;
    }
}

void PacingClock::setFrameSize(int width, int height, bool listedModel) {
    if (sized_ && width == width_ && height == height_)
        return;
    sized_ = true;
    width_ = width;
    height_ = height;
    base_ = intervalForHeight(height, listedModel);
    effective_ = playValue_ != 0 ? base_ / playFactor_ : base_;
}

float PacingClock::setPlaySpeed(short value) {
    if (value == playValue_)
        return playFactor_;
    // 100 gives 2.0 and -100 gives 0.5, so a 20 ms interval becomes 10 or 40 ms once waitFor
    // applies it.
    playFactor_ = value > 0 ? 1.0f + 0.01f * value : value < 0 ? 1.0f + 0.005f * value : 1.0f;
    playValue_ = value;
    speedChanged_ = true;
    return playFactor_;
}

void PacingClock::setFastSpeed(short value) {
    if (value == fastValue_)
        return;
    fastFactor_ = value > 0 ? 2.0f + 0.06f * value : 2.0f;
    fastValue_ = value;
}

void PacingClock::reset() {
    // Zero means unset: the next waitFor takes the first tick and the wall time from its own
    // frame.
    elapsed_ = firstTick_ = lastWall_ = lastTick_ = 0;
}

void PacingClock::beginFrame() {
    entry_ = clock_();
}

int PacingClock::waitFor(std::uint32_t tick, int m, PacingAudio* audio) {
    // A change of direction restarts the counters.
    if ((m >= 2 && tickDiff(tick, lastTick_) < 0) || (m <= -3 && tickDiff(tick, lastTick_) > 0))
        reset();
    previousTick_ = lastTick_;
    lastTick_ = tick;
    if (firstTick_ == 0)
        firstTick_ = tick;
    if (lastWall_ == 0)
        lastWall_ = entry_;
    if (previousTick_ == 0)
        previousTick_ = tick;
    elapsed_ += entry_ - lastWall_;
    lastWall_ = entry_;

    const bool normal = m >= -2 && m <= 2;
    long long wait = 0;
    long long due = 0;
    if (m == 0) {
        wait = 0;
    } else if (!normal) {
        const long long step = std::llabs(static_cast<long long>(tickDiff(tick, previousTick_)));
        const long long factor = static_cast<long long>(fastFactor_);
        // The factor has lost its fraction here: 2.6 divides by 2.
        wait = static_cast<long long>(step * base_) / (factor > 0 ? factor : 1);
    } else {
        // Distance from the first paced frame in the direction of play.
        long long distance = tickDiff(tick, firstTick_);
        if (m < 0)
            distance = -distance;
        if (distance < 0) {
            firstTick_ = tick;
            elapsed_ = 0;
            due = 0;
        } else {
            due = static_cast<long long>(distance * effective_);
        }
        wait = elapsed_ > due ? 0 : due - elapsed_;
        // With due 10000 and elapsed 2000, the wait of 8000 becomes 1000 and elapsed_ moves to
        // 9000, so later frames don't wait out the rest of the gap.
        if (wait > 3000) {
            elapsed_ = static_cast<std::uint32_t>(due - 1000);
            wait = 1000;
        }
        if (audio && audio->latestFedTick() != 0) {
            std::uint32_t played = 0, playedMs = 0;
            audio->playPosition(played, playedMs);
            // With no sound left to follow, elapsed_ catches up with due, so later frames are
            // timed from this one.
            if (audio->audioQueueEmpty() && played == 0) {
                audio->clearSmallestAudioTick();
                elapsed_ = static_cast<std::uint32_t>(due);
                audio->clearFedTicks();
                wait = 0;
            } else {
                // A position past the newest fed tick can't belong to the fed sound; zeroing it
                // keeps the wall-clock wait.
                if (tickDiff(played, audio->latestFedTick()) > 0) {
                    audio->clearFedTicks();
                    audio->resetOutput();
                    played = 0;
                }
                if (played != 0) {
                    // A picture 5 ticks ahead at 20 ms, with 30 ms of the block played, waits 70
                    // ms.
                    const std::int32_t ahead = tickDiff(lastTick_, played);
                    wait = ahead >= 0 ? static_cast<long long>(ahead * base_) - playedMs : 0;
                }
                if (wait > 5000 || wait < 0)
                    wait = 0;
            }
        }
    }
    if (wait > 1500)
        wait = 1500;
    // Work since beginFrame has used up part of the wait; fast play keeps its full step.
    if (m == -2 || m == -1 || m == 1 || m == 2)
        wait -= static_cast<std::int32_t>(clock_() - entry_);

    // The wait above still used the old interval. Restarting at this tick keeps the distance
    // already played from being rescaled.
    if (speedChanged_) {
        speedChanged_ = false;
        if (playValue_ == 0) {
            effective_ = base_;
        } else {
            effective_ = base_ / playFactor_;
            elapsed_ = 0;
            firstTick_ = tick;
        }
    }
    return wait > 0 ? static_cast<int>(wait) : 0;
}

} // namespace Vorel
