/*
 * Answers, frame by frame, whether a frame passes the filter of the current play mode. The channel
 * mask, single channel and audio mode are reached through pointers, aimed either at values owned
 * elsewhere or at the filter's own members. The key-frame filters also thin frames by tick
 * distance from the last one noted, which accept leaves unchanged: noteTick has to be called for
 * each frame taken.
 */
#include "playback/PlayerPlugins.h"

namespace Vorel {

Player::FramePlugin::FramePlugin(FrameTracker& tracker, const std::atomic<std::uint32_t>* mask,
                                 const std::atomic<int>* single, const int* audio)
    : FrameTracker::Plugin(tracker), mask_(mask), single_(single), audio_(audio) {}

Player::FramePlugin::FramePlugin(FrameTracker& tracker, std::uint32_t mask, int single, int audio)
    : FrameTracker::Plugin(tracker), ownMask_(mask), ownSingle_(single), ownAudio_(audio), mask_(&ownMask_),
      single_(&ownSingle_), audio_(&ownAudio_) {}

bool Player::AllPlugin::accept(const Frame& frame) {
    if (!frame.isAudio())
        return inMask(frame.channel);
    // An audio frame belongs to the camera named by its audio channel.
    switch (audio()) {
    case 2:
        return frame.audioChannel < maxCameras && static_cast<int>(frame.audioChannel) == single();
    case 1:
        return true;
    default:
        return false;
    }
}

bool Player::KeyPlugin::accept(const Frame& frame) {
    if (frame.type != FrameType::KEY || !inMask(frame.channel))
        return false;
    // With an interval of 10 and a last tick of 100, tick 110 is refused, while 111 and 99 pass.
    const std::uint32_t t = frame.time.tick;
    const std::uint32_t last = lastTick_[frame.channel];
    return t < last || t - last > interval_;
}

void Player::KeyPlugin::noteTick(const Frame& frame) {
    if (frame.channel < maxCameras)
        lastTick_[frame.channel] = frame.time.tick;
}

bool Player::BackKeyPlugin::accept(const Frame& frame) {
    if (frame.type != FrameType::KEY || !inMask(frame.channel))
        return false;
    const std::uint32_t t = frame.time.tick;
    const std::uint32_t last = lastTick_[frame.channel];
    return last < t || last - t > interval_;
}

Player::TextInPlugin::TextInPlugin(TextInTracker& tracker) : tracker_(tracker) {
    tracker_.setPlugin(this);
}

Player::TextInPlugin::~TextInPlugin() {
    // Leaves the slot alone when another plugin has been set since.
    if (tracker_.plugin() == this)
        tracker_.setPlugin(nullptr);
}

} // namespace Vorel
