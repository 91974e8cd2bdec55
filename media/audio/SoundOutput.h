#pragma once
// Plays the pipeline's decoded PCM through a looping buffer of one block per frame and remembers which
// recorded time each block holds, so the pipeline has an audio clock to pace pictures by.

#include "foundation/Spot.h"
#include "media/audio/AudioFormat.h"
#include "platform/SoundDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Vorel::common {

enum class SoundResult {
    ok,
    notInitialized, // no device, or no buffer
    outOfMemory,
    unexpected, // a block lock that would wrap the buffer end
    invalidFormat,
    deviceFailed, // the device would not start
    deviceLost,   // the device went away: the owner releases the output and plays silent
};

// Threads: the owner's audio thread calls feedBlock at each notification; write, play, stop and reset may run
// on other threads; the video thread asks playPosition. Lock order: main, then table. The device only takes
// the buffer's own lock.
class SoundOutput {
public:
    SoundOutput() = default;
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Closes the device (no callback runs afterwards), drops the buffer, the staging area and the table.
    void release();

    // The device step of the opening sequence.
    SoundResult createDevice(std::unique_ptr<platform::SoundDevice> device);
    SoundResult setFormat(const WaveFormat& format);
    void setBlockCount(std::uint32_t count);
    void setBlockSize(std::uint32_t bytes);
    void setBufferSize(std::uint32_t bytes);
    // A silent buffer of the buffer size, started on the device, and a block-time table of block-count
    // entries.
    SoundResult createBuffer();
    // One notification per block, at byte block size x i - 1 for i = 1 to block count, all on the event.
    SoundResult setNotifications(platform::SoundNotifyEvent& event);

    // The whole opening sequence: release, device, format, blocks of the format's output bytes per frame,
    // block count = frames per second + 1, buffer, notifications, reset. Anything but ok leaves it closed.
    SoundResult open(std::unique_ptr<platform::SoundDevice> device, const AudioFormat& format,
                     platform::SoundNotifyEvent& event);

    // Stages one frame of PCM (at most one block of it) with its time, replacing anything staged before.
    int write(std::uint32_t bytes, const std::uint8_t* pcm, const Spot& time);
    // Fills the next block with the staged PCM (the rest of the block silent) or with silence.
    SoundResult feedBlock();
    SoundResult play();
    SoundResult stop();
    SoundResult reset();
    // The recorded time of the block under the play cursor: true with its Spot and tick and the milliseconds
    // into the block. A silent block gives false with the invalid Spot and leaves tick alone (no time);
    // without a buffer nothing is touched and the answer is false.
    bool playPosition(std::uint32_t& tick, std::uint32_t& ms, Spot& spot) const;
    // Playback frequency factor x the format's rate (0.5 to 2.0), or the format's own with natural set.
    bool setSpeed(float factor, bool natural);

    bool isOpen() const;
    bool isPlaying() const { return playing_.load(); }
    bool isUnderrun() const { return underrun_.load(); }
    bool isLost() const;
    std::uint32_t blockCount() const;
    std::uint32_t blockSize() const;
    std::uint32_t bufferSize() const;
    std::uint32_t writePosition() const;
    const WaveFormat& format() const { return format_; }
    // The buffer the device plays (tests read it); null when closed.
    std::shared_ptr<platform::SoundBuffer> buffer() const;

private:
    void releaseLocked();

    mutable std::mutex main_;  // buffer, device, staging, positions
    mutable std::mutex table_; // the block-time table (and the buffer pointer playPosition reads)

    std::unique_ptr<platform::SoundDevice> device_;
    std::shared_ptr<platform::SoundBuffer> buffer_; // written under both locks
    WaveFormat format_{};
    bool formatSet_ = false;
    float msPerByte_ = 0.0f;
    std::uint32_t blockCount_ = 0;
    std::uint32_t blockSize_ = 0;
    std::uint32_t bufferSize_ = 0;
    std::uint32_t writePos_ = 0;

    std::vector<std::uint8_t> staging_; // one block at most
    std::uint32_t staged_ = 0;
    Spot stagedTime_;

    // Guarded by table_: what playPosition reads, copied when the buffer is made.
    std::vector<Spot> blockTimes_;
    std::uint32_t tableBlockSize_ = 0;
    float tableMsPerByte_ = 0.0f;
    std::atomic<std::uint32_t> rate_{0}; // the format's samples per second

    std::atomic<bool> playing_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> underrun_{false};
};

} // namespace Vorel::common
