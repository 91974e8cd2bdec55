/*
 * Decodes one coded audio frame at a time into 16-bit little-endian PCM, picking the codec by the
 * format's type. open has to run first: it resets, stores the format and prepares the codec object
 * for that type. decode then lets the codec fill scratch_, copies what fits to the caller's buffer
 * and zeroes the rest. The two IMA decoders take their starting state from the frame's header, so
 * their frames stand alone, while type 3 carries state from frame to frame.
 */
#include "media/audio/AudioDecoder.h"

#include <algorithm>
#include <cstring>

namespace Vorel {

namespace {

// Indexed by the low three bits of a code: magnitudes 0 to 3 lower the step index by one, 4 to 7
// raise it by 2, 4, 6 or 8.
constexpr int kImaIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Last valid index of kImaSteps; the header checks and the clamps in next use it to keep lookups
// inside the table.
constexpr int kMaxImaIndex = 88;

// The IMA/DVI rule in its shift-and-add form (16-byte header frames).
struct ImaShiftAdd {
    int sample;
    int index;
    // Each shift drops its own fraction, so results differ slightly from ImaProduct: at index 0
    // (step 7), code 7 gives 0 + 7 + 3 + 1 = 11 here and 7 x 15 / 8 = 13 there.
    std::int16_t next(int code) {
        const int step = kImaSteps[index];
        int diff = step >> 3;
        if (code & 4)
            diff += step;
        if (code & 2)
            diff += step >> 1;
        if (code & 1)
            diff += step >> 2;
        // Bit 3 is the sign. The lower limit is -32767 here but -32768 in ImaProduct, so the two
        // are not interchangeable at full scale.
        sample = std::clamp(code & 8 ? sample - diff : sample + diff, -32767, 32767);
        // The index moves after the step was used, so a code changes only the steps that follow
        // it.
        index = std::clamp(index + kImaIndex[code & 7], 0, kMaxImaIndex);
        return static_cast<std::int16_t>(sample);
    }
};

// The IMA/DVI rule with the rounded product (64-byte header frames).
struct ImaProduct {
    int sample;
    int index;
    std::int16_t next(int code) {
        const int step = kImaSteps[index];
        // The odd factor means that magnitude 0 still moves the sample by an eighth of the step.
        // The largest product, 32767 x 15, fits an int.
        const int diff = step * (2 * (code & 7) + 1) / 8;
        sample = std::clamp(code & 8 ? sample - diff : sample + diff, -32768, 32767);
        index = std::clamp(index + kImaIndex[code & 7], 0, kMaxImaIndex);
        return static_cast<std::int16_t>(sample);
    }
};

// Low byte first; the cast restores the sign, so FF FF reads as -1.
std::int16_t readI16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

} // namespace

// The other codec objects keep their contents, but codec type 0 makes decode refuse until the next
// open.
void AudioDecoder::reset() {
    format_ = AudioCodecFormat{};
    imaByteOrder_ = 1;
    g726_.close();
    lastSamples_ = 0;
}

bool AudioDecoder::open(const AudioCodecFormat& format) {
    reset();
    format_ = format;
    // Type 7: the format says whether each 4-byte group of codes comes reversed (1) or in order (0).
    imaByteOrder_ = format.imaByteOrder;
    // Codes per frame: the format's count, or as many as the PCM buffer holds when it gives none.
    const std::uint32_t codes = format.samplesPerFrame ? format.samplesPerFrame : format.pcmSamplesPerFrame;
    switch (format.codecType) {
    case 1:
    case 8:
    case 9:
        // Capping before the cast keeps a huge count from turning negative. A bit size capped to
        // 32 is still outside 2 to 5, so decode refuses it.
        adpcm_.setFormat(static_cast<std::int32_t>(std::min<std::uint32_t>(codes, 0x7FFFFFFF)),
                         static_cast<std::int32_t>(std::min<std::uint32_t>(format.bitsPerCode, 32)));
        break;
    case 3:
        // Also drops bits left from an earlier stream, so the first code starts at the first bit
        // of the next payload.
        g723_.init();
        break;
    case 4:
        g726_.open(format.sampleRate, format.codedBitRate, format.codeOrder == 1, codes);
        break;
    case 5:
        g711_.open(V5G711::Law::muLaw, codes);
        break;
    case 6:
        g711_.open(V5G711::Law::aLaw, codes);
        break;
    default:
        break;
    }
    return true;
}

bool AudioDecoder::openFromFormat(const common::AudioFormat& f) {
    AudioCodecFormat c;
    c.codecType = static_cast<std::int16_t>(f.codecType);
    // Saturates instead of wrapping: 70000 becomes 65535, not 4464.
    c.sampleRate = static_cast<std::uint16_t>(std::min<std::uint32_t>(f.wave.samplesPerSec, 0xFFFF));
    c.channels = static_cast<std::int16_t>(f.wave.channels);
    const std::uint32_t bytesPerSample = f.wave.bitsPerSample / 8;
    // Fewer than 8 bits per sample gives zero bytes per sample, and the test avoids that division.
    c.pcmSamplesPerFrame = static_cast<std::uint16_t>(
        bytesPerSample ? std::min<std::uint32_t>(f.pcmBytesPerFrame / bytesPerSample, 0xFFFF) : 0);
    c.codedBitRate = c.sampleRate * f.bitsPerCode;
    c.pcmBitsPerSample = static_cast<std::uint8_t>(f.wave.bitsPerSample);
    c.codeOrder = f.codecType == 4 ? f.codeOrder : 0;
    c.pcmBytesPerFrame = f.pcmBytesPerFrame;
    c.bitsPerCode = f.bitsPerCode;
    c.samplesPerFrame = f.samplesPerFrame;
    c.imaByteOrder = f.byteOrder;
    return open(c);
}

// Bytes 0 and 1 hold the starting sample and byte 2 the step index, which must be checked before
// it is used in the step table.
bool AudioDecoder::decodeIma16(const std::uint8_t* payload, std::size_t length) {
    if (length < kImaHeader16 || payload[2] > kMaxImaIndex)
        return false;
    ImaShiftAdd ima{readI16(payload), payload[2]};
    // Only whole 4-byte groups are decoded; up to three trailing bytes are ignored. A payload of
    // 1040 bytes gives 256 groups and 2048 samples.
    const std::size_t groups = (length - kImaHeader16) / 4;
    scratch_.resize(groups * 8);
    std::int16_t* out = scratch_.data();
    static constexpr int kReversed[4] = {3, 2, 1, 0};
    static constexpr int kInOrder[4] = {0, 1, 2, 3};
    const int* order = imaByteOrder_ ? kReversed : kInOrder;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* group = payload + kImaHeader16 + 4 * g;
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t b = group[order[k]];
            *out++ = ima.next(b >> 4);
            *out++ = ima.next(b & 0x0F);
        }
    }
    return true;
}

