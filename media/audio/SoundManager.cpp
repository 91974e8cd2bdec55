/*
 * Turns an audio format code into a full format, opens the decoder for it and decodes frames into
 * a buffer of one frame. setFormat comes first: it closes the old setup, builds the new one and
 * sets ready_ last, and decoding is refused until then. lock_ guards the shared state; closeLocked
 * and decodeLocked expect it held. It is not recursive, so code that holds it must not call a
 * method that takes it.
 */
#include "media/audio/SoundManager.h"

#include "media/base/LittleEndian.h"
#include "media/frame/RecorderFrameHeader.h"
#include "storage/records/Frame.h"

#include <algorithm>
#include <array>

namespace Vorel::common {

namespace {

// outputBytes can be smaller than pcmBytes, as for code 69. Zero samplesPerFrame makes the decoder
// derive a count from the PCM size where its codec needs one: code 81 gets 8000 / 2 = 4000.
struct TableRow {
    int code;
    std::uint32_t samplesPerSec;
    std::uint32_t samplesPerFrame;
    std::uint32_t pcmBytes;
    std::uint32_t outputBytes;
    std::uint32_t bitsPerCode;
    std::int32_t codecType;
    std::uint8_t codeOrder;
};

// Formats by code ("A" = 65 to "R" = 82); 66 comes from the frame's descriptor. 16-bit mono PCM throughout.
constexpr std::array<TableRow, 17> kTable = {{
    {65, 16000, 1600, 3200, 3200, 3, 1, 0},
    {67, 8000, 800, 1600, 1600, 3, 1, 0},
    {68, 8000, 800, 1600, 1600, 3, 1, 0},
    {69, 8000, 0, 1600, 1536, 0, 3, 0},
    {70, 8000, 2048, 2048, 2048, 4, 8, 0},
    {71, 16000, 1440, 2880, 2880, 3, 1, 0},
    {72, 8000, 800, 1600, 1600, 4, 1, 0},
    {73, 16000, 1600, 3200, 3200, 4, 4, 1},
    {74, 8000, 512, 1024, 1024, 2, 5, 0},
    {75, 16000, 0, 2048, 2048, 0, 7, 0},
    {76, 16000, 0, 2048, 2048, 0, 7, 0},
    {77, 16000, 1600, 3200, 3200, 4, 4, 1},
    {78, 8000, 8000, 16000, 16000, 3, 9, 0},
    {79, 16000, 0, 32000, 32000, 0, 7, 0},
    {80, 16000, 0, 4096, 4096, 0, 7, 0},
    {81, 8000, 0, 8000, 8000, 3, 1, 0},
    {82, 8000, 8000, 16000, 16000, 3, 1, 0},
}};

// Type 2 is left out because AudioDecoder has no case for it.
bool knownCodecType(int type) {
    return type == 1 || (type >= 3 && type <= 9);
}
// Decoding of the other types does not depend on this number, so usable() checks it for these
// alone.
bool takesBitsPerCode(int type) {
    return type == 1 || type == 4 || type == 9;
}

void resetFormat(AudioFormat& f) {
    f = AudioFormat{};
    f.wave.formatTag = WaveFormat::kPcm;
    f.wave.channels = 1;
    f.byteOrder = 1;
}

} // namespace

std::optional<AudioDescriptor> AudioDescriptor::read(const std::uint8_t* data, std::size_t size) {
    codec::RecorderFrameHeader header;
    if (header.read(data, size) != codec::RecorderFrameHeader::Result::Valid || header.isFieldPair())
        return std::nullopt;
    if (header.version != codec::kDescriptorVersion && !header.hasTag("YAUD"))
        return std::nullopt;
    const std::size_t at = header.headerLength;
    // Testing at against size first keeps the unsigned subtraction from wrapping.
    if (at > size || size - at < kSize)
        return std::nullopt;
    const std::uint8_t* p = data + at;
    AudioDescriptor d;
    // Reading by offset follows the packed 15-byte layout, which the padded struct in memory does
    // not match.
    d.codecType = static_cast<std::int16_t>(codec::loadLe16(p));
    d.samplesPerSec = codec::loadLe16(p + 2);
    d.channels = codec::loadLe16(p + 4);
    d.samplesPerFrame = codec::loadLe16(p + 6);
    d.codedBitRate = codec::loadLe32(p + 8);
    d.bitsPerSample = codec::loadLe16(p + 12);
    d.flag = p[14];
    return d;
}

bool AudioDescriptor::usable() const {
    // PCM of up to 32 bits a sample and at most kMaxBytesPerSecond: a damaged descriptor must not make the
    // player reserve gigabytes.
    const std::uint64_t blockAlign = std::uint64_t(bitsPerSample / 8) * channels;
    // The product is 64-bit because 4 x 65535 x 65535 would overflow 32 bits and could slip under
    // the limit. Refusing a zero rate here also protects the division below.
    if (!knownCodecType(codecType) || samplesPerSec == 0 || channels < 1 || bitsPerSample < 8 ||
        bitsPerSample > 32 || samplesPerFrame == 0 || blockAlign * samplesPerSec > kMaxBytesPerSecond)
        return false;
    // Whole bits only: 48000 / 16000 is 3, and 50000 / 16000 is 3 as well.
    const std::uint32_t bits = codedBitRate / samplesPerSec;
    return !takesBitsPerCode(codecType) || (bits >= 2 && bits <= 5);
}

// f is reset before anything is checked, so after a false return it no longer holds the caller's
// earlier values.
bool SoundManager::buildFormat(int code, const AudioDescriptor* descriptor, AudioFormat& f) {
    resetFormat(f);
    if (code == kDescriptorCode) {
        if (!descriptor || !descriptor->usable())
            return false;
        const AudioDescriptor& d = *descriptor;
        f.codecType = d.codecType;
        f.wave.samplesPerSec = d.samplesPerSec;
        f.wave.channels = d.channels;
        f.wave.bitsPerSample = d.bitsPerSample;
        f.samplesPerFrame = d.samplesPerFrame;
        // usable() has limited the sample size to 32 bits, so the product fits an int; 1600
        // samples of 16 bits give 3200 bytes.
        f.pcmBytesPerFrame = f.outputBytesPerFrame = d.samplesPerFrame * d.bitsPerSample / 8u;
        f.bitsPerCode = d.codedBitRate / d.samplesPerSec;
        if (d.codecType == 4)
            f.codeOrder = d.flag == 1 ? 1 : 0;
        // The flag works the other way round here: 0 selects reversed groups, any other value
        // keeps them in order.
        if (d.codecType == 7)
            f.byteOrder = d.flag == 0 ? 1 : 0;
    } else {
        const auto row =
            std::find_if(kTable.begin(), kTable.end(), [&](const TableRow& r) { return r.code == code; });
        if (row == kTable.end())
            return false;
        f.codecType = row->codecType;
        f.wave.samplesPerSec = row->samplesPerSec;
        f.wave.bitsPerSample = 16;
        f.samplesPerFrame = row->samplesPerFrame;
        f.pcmBytesPerFrame = row->pcmBytes;
        f.outputBytesPerFrame = row->outputBytes;
        f.bitsPerCode = row->bitsPerCode;
        f.codeOrder = row->codeOrder;
    }
    f.wave.blockAlign = static_cast<std::uint16_t>(f.wave.bitsPerSample / 8 * f.wave.channels);
    f.wave.avgBytesPerSec = f.wave.blockAlign * f.wave.samplesPerSec;
    // Both values are divisors just below.
    if (f.pcmBytesPerFrame == 0 || f.wave.avgBytesPerSec == 0)
        return false;
    // The fraction is dropped: code 75 gives 32000 / 2048 = 15. A frame longer than a second gives
    // 0, which blockCountFor accepts.
    f.framesPerSecond = f.wave.avgBytesPerSec / f.pcmBytesPerFrame;
    f.msPerByte = 1000.0f / static_cast<float>(f.wave.avgBytesPerSec);
    return true;
}

// The count does not rise steadily: 10 frames per second give 8 blocks, 14 give 11, but 15 give 7.
// The cap applies to the halved value.
int SoundManager::blockCountFor(std::uint32_t f) {
    int n;
    if (f >= 15)
        n = static_cast<int>(std::min<std::uint32_t>(f / 2, 1 << 20));
    else if (f >= 11)
        n = static_cast<int>(f) - 3;
    else if (f >= 6)
        n = static_cast<int>(f) - 2;
    else
        n = static_cast<int>(f) - 1;
    // Rates 0 and 1 come out as -1 and 0, and are raised to one block.
    return std::max(n, 1);
}

SoundManager::SoundManager() {
    resetFormat(format_);
}

SoundManager::~SoundManager() {
    close();
}

// The caller holds lock_. code_, descriptor_ and format_ are kept, so formatCode and audioFormat
// still answer after a close.
void SoundManager::closeLocked() {
    ready_ = false;
    pcm_.clear();
    // clear alone keeps the capacity; this asks for the memory to be given back.
    pcm_.shrink_to_fit();
    oneSecond_.clear();
    oneSecond_.shrink_to_fit();
    wave_ = WaveFormat{};
}

void SoundManager::close() {
    std::lock_guard<std::mutex> hold(lock_);
    closeLocked();
}

// Reopening with the kept format is what clears the carried state, such as the bits type 3 holds
// between frames.
void SoundManager::restart() {
    std::lock_guard<std::mutex> hold(lock_);
    if (ready_)
        decoder_.openFromFormat(format_);
}

// False has several meanings, so isReady is what tells whether frames can be decoded afterwards.
bool SoundManager::setFormat(int code, const std::uint8_t* frameData, std::size_t frameSize) {
    std::lock_guard<std::mutex> hold(lock_);
    std::optional<AudioDescriptor> descriptor;
    bool onlyCodingChanged = false;
    if (code == kDescriptorCode) {
        descriptor = AudioDescriptor::read(frameData, frameSize);
        // Returns before anything is touched, so a frame without a readable descriptor leaves the
        // current setup working.
        if (!descriptor)
            return false;
        // Reopening for an identical descriptor would throw away decoder state in the middle of a
        // stream.
        if (code_ == kDescriptorCode && descriptor_ && *descriptor == *descriptor_)
            return false;
        if (code_ == kDescriptorCode && descriptor_ && ready_) {
            // The new descriptor with the three coding fields put back to their old values equals
            // the old one only if rate, channels, frame size and sample size all match. A bit rate
            // going from 48000 to 64000 alone passes this test.
            AudioDescriptor same = *descriptor;
            same.codecType = descriptor_->codecType;
            same.codedBitRate = descriptor_->codedBitRate;
            same.flag = descriptor_->flag;
            onlyCodingChanged = same == *descriptor_;
        }
    } else if (code == code_) {
        return false;
    }

    closeLocked();
    AudioFormat f;
    const bool built = buildFormat(code, descriptor ? &*descriptor : nullptr, f);
    // Recorded even when the build failed, so repeating the same unusable format stops at the
    // early checks instead of being built again.
    code_ = code;
    descriptor_ = descriptor;
    format_ = f;
    if (!built || f.codecType == 0)
        return false;
    wave_ = f.wave;
    decoder_.openFromFormat(f);
    // The decoder writes exactly this many bytes on success, so the size must match the format it
    // was opened with.
    pcm_.assign(f.pcmBytesPerFrame, 0);
    oneSecond_.assign(f.wave.avgBytesPerSec, 0);
    blockCount_ = blockCountFor(f.framesPerSecond);
    ready_ = true;
    // The PCM the output plays is unchanged: the decoder is reopened, the output is not.
    return !onlyCodingChanged;
}

// The caller holds lock_. Data that does not start with a recorder header is taken as bare payload
// from its first byte.
bool SoundManager::decodeLocked(const std::uint8_t* frameData, std::size_t frameSize) {
    if (!ready_ || !frameData)
        return false;
    const std::uint8_t* payload = frameData;
    std::size_t length = frameSize;
    if (codec::isRecorderFrameHeader(frameData, frameSize)) {
        codec::RecorderFrameHeader header;
        if (header.read(frameData, frameSize) != codec::RecorderFrameHeader::Result::Valid)
            return false;
        payload += header.payloadOffset();
        length -= header.payloadOffset();
    }
    // Header bytes do not count towards the limit: a payload of 8191 bytes passes, 8192 does not.
    if (length >= kMaxPayload)
        return false;
    return decoder_.decode(length, pcm_.data(), payload);
}

bool SoundManager::decode(const std::uint8_t* frameData, std::size_t frameSize) {
    std::lock_guard<std::mutex> hold(lock_);
    return decodeLocked(frameData, frameSize);
}

bool SoundManager::decodeInto(const std::uint8_t* frameData, std::size_t frameSize,
                              std::vector<std::uint8_t>& pcm) {
    // Separate calls to decode and pcm would release the lock in between, and another thread's
    // frame could replace this one.
    std::lock_guard<std::mutex> hold(lock_);
    if (!decodeLocked(frameData, frameSize))
        return false;
    pcm = pcm_;
    return true;
}

// A frame's data is its size in bytes, or nothing without a data pointer.
bool SoundManager::setFormat(int code, const Frame& frame) {
    return setFormat(code, frame.data, frame.data ? frame.size : 0);
}

bool SoundManager::decode(const Frame& frame) {
    // Takes no lock itself, since the overload it calls does.
    return decode(frame.data, frame.data ? frame.size : 0);
}

bool SoundManager::decodeInto(const Frame& frame, std::vector<std::uint8_t>& pcm) {
    return decodeInto(frame.data, frame.data ? frame.size : 0, pcm);
}

int SoundManager::formatCode() const {
    std::lock_guard<std::mutex> hold(lock_);
    return code_;
}

// After a close this is a default WaveFormat, unlike audioFormat, which keeps the last one.
WaveFormat SoundManager::waveFormat() const {
    std::lock_guard<std::mutex> hold(lock_);
    return wave_;
}

AudioFormat SoundManager::audioFormat() const {
    std::lock_guard<std::mutex> hold(lock_);
    return format_;
}

// Gives a copy, which stays valid when a later decode overwrites the buffer.
std::vector<std::uint8_t> SoundManager::pcm() const {
    std::lock_guard<std::mutex> hold(lock_);
    return pcm_;
}

std::uint32_t SoundManager::outputBytesPerFrame() const {
    std::lock_guard<std::mutex> hold(lock_);
    return format_.outputBytesPerFrame;
}

std::vector<std::uint8_t> SoundManager::oneSecond() const {
    std::lock_guard<std::mutex> hold(lock_);
    return oneSecond_;
}

// Gives the size without copying the buffer as oneSecond does.
std::size_t SoundManager::oneSecondBytes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return oneSecond_.size();
}

int SoundManager::preferredBlockCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    // blockCount_ keeps its old value after a close, so ready_ decides whether it still counts.
    return ready_ ? blockCount_ : 0;
}

bool SoundManager::isReady() const {
    std::lock_guard<std::mutex> hold(lock_);
    return ready_;
}

} // namespace Vorel::common
