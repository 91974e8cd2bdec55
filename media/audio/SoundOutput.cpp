/*
 * Moves sound frame by frame into a looping device buffer and keeps a parallel table of the time
 * each block holds. write stages one frame, feedBlock copies it into the next block (or silence
 * when nothing is staged) and records its time, and playPosition turns the play cursor back into
 * that time. Opening goes device, format and sizes, createBuffer, notifications, reset; sound
 * starts with play. Staging and positions sit under main_, the table under table_, so a clock
 * query does not wait while feedBlock sleeps.
 */
#include "media/audio/SoundOutput.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace Vorel::common {

namespace {
platform::PcmFormat pcmOf(const WaveFormat& w) {
    return platform::PcmFormat{w.samplesPerSec, w.channels, w.bitsPerSample};
}
} // namespace

SoundOutput::~SoundOutput() {
    release();
}

// The caller holds main_, which is not recursive, so only table_ is taken here. The device is
// closed before the buffer is dropped. format_ keeps its values, but the cleared formatSet_ makes
// createBuffer refuse them.
void SoundOutput::releaseLocked() {
    if (device_)
        device_->close();
    device_.reset();
    {
        std::lock_guard table(table_);
        buffer_.reset();
        blockTimes_.clear();
        tableBlockSize_ = 0;
    }
    formatSet_ = false;
    blockSize_ = 0;
    bufferSize_ = 0;
    writePos_ = 0;
    staged_ = 0;
    staging_.clear();
    staging_.shrink_to_fit();
    stagedTime_ = Spot();
    playing_.store(false);
    running_.store(false);
    underrun_.store(false);
}

void SoundOutput::release() {
    std::lock_guard lock(main_);
    releaseLocked();
}

SoundResult SoundOutput::createDevice(std::unique_ptr<platform::SoundDevice> device) {
    std::lock_guard lock(main_);
    if (!device)
        return SoundResult::notInitialized;
    if (device_)
        device_->close();
    device_ = std::move(device);
    return SoundResult::ok;
}

SoundResult SoundOutput::setFormat(const WaveFormat& format) {
    std::lock_guard lock(main_);
    if (!device_)
        return SoundResult::notInitialized;
    // A zero byte rate would divide by zero below. At 16000 bytes per second msPerByte_ becomes
    // 0.0625.
    if (format.avgBytesPerSec == 0 || format.samplesPerSec == 0 || format.channels == 0 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16))
        return SoundResult::invalidFormat;
    format_ = format;
    formatSet_ = true;
    msPerByte_ = 1000.0f / static_cast<float>(format.avgBytesPerSec);
    rate_.store(format.samplesPerSec);
    return SoundResult::ok;
}

void SoundOutput::setBlockCount(std::uint32_t count) {
    std::lock_guard lock(main_);
    blockCount_ = count;
}

void SoundOutput::setBlockSize(std::uint32_t bytes) {
    std::lock_guard lock(main_);
    blockSize_ = bytes;
}

void SoundOutput::setBufferSize(std::uint32_t bytes) {
    std::lock_guard lock(main_);
    bufferSize_ = bytes;
}

std::uint32_t SoundOutput::blockCount() const {
    std::lock_guard lock(main_);
    return blockCount_;
}

std::uint32_t SoundOutput::blockSize() const {
    std::lock_guard lock(main_);
    return blockSize_;
}

std::uint32_t SoundOutput::bufferSize() const {
    std::lock_guard lock(main_);
    return bufferSize_;
}

SoundResult SoundOutput::createBuffer() {
    std::lock_guard lock(main_);
    if (!device_)
        return SoundResult::notInitialized;
    // The product is taken in 64 bits, so a size that overflowed 32 bits cannot pass as a match.
    if (!formatSet_ || blockSize_ == 0 || blockCount_ == 0 ||
        std::uint64_t(bufferSize_) != std::uint64_t(blockSize_) * blockCount_)
        return SoundResult::invalidFormat;
    // The new buffer stays local until the device has started, so a failed start leaves buffer_ as
    // it was.
    std::shared_ptr<platform::SoundBuffer> buffer;
    try {
        buffer = std::make_shared<platform::SoundBuffer>(bufferSize_, pcmOf(format_));
        staging_.assign(blockSize_, 0);
        // This lock ends with the try block: the device starts without table_ held, and the second
        // lock below cannot deadlock.
        std::lock_guard table(table_);
        blockTimes_.assign(blockCount_, Spot());
    } catch (const std::bad_alloc&) {
        return SoundResult::outOfMemory;
    }
    if (!device_->start(buffer))
        return SoundResult::deviceFailed;
    // The pointer and the table's block size change under one lock, so playPosition cannot pair a
    // new buffer with old sizes.
    std::lock_guard table(table_);
    buffer_ = std::move(buffer);
    tableBlockSize_ = blockSize_;
    tableMsPerByte_ = msPerByte_;
    return SoundResult::ok;
}