// The starting state sits in the header's last four bytes, and the low nibble comes first, the
// reverse of decodeIma16.
bool AudioDecoder::decodeIma64(const std::uint8_t* payload, std::size_t length) {
    if (length < kImaHeader64 || payload[62] > kMaxImaIndex)
        return false;
    ImaProduct ima{readI16(payload + 60), payload[62]};
    scratch_.resize((length - kImaHeader64) * 2);
    std::int16_t* out = scratch_.data();
    for (std::size_t i = kImaHeader64; i < length; ++i) {
        *out++ = ima.next(payload[i] & 0x0F);
        *out++ = ima.next(payload[i] >> 4);
    }
    return true;
}

bool AudioDecoder::decode(std::size_t length, std::uint8_t* pcmOut, const std::uint8_t* payload) {
    if (format_.codecType == 0 || format_.sampleRate == 0 || !pcmOut || (!payload && length > 0))
        return false;
    // An empty frame without a pointer still reaches the codec with a valid address; type 3 then
    // succeeds with a frame of silence.
    static const std::uint8_t kEmpty[1] = {0};
    if (!payload)
        payload = kEmpty;
    const std::size_t capacity = format_.pcmBytesPerFrame / 2;
    // Needed for type 3, whose decoder appends to the vector.
    scratch_.clear();
    std::size_t produced = 0;
    switch (format_.codecType) {
    case 1:
    case 9:
        // Type 1 needs two 16-bit header fields, type 9 a 16-bit sample and a 32-bit float.
        // Checking here makes a bad frame fail instead of passing as zero samples.
        if (length < (format_.codecType == 1 ? 4u : 6u) || adpcm_.bitsPerCode() < 2 ||
            adpcm_.bitsPerCode() > 5)
            return false;
        scratch_.resize(capacity);
        produced = format_.codecType == 1 ? adpcm_.decodeFixed(payload, length, scratch_.data(), capacity)
                                          : adpcm_.decodeFloat(payload, length, scratch_.data(), capacity);
        break;
    case 3:
        // Consumes the whole payload even past capacity, so the codec state stays in step with the
        // stream.
        g723_.decode(payload, length, scratch_);
        produced = scratch_.size();
        break;
    case 4:
        if (!g726_.isOpen())
            return false;
        scratch_.resize(capacity);
        produced = g726_.decode(payload, length, scratch_.data(), capacity);
        break;
    case 5:
    case 6:
        scratch_.resize(capacity);
        produced = g711_.decode(payload, length, scratch_.data(), capacity);
        break;
    case 7:
        if (!decodeIma16(payload, length))
            return false;
        produced = scratch_.size();
        break;
    case 8:
        if (!decodeIma64(payload, length))
            return false;
        produced = scratch_.size();
        break;
    default:
        return false;
    }
    // Copy what fits into the caller's buffer; the rest of the frame is silence.
    const std::size_t kept = std::min(produced, capacity);
    // Writing byte by byte fixes the output order whatever the host's own.
    for (std::size_t i = 0; i < kept; ++i) {
        const auto v = static_cast<std::uint16_t>(scratch_[i]);
        pcmOut[2 * i] = static_cast<std::uint8_t>(v);
        pcmOut[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // kept is at most half the buffer size, so the subtraction cannot wrap; an odd last byte is
    // zeroed too.
    std::memset(pcmOut + 2 * kept, 0, format_.pcmBytesPerFrame - 2 * kept);
    lastSamples_ = produced;
    return true;
}

} // namespace Vorel
