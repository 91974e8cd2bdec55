#pragma once
// The Player's frame filters. Each one pushes itself on the frame tracker's stack while it lives; the top
// one decides which frames the tracker reads the data of. The masks are read through pointers, so a
// channel change made on another thread takes effect at the next frame.

#include <array>
#include <atomic>
#include <cstdint>

#include "playback/FrameTracker.h"
#include "playback/Player.h"
#include "playback/TextInTracker.h"
#include "storage/records/BankType.h"

namespace Vorel {

class Player::FramePlugin : public FrameTracker::Plugin {
public:
    // Reads the Player's live mask, single channel and audio mode.
    FramePlugin(FrameTracker& tracker, const std::atomic<std::uint32_t>* mask, const std::atomic<int>* single,
                const int* audio);
    // A fixed mask and single channel of its own (the temporary filters of a rebuild).
    FramePlugin(FrameTracker& tracker, std::uint32_t mask, int single, int audio);

protected:
    bool inMask(unsigned channel) const {
        return channel < maxCameras && ((mask_->load(std::memory_order_relaxed) >> channel) & 1u) != 0;
    }
    int single() const { return single_->load(std::memory_order_relaxed); }
    int audio() const { return *audio_; }

private:
    std::atomic<std::uint32_t> ownMask_{0};
    std::atomic<int> ownSingle_{-1};
    int ownAudio_ = 0;
    const std::atomic<std::uint32_t>* mask_;
    const std::atomic<int>* single_;
    const int* audio_;
};

// Video frames of the masked channels; audio by mode: 2 the single channel's camera only, 1 all, else none.
class Player::AllPlugin : public Player::FramePlugin {
public:
    using FramePlugin::FramePlugin;
    bool accept(const Frame& frame) override;
};

// Key frames of the masked channels whose tick lies more than the interval after the last one taken on
// that channel, or before it (unsigned arithmetic).
class Player::KeyPlugin : public Player::FramePlugin {
public:
    KeyPlugin(FrameTracker& tracker, const std::atomic<std::uint32_t>* mask, const std::atomic<int>* single,
              const int* audio, std::uint32_t interval)
        : FramePlugin(tracker, mask, single, audio), interval_(interval) {}
    bool accept(const Frame& frame) override;
    void noteTick(const Frame& frame);

protected:
    std::uint32_t interval_;
    std::array<std::uint32_t, maxCameras> lastTick_{};
};

// KeyPlugin for walking back: the tick must lie more than the interval before the last one, or after it.
class Player::BackKeyPlugin : public Player::KeyPlugin {
public:
    using KeyPlugin::KeyPlugin;
    bool accept(const Frame& frame) override;
};

// Makes the text-in tracker read every record's text while it is set; clears the tracker's slot when it
// goes.
class Player::TextInPlugin : public TextInTracker::Plugin {
public:
    explicit TextInPlugin(TextInTracker& tracker);
    ~TextInPlugin() override;
    TextInPlugin(const TextInPlugin&) = delete;
    TextInPlugin& operator=(const TextInPlugin&) = delete;
    bool accept(const TextInRecord&) override { return true; }

private:
    TextInTracker& tracker_;
};

// Sets the plugin stack aside for a walk that must read no data: nothing is accepted while it is on top.
class NoDataPlugin : public FrameTracker::Plugin {
public:
    using FrameTracker::Plugin::Plugin;
    bool accept(const Frame&) override { return false; }
};

} // namespace Vorel