SoundResult SoundOutput::setNotifications(platform::SoundNotifyEvent& event) {
    std::lock_guard lock(main_);
    if (!buffer_)
        return SoundResult::notInitialized;
    std::vector<std::uint32_t> offsets;
    try {
        offsets.reserve(blockCount_);
    } catch (const std::bad_alloc&) {
        return SoundResult::outOfMemory;
    }
    // Each offset is a block's last byte: blocks of 640 bytes give 639, 1279, 1919 and so on.
    for (std::uint32_t i = 1; i <= blockCount_; ++i)
        offsets.push_back(blockSize_ * i - 1);
    buffer_->setNotifications(std::move(offsets), &event);
    return SoundResult::ok;
}

SoundResult SoundOutput::open(std::unique_ptr<platform::SoundDevice> device, const AudioFormat& format,
                              platform::SoundNotifyEvent& event) {
    release();
    if (format.codecType == 0 || format.outputBytesPerFrame == 0)
        return SoundResult::invalidFormat;
    SoundResult r = createDevice(std::move(device));
    if (r == SoundResult::ok) {
        // The extra block makes the loop one frame longer than a second: 25 frames of 640 bytes
        // give 26 blocks and 16640 bytes.
        setBlockCount(format.framesPerSecond + 1);
        r = setFormat(format.wave);
    }
    if (r == SoundResult::ok) {
        setBlockSize(format.outputBytesPerFrame);
        setBufferSize(format.outputBytesPerFrame * (format.framesPerSecond + 1));
        r = createBuffer();
    }
    if (r == SoundResult::ok)
        r = setNotifications(event);
    if (r == SoundResult::ok)
        r = reset();
    if (r != SoundResult::ok)
        release();
    return r;
}

// Zero bytes count as nothing staged, so feedBlock then plays silence. The result is 0 whether or
// not the frame was kept.
int SoundOutput::write(std::uint32_t bytes, const std::uint8_t* pcm, const Spot& time) {
    std::lock_guard lock(main_);
    if (pcm == nullptr || staging_.empty()) {
        staged_ = 0;
        return 0;
    }
    // The staging area holds one block: a larger frame is cut there, never copied past it.
    staged_ = std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(staging_.size()));
    std::memcpy(staging_.data(), pcm, staged_);
    stagedTime_ = time;
    return 0;
}

