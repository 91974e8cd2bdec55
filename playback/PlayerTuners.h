#pragma once
// What makes each play mode differ inside the Player's one play loop: the filter it pushes on the frame
// tracker while it lives, what it does with each frame, and how it starts, holds at the end and finishes.

#include <cstdint>
#include <memory>

#include "playback/Player.h"
#include "playback/PlayerPlugins.h"

namespace Vorel {

class Player::PlayTuner {
public:
    PlayTuner(Player& player, bool backward) : player_(player), backward_(backward) {}
    virtual ~PlayTuner() = default;
    PlayTuner(const PlayTuner&) = delete;
    PlayTuner& operator=(const PlayTuner&) = delete;

    bool backward() const { return backward_; }

    // No first frame: the first (last) frame is shown and play ends.
    virtual void nothingToPlay();
    virtual void started();
    virtual void stopRequested() {}
    virtual void channelsChanged();
    // Delivers or refuses a frame the filter accepted; false when it was not shown.
    virtual bool onFrame(const Frame& frame) = 0;
    virtual void onSkippedFrame(const Frame&) {}
    virtual void endOfScope();
    // One pass of the hold at the end: waits for the display side's acknowledgement, a stop or a change.
    virtual void idleAtEnd();
    virtual void finished();

protected:
    Player& player_;
    bool backward_;
};

class Player::ForeTuner : public Player::PlayTuner {
public:
    explicit ForeTuner(Player& player);
    bool onFrame(const Frame& frame) override;

private:
    AllPlugin plugin_;
};

class Player::BackTuner : public Player::PlayTuner {
public:
    explicit BackTuner(Player& player) : PlayTuner(player, true) {}
    bool onFrame(const Frame& frame) override;
};

class Player::FastKeyTuner : public Player::PlayTuner {
public:
    FastKeyTuner(Player& player, bool backward, std::uint32_t interval);
    bool onFrame(const Frame& frame) override;
    void onSkippedFrame(const Frame& frame) override;
    void finished() override;

private:
    std::unique_ptr<KeyPlugin> plugin_;
    int skipped_ = 0;
};

class Player::ForeKeyTuner : public Player::FastKeyTuner {
public:
    ForeKeyTuner(Player& player, std::uint32_t interval) : FastKeyTuner(player, false, interval) {}
};

class Player::BackKeyTuner : public Player::FastKeyTuner {
public:
    BackKeyTuner(Player& player, std::uint32_t interval) : FastKeyTuner(player, true, interval) {}
};

} // namespace Vorel
