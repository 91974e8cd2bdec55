#pragma once
// The looping sound buffer the sound output writes blocks into and a device plays from: plain memory with a
// play cursor, notification offsets, a playback frequency and a lost-device state. A device drives it with
// pull(); tests drive it the same way by hand.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Vorel::platform {

struct PcmFormat {
    std::uint32_t samplesPerSec = 0;
    std::uint16_t channels = 1;
    std::uint16_t bitsPerSample = 16; // 8 (unsigned) or 16 (signed)

    std::uint32_t frameBytes() const { return std::uint32_t(channels) * (bitsPerSample / 8u); }
    std::uint8_t silence() const { return bitsPerSample == 8 ? 128 : 0; }
};

// A counting event: one signal per crossed notification offset, never coalesced, so the thread that feeds
// one block per notification sees every one. fail() wakes every waiter for good (the device went away).
class SoundNotifyEvent {
public:
    enum class Wait { signalled, timedOut, failed };

    void signal(std::uint32_t count = 1);
    void fail();
    // Consumes one signal. timeoutMs 0 waits without limit.
    Wait wait(std::uint32_t timeoutMs = 0);
    void reset(); // pending signals dropped, failure cleared
    std::uint32_t pending() const;
    bool failed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::uint32_t pending_ = 0;
    bool failed_ = false;
};

class SoundBuffer {
public:
    SoundBuffer(std::uint32_t bytes, const PcmFormat& format);
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Writable view of [offset, offset + bytes); holds the buffer lock while it lives, so the device never
    // reads a half-written block. Empty when the range wraps around the end or leaves the buffer.
    class Lock {
    public:
        Lock() = default;
        std::uint8_t* data() const { return data_; }
        std::uint32_t size() const { return size_; }
        explicit operator bool() const { return data_ != nullptr; }

    private:
        friend class SoundBuffer;
        std::unique_lock<std::mutex> hold_;
        std::uint8_t* data_ = nullptr;
        std::uint32_t size_ = 0;
    };

    Lock lock(std::uint32_t offset, std::uint32_t bytes);
    void fillSilence();

    // Offsets of bytes whose playing signals the event once each; an empty list or a null event turns the
    // notifications off. The event must outlive the buffer's use.
    void setNotifications(std::vector<std::uint32_t> offsets, SoundNotifyEvent* event);

    void play();
    void stop();
    bool isPlaying() const { return playing_.load(); }
    // The byte now being heard: what was consumed minus what the device still holds, modulo the size.
    std::uint32_t playCursor() const;
    void setPlayCursor(std::uint32_t offset);
    // Bytes the device has taken but not yet played (about one device period).
    void setHeldBytes(std::uint32_t bytes) { held_.store(bytes); }

    void setFrequency(std::uint32_t hz) { frequency_.store(hz); }
    std::uint32_t frequency() const { return frequency_.load(); }

    // Device side: the next bytes to play, silence while stopped. Signals one notification per offset the
    // read position passes.
    void pull(std::uint8_t* out, std::uint32_t bytes);
    // The device went away: the owner's waits end with a failure.
    void markLost();
    bool isLost() const { return lost_.load(); }

    std::uint32_t size() const { return static_cast<std::uint32_t>(memory_.size()); }
    const PcmFormat& format() const { return format_; }

private:
    const PcmFormat format_;
    mutable std::mutex mutex_;         // the buffer lock: memory, read position, notifications
    std::vector<std::uint8_t> memory_; // guarded by mutex_
    std::uint32_t readPos_ = 0;        // guarded by mutex_
    std::vector<std::uint32_t> notifyOffsets_;
    SoundNotifyEvent* event_ = nullptr;
    std::atomic<std::uint32_t> cursor_{0}; // readPos_ as last published, for playCursor without the lock
    std::atomic<std::uint32_t> held_{0};
    // Bytes taken while playing since play started or the cursor was placed: the device cannot hold more of
    // this buffer's sound than that (what it took while stopped was silence).
    std::atomic<std::uint64_t> consumed_{0};
    std::atomic<std::uint32_t> frequency_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> lost_{false};
};

} // namespace Vorel::platform
