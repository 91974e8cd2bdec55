// CPlayClip: the sound path (queueing audio, opening the output, the audio thread, feeding and priming).
#include "display/CPlayClip.h"

#include "display/CScreenView.h"
#include "display/PlaybackOwner.h"

namespace Vorel {

namespace {
// Queues audio frames on one side and feeds them to the sound output from a thread on the other.
// pushAudioFrame notes the earliest tick, may open the output for a new format and queues the
// frame; audioThread wakes on notify_, holds frames back until the video has reached that tick,
// then decodes and writes through feedAudio. Ticks are compared by signed difference, which
// survives wrap-around: 5 against 0xFFFFFFFB gives 10, so 5 is later. mainLock_ must be recursive,
// since openSound and primeAudio take it again under callers that hold it.
std::int32_t tickDiff(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b);
}
} // namespace

int CPlayClip::pushAudioFrame(const Frame& frame, int verdict, const codec::FrameInfoBase& hints) {
    if (frame.channel >= 32 || frame.audioChannel >= 32)
        return common::PlayFrameQueue::kNoMemory;
    {
        std::lock_guard lock(mainLock_);
        const std::uint32_t tick = frame.time.tick;
        const std::uint32_t smallest = smallestAudioTick_;
        if (smallest == 0xFFFFFFFFu || tickDiff(tick, smallest) < 0)
            smallestAudioTick_ = tick;
        // One shot, and only for a single cell: with several cells shown the flag stays set until
        // a frame arrives while there is one.
        if (singleCell() && detectFormat_) {
            detectFormat_ = false;
            codec::FrameInfoSearch info;
            info.parseAudio(frame);
            const int code =
                info.codec == codec::kAudioPlatformDefault ? defaultAudioCode_.load() : info.codec;
            if (soundManager_.setFormat(code, frame)) {
                if (soundManager_.isReady())
                    soundOpen_ = openSound(soundManager_.audioFormat());
            } else {
                // The same format as before the flush: the sound no longer continues the frames decoded
                // last, so the decoder starts afresh.
                soundManager_.restart();
            }
        }
    }
    const common::ItemKind kind = verdict == 2   ? common::ItemKind::failed
                                  : verdict == 1 ? common::ItemKind::verified
                                                 : common::ItemKind::none;
    return audioQueue_.push(frame, true, kind, hints);
}

bool CPlayClip::openSound(const common::AudioFormat& format) {
    std::lock_guard lock(mainLock_);
    // The old output goes first, so each failure below leaves the output released.
    output_.release();
    if (!owner_ || format.codecType == 0 || !devices_)
        return false;
    auto device = devices_();
    if (!device)
        return false;
    notify_.reset();
    if (output_.open(std::move(device), format, notify_) != common::SoundResult::ok) {
        output_.release();
        return false;
    }
    ticks_.resize(static_cast<int>(output_.blockCount()));
    return true;
}

void CPlayClip::audioThread() {
    while (!stopping_) {
        const auto woke = notify_.wait(20);
        if (stopping_)
            break;
        // Without the sleep, a wait that fails at once would make this a busy loop.
        if (woke == platform::SoundNotifyEvent::Wait::failed) {
            sleepUnlessStopping(20);
            continue;
        }
        if (woke != platform::SoundNotifyEvent::Wait::signalled || !soundOpen_)
            continue;
        common::PlayFrameItem item;
        bool fed = false;
        const std::uint32_t smallest = smallestAudioTick_;
        // Sound waits for the picture: with the first audio at 5000 and the video at 4960 the
        // difference is -40, so popFront, last in the condition, is not reached and the frame
        // stays queued.
        if (smallest != 0xFFFFFFFFu && tickDiff(lastVideoTick_, smallest) >= 0 &&
            audioQueue_.popFront(item)) {
            const int verdict = item.itemKind == common::ItemKind::failed ? 2 : 0;
            lastAudioVerdict_ = verdict;
            if (verdict == 2)
                reportInvalidFrame(item);
            codec::FrameInfoSearch info;
            info.parseAudio(item.frame);
            if (singleCell() && info.codec != codec::kAudioPlatformDefault &&
                soundManager_.setFormat(info.codec, item.frame)) {
                std::lock_guard lock(mainLock_);
                // Stays false while the output is rebuilt and turns true only after priming and
                // play; until then the feed below is skipped.
                soundOpen_ = false;
                output_.stop();
                if (openSound(soundManager_.audioFormat()) && !output_.isPlaying() &&
                    audioQueue_.size() > 1) {
                    output_.reset();
                    if (primeAudio()) {
                        output_.play();
                        soundOpen_ = true;
                    }
                }
            }
            if (soundOpen_ && item.frame.isValid() && singleCell() &&
                item.frame.audioChannel == currentChannel_) {
                feedAudio(item);
                fed = true;
            }
        }
        // A block nothing was written for plays silence, never the sound it held a round ago.
        if (!fed && soundOpen_)
            output_.feedBlock();
    }
}

void CPlayClip::feedAudio(const common::PlayFrameItem& item) {
    // primeAudio feeds while soundOpen_ is still false, so an open output alone is enough.
    if (!soundOpen_ && !output_.isOpen())
        return;
    const bool decodedOk = soundManager_.decodeInto(item.frame, pcm_);
    const std::uint32_t tick = item.frame.time.tick;
    if (tickDiff(tick, ticks_.latest()) < 0)
        ticks_.clear();
    if (decodedOk && singleCell())
        output_.write(static_cast<std::uint32_t>(pcm_.size()), pcm_.data(), item.frame.time);
    // Also done when decoding failed and nothing was written, so that each frame takes one block
    // and records one tick.
    output_.feedBlock();
    ticks_.record(tick);
}

bool CPlayClip::primeAudio() {
    std::lock_guard lock(mainLock_);
    const std::uint32_t smallest = smallestAudioTick_;
    // Audio starting more than 100 ticks after the video is not primed: 5200 against 5000 gives
    // false, 5080 goes on.
    if (smallest != 0xFFFFFFFFu && tickDiff(smallest, lastVideoTick_) > 100)
        return false;
    const int blocks = static_cast<int>(output_.blockCount());
    if (audioQueue_.size() < blocks)
        return false;
    int taken = 0;
    // Frames popped but not fed count as taken too. The cap on attempts keeps an emptied queue
    // from holding the loop, and mainLock_ with it, for ever.
    for (int attempt = 0; taken < blocks && attempt < 1025; ++attempt) {
        common::PlayFrameItem item;
        if (!audioQueue_.popFront(item))
            continue;
        ++taken;
        lastAudioVerdict_ = 0;
        if (item.frame.isValid() && item.frame.audioChannel == currentChannel_ && singleCell())
            feedAudio(item);
    }
    return true;
}

void CPlayClip::reportInvalidFrame(const common::PlayFrameItem& item) {
    const int channel = item.frame.channel;
    const std::uint32_t tick = item.frame.time.tick;
    // One report per channel and tick; channels from 32 up have no table and are reported each
    // time.
    if (channel < 32 && reported_[static_cast<std::size_t>(channel)].lookupOrAdd(tick))
        return;
    view_->setStateIcon(1);
    // Posted: the audio thread never waits for the box.
    owner_->invalidFrame(false);
    if (channel < 32)
        reported_[static_cast<std::size_t>(channel)].markReported(tick);
}

} // namespace Vorel