SoundResult SoundOutput::feedBlock() {
    std::lock_guard lock(main_);
    if (!buffer_)
        return SoundResult::notInitialized;
    if (buffer_->isLost())
        return SoundResult::deviceLost;
    // Never write the block being heard: wait up to 100 ms for the cursor to leave it, or for a stop.
    for (int i = 0; i < 100 && buffer_->isPlaying() && !buffer_->isLost(); ++i) {
        // With a 640-byte block at 1280, a cursor of 1300 waits and one of 1920 goes on. main_
        // stays held meanwhile, so write waits too.
        const std::uint32_t cursor = buffer_->playCursor();
        if (cursor < writePos_ || cursor >= writePos_ + blockSize_)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Spot time;
    {
        // On failure the staged frame and writePos_ are unchanged, so the next call tries the same
        // block again.
        platform::SoundBuffer::Lock block = buffer_->lock(writePos_, blockSize_);
        if (!block)
            return SoundResult::unexpected;
        const std::uint8_t silence = buffer_->format().silence();
        if (staged_ > 0) {
            std::memcpy(block.data(), staging_.data(), staged_);
            std::memset(block.data() + staged_, silence, blockSize_ - staged_);
            time = stagedTime_;
            staged_ = 0;
            underrun_.store(false);
        } else {
            std::memset(block.data(), silence, blockSize_);
            underrun_.store(true);
        }
    }
    {
        std::lock_guard table(table_);
        blockTimes_[(writePos_ / blockSize_) % blockCount_] = time;
    }
    // The last block of 16640 bytes starts at 16000, and the position after it is 0 again.
    writePos_ = (writePos_ + blockSize_) % bufferSize_;
    return SoundResult::ok;
}

SoundResult SoundOutput::play() {
    std::lock_guard lock(main_);
    if (!buffer_)
        return SoundResult::notInitialized;
    if (buffer_->isLost())
        return SoundResult::deviceLost;
    buffer_->play();
    playing_.store(true);
    running_.store(true);
    return SoundResult::ok;
}

SoundResult SoundOutput::stop() {
    // Not under the main lock: a feedBlock waiting for the cursor sees the stop and returns.
    std::shared_ptr<platform::SoundBuffer> buffer = this->buffer();
    if (!buffer)
        return SoundResult::notInitialized;
    // The local shared pointer keeps the buffer alive even if release drops buffer_ meanwhile.
    buffer->stop();
    playing_.store(false);
    running_.store(false);
    return SoundResult::ok;
}

// stop runs before main_ is taken so that it can end a waiting feedBlock; play runs after main_ is
// given up because it locks main_ itself.
SoundResult SoundOutput::reset() {
    const bool wasPlaying = playing_.load();
    if (wasPlaying)
        stop();
    {
        std::lock_guard lock(main_);
        if (!buffer_)
            return SoundResult::notInitialized;
        // Write position, cursor, samples and times go back together, or the table would name
        // times for sound that is gone.
        writePos_ = 0;
        staged_ = 0;
        stagedTime_ = Spot();
        {
            std::lock_guard table(table_);
            std::fill(blockTimes_.begin(), blockTimes_.end(), Spot());
        }
        buffer_->fillSilence();
        buffer_->setPlayCursor(0);
    }
    return wasPlaying ? play() : SoundResult::ok;
}

bool SoundOutput::playPosition(std::uint32_t& tick, std::uint32_t& ms, Spot& spot) const {
    std::lock_guard table(table_);
    if (!buffer_ || tableBlockSize_ == 0 || blockTimes_.empty())
        return false;
    const std::uint32_t cursor = buffer_->playCursor();
    const Spot& held = blockTimes_[(cursor / tableBlockSize_) % blockTimes_.size()];
    // Cursor 1500 in 640-byte blocks is entry 2 with 220 bytes over; at 0.0625 ms a byte that
    // gives 13 ms.
    ms = static_cast<std::uint32_t>(tableMsPerByte_ * static_cast<float>(cursor % tableBlockSize_));
    spot = held;
    if (!held.isValid())
        return false;
    tick = held.tick;
    return true;
}

bool SoundOutput::setSpeed(float factor, bool natural) {
    std::shared_ptr<platform::SoundBuffer> buffer = this->buffer();
    if (!buffer)
        return false;
    if (natural) {
        buffer->setFrequency(rate_.load());
        return true;
    }
    // Written as a negation so that NaN is refused too.
    if (!(factor >= 0.5f && factor <= 2.0f))
        return false;
    // Adding 0.5 rounds to the nearest: 1.5 x 11025 gives 16538.
    buffer->setFrequency(
        static_cast<std::uint32_t>(factor * static_cast<float>(format_.samplesPerSec) + 0.5f));
    return true;
}

bool SoundOutput::isOpen() const {
    std::lock_guard table(table_);
    return buffer_ != nullptr;
}

bool SoundOutput::isLost() const {
    std::shared_ptr<platform::SoundBuffer> b = buffer();
    return b && b->isLost();
}

std::uint32_t SoundOutput::writePosition() const {
    std::lock_guard lock(main_);
    return writePos_;
}

// Takes table_ alone, so stop, setSpeed and isLost need not wait for a feedBlock holding main_.
std::shared_ptr<platform::SoundBuffer> SoundOutput::buffer() const {
    std::lock_guard table(table_);
    return buffer_;
}

} // namespace Vorel::common
