// Audio decoding from hostile bytes: the sound manager for every format code (66 with a descriptor taken
// from the input), and the decoder itself with any codec format, each into a buffer with guard bytes.
#include "media/audio/AudioDecoder.h"
#include "media/audio/SoundManager.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

void checkGuard(const std::vector<std::uint8_t>& buf, std::size_t used) {
    for (std::size_t i = used; i < buf.size(); ++i)
        if (buf[i] != kGuardByte)
            std::abort();
}

// Byte 0: the code (65..82); bytes 1..15: a descriptor for code 66; the rest: frame data, decoded whole
// and then in pieces cut where byte 1 says.
void throughSoundManager(const std::uint8_t* data, std::size_t size) {
    if (size < 16)
        return;
    const int code = 65 + data[0] % 18;
    std::vector<std::uint8_t> frame = {0x15, 0x1D, 0xFF, 0xFF, 24, 0, 0x00, 0x02};
    frame.resize(24, 0);
    frame[12] = 15; // extra length: the descriptor
    frame.insert(frame.end(), data + 1, data + 16);
    const std::uint8_t* body = data + 16;
    const std::size_t bodySize = size - 16;
    frame.insert(frame.end(), body, body + bodySize);

    Vorel::common::SoundManager m;
    m.setFormat(code, frame.data(), frame.size());
    std::vector<std::uint8_t> pcm;
    if (m.decodeInto(frame.data(), frame.size(), pcm) && pcm.size() != m.audioFormat().pcmBytesPerFrame)
        std::abort();
    const std::size_t step = 1 + data[1] % 97;
    for (std::size_t at = 0; at < bodySize; at += step)
        m.decode(body + at, std::min(step, bodySize - at));
    m.setFormat(66, frame.data(), frame.size());
    m.decode(frame.data(), frame.size());
}

// Bytes 0..11: a codec format; the rest: one payload.
void throughDecoder(const std::uint8_t* data, std::size_t size) {
    if (size < 12)
        return;
    Vorel::AudioCodecFormat f;
    f.codecType = static_cast<std::int16_t>(data[0] % 11);
    f.sampleRate = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
    f.channels = 1;
    f.samplesPerFrame = data[3] | (data[4] << 8);
    f.bitsPerCode = data[5] % 8;
    f.codedBitRate = f.sampleRate * f.bitsPerCode;
    f.pcmBytesPerFrame = data[6] | (data[7] << 8);
    f.pcmSamplesPerFrame = static_cast<std::uint16_t>(f.pcmBytesPerFrame / 2);
    f.codeOrder = data[8] & 1;
    f.imaByteOrder = data[9] & 1;
    Vorel::AudioDecoder dec;
    dec.open(f);
    std::vector<std::uint8_t> out(f.pcmBytesPerFrame + kGuard, kGuardByte);
    const std::uint8_t* payload = data + 12;
    const std::size_t length = size - 12;
    if (dec.decode(length, out.data(), payload))
        checkGuard(out, f.pcmBytesPerFrame);
    else
        checkGuard(out, 0);
    if (dec.decode(length / 2, out.data(), payload))
        checkGuard(out, f.pcmBytesPerFrame);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    if (data[0] & 0x80)
        throughDecoder(data + 1, size - 1);
    else
        throughSoundManager(data + 1, size - 1);
    return 0;
}
