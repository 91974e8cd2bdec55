/*
 * A ring of PCM bytes that a writer fills through lock and a device drains through pull, which
 * counts the notification offsets it passes and signals them to a SoundNotifyEvent. The event
 * keeps a count, so a waiter gets one successful wait per offset passed even when it runs late.
 * One mutex guards the memory, read position and notification list, while the cursor is published
 * separately so that playCursor needs no lock.
 */
#include "platform/SoundBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Vorel::platform {

// ---- SoundNotifyEvent

void SoundNotifyEvent::signal(std::uint32_t count) {
    if (count == 0)
        return;
    {
        std::lock_guard lock(mutex_);
        pending_ += count;
    }
    cv_.notify_all();
}

void SoundNotifyEvent::fail() {
    {
        std::lock_guard lock(mutex_);
        failed_ = true;
    }
    cv_.notify_all();
}

// A timeout of 0 waits without limit.
SoundNotifyEvent::Wait SoundNotifyEvent::wait(std::uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return failed_ || pending_ > 0; };
    if (timeoutMs == 0)
        cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return Wait::timedOut;
    // Pending signals are handed out before a failure is reported. The failure is not consumed, so
    // later waits return it at once until reset.
    if (pending_ > 0) {
        --pending_;
        return Wait::signalled;
    }
    return Wait::failed;
}

void SoundNotifyEvent::reset() {
    std::lock_guard lock(mutex_);
    pending_ = 0;
    failed_ = false;
}

std::uint32_t SoundNotifyEvent::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

bool SoundNotifyEvent::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

// ---- SoundBuffer

SoundBuffer::SoundBuffer(std::uint32_t bytes, const PcmFormat& format)
    : format_(format), memory_(bytes, format.silence()), frequency_(format.samplesPerSec) {}

SoundBuffer::Lock SoundBuffer::lock(std::uint32_t offset, std::uint32_t bytes) {
    Lock view;
    // Subtracting after the offset check avoids an overflow of offset + bytes. A range that would
    // wrap round the end is refused, and the view returned then holds no mutex.
    if (bytes == 0 || offset >= size() || bytes > size() - offset)
        return view;
    // The view keeps the mutex for as long as it lives, and pull waits meanwhile, so callers
    // should drop it quickly.
    view.hold_ = std::unique_lock(mutex_);
    view.data_ = memory_.data() + offset;
    view.size_ = bytes;
    return view;
}

void SoundBuffer::fillSilence() {
    std::lock_guard lock(mutex_);
    std::fill(memory_.begin(), memory_.end(), format_.silence());
}

void SoundBuffer::setNotifications(std::vector<std::uint32_t> offsets, SoundNotifyEvent* event) {
    std::lock_guard lock(mutex_);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(
        std::remove_if(offsets.begin(), offsets.end(), [&](std::uint32_t o) { return o >= size(); }),
        offsets.end());
    notifyOffsets_ = std::move(offsets);
    // The event is not owned, and pull and markLost use it after releasing the mutex, so it must
    // outlive such calls.
    event_ = event;
}

void SoundBuffer::play() {
    consumed_.store(0);
    playing_.store(true);
}

void SoundBuffer::stop() {
    playing_.store(false);
}

std::uint32_t SoundBuffer::playCursor() const {
    const std::uint32_t n = size();
    if (n == 0)
        return 0;
    const std::uint64_t taken = consumed_.load();
    // Bytes pulled but still held by the device are taken off the cursor, at most as many as were
    // consumed since the last start or seek. With size 1000, cursor 100 and 300 held, the result
    // is 800.
    const std::uint32_t held = static_cast<std::uint32_t>(std::min<std::uint64_t>(held_.load(), taken) % n);
    return (cursor_.load() + n - held) % n;
}

void SoundBuffer::setPlayCursor(std::uint32_t offset) {
    std::lock_guard lock(mutex_);
    readPos_ = size() ? offset % size() : 0;
    consumed_.store(0);
    cursor_.store(readPos_);
}

void SoundBuffer::pull(std::uint8_t* out, std::uint32_t bytes) {
    std::uint32_t signals = 0;
    SoundNotifyEvent* event = nullptr;
    {
        std::lock_guard lock(mutex_);
        const std::uint32_t n = size();
        if (!playing_.load() || n == 0) {
            std::memset(out, format_.silence(), bytes);
            return;
        }
        // Every pass over an offset counts, also several blocks (or laps) in one pull.
        const std::uint64_t start = readPos_;
        const std::uint64_t stop = start + bytes;
        for (std::uint32_t o : notifyOffsets_) {
            // The first pass is at o, or one lap later when o lies behind the start. Reading 1200
            // bytes from 900 in a ring of 1000 passes offset 0 at 1000 and 2000, so it signals
            // twice.
            std::uint64_t first = o >= start ? o : o + n;
            if (first < stop)
                signals += static_cast<std::uint32_t>((stop - 1 - first) / n + 1);
        }
        std::uint32_t done = 0;
        while (done < bytes) {
            const std::uint32_t chunk = std::min(bytes - done, n - readPos_);
            std::memcpy(out + done, memory_.data() + readPos_, chunk);
            done += chunk;
            readPos_ = (readPos_ + chunk) % n;
        }
        consumed_.fetch_add(bytes);
        cursor_.store(readPos_);
        event = event_;
    }
    // Signalling after the mutex is released keeps the event's own lock from nesting inside the
    // buffer's.
    if (event != nullptr)
        event->signal(signals);
}

void SoundBuffer::markLost() {
    // Set before the event fails, so a thread woken by the failure already finds the flag.
    lost_.store(true);
    SoundNotifyEvent* event;
    {
        std::lock_guard lock(mutex_);
        event = event_;
    }
    if (event != nullptr)
        event->fail();
}

} // namespace Vorel::platform
