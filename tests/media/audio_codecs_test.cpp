// The audio codecs against ffmpeg's decoders of the same bytes: G.711 over every code, G.726 at 2 to 5 bits
// (compared at 14 bits, the standard's signal), the 24 kbit/s framing with bits carried between frames, and
// IMA ADPCM re-framed from ffmpeg's IMA WAV and QuickTime streams (one per rounding form).
#include "media/audio/AudioDecoder.h"
#include "media/audio/G723Codec.h"
#include "media/audio/V5G711.h"
#include "media/audio/V5G726.h"

#include "MediaOpsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Vorel;
using mediaops::quoted;

namespace {

class AudioOracle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = mediaops::scratchDir("audio");
        ASSERT_FALSE(dir.empty());
        // One second of a rising chirp with noise: exercises every quantiser level and the adaptation, kept
        // below the level at which ffmpeg's 40 kbit/s encoder overloads a decoder of the standard.
        ASSERT_EQ(0,
                  mediaops::run("ffmpeg -v error -y -f lavfi -i "
                                "\"aevalsrc='0.2*sin(2*PI*(200+900*t)*t)+0.07*(random(0)-0.5)':s=8000:d=1\" "
                                "-ac 1 -f s16le -acodec pcm_s16le " +
                                quoted(dir / "in.raw")));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

    static std::vector<std::int16_t> ffmpegDecode(const std::string& inputArgs,
                                                  const std::filesystem::path& in) {
        const auto out = dir / "ref.raw";
        std::filesystem::remove(out);
        EXPECT_EQ(0, mediaops::run("ffmpeg -v error -y " + inputArgs + " -i " + quoted(in) + " -f s16le " +
                                   quoted(out)));
        return mediaops::toSamples(mediaops::readFile(out));
    }

    static std::filesystem::path encode(const std::string& codecArgs, const std::string& name) {
        const auto out = dir / name;
        EXPECT_EQ(0, mediaops::run("ffmpeg -v error -y -f s16le -ar 8000 -ac 1 -i " + quoted(dir / "in.raw") +
                                   " " + codecArgs + " " + quoted(out)));
        return out;
    }

    static inline std::filesystem::path dir;
};

} // namespace

TEST_F(AudioOracle, G711EveryCodeMatchesFfmpeg) {
    std::vector<std::uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<std::uint8_t>(i);
    mediaops::writeFile(dir / "codes.raw", codes);
    struct Case {
        const char* demuxer;
        int codecType;
        int peak;
    };
    for (const Case c : {Case{"mulaw", 5, 32124}, Case{"alaw", 6, 32256}}) {
        SCOPED_TRACE(c.demuxer);
        const auto ref = ffmpegDecode(std::string("-f ") + c.demuxer + " -ar 8000 -ac 1", dir / "codes.raw");
        ASSERT_EQ(256u, ref.size());
        AudioCodecFormat f;
        f.codecType = static_cast<std::int16_t>(c.codecType);
        f.sampleRate = 8000;
        f.samplesPerFrame = 256;
        f.pcmBytesPerFrame = 512;
        AudioDecoder dec;
        dec.open(f);
        std::vector<std::uint8_t> pcm(512);
        ASSERT_TRUE(dec.decode(codes.size(), pcm.data(), codes.data()));
        EXPECT_EQ(ref, mediaops::toSamples(pcm));
        EXPECT_EQ(c.peak, *std::max_element(ref.begin(), ref.end()));
    }
}

namespace {

// A Sun .au file around raw G.726 codes (encoding 23 = 4-bit G.721, 25 = 3-bit G.723, 26 = 5-bit G.723), so
// that sox decodes them with its reference implementation of the standard.
std::vector<std::uint8_t> auFile(const std::vector<std::uint8_t>& codes, int bits) {
    const std::uint32_t encoding = bits == 3 ? 25 : bits == 4 ? 23 : 26;
    const std::uint32_t words[6] = {0x2E736E64, 24,   static_cast<std::uint32_t>(codes.size()),
                                    encoding,   8000, 1};
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words)
        for (int k = 3; k >= 0; --k)
            out.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

std::vector<std::int16_t> decodeG726(const std::vector<std::uint8_t>& bytes, int bits, bool highNibbleFirst) {
    V5G726 dec;
    EXPECT_TRUE(dec.open(8000, 8000 * bits, highNibbleFirst, 8000));
    std::vector<std::int16_t> out(8000);
    out.resize(dec.decode(bytes.data(), bytes.size(), out.data(), out.size()));
    return out;
}

double snrDb(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < std::min(ref.size(), test.size()); ++i) {
        signal += double(ref[i]) * ref[i];
        noise += (double(test[i]) - ref[i]) * (double(test[i]) - ref[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

} // namespace

TEST_F(AudioOracle, G726ThreeToFiveBitsMatchTheReferenceDecoderExactly) {
    // The codes come from ffmpeg's encoder; sox decodes them with the reference implementation of the
    // standard (ffmpeg's own decoder rounds differently, so it is no oracle for exact samples). Compared at
    // 14 bits, the standard's signal.
    for (int bits : {3, 4, 5}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const auto stream = encode("-c:a g726le -code_size " + std::to_string(bits) + " -f g726le",
                                   "codes" + std::to_string(bits) + ".g726");
        const auto bytes = mediaops::readFile(stream);
        ASSERT_EQ(8000u * bits / 8, bytes.size());
        mediaops::writeFile(dir / "codes.au", auFile(bytes, bits));
        ASSERT_EQ(0, mediaops::run("sox -V1 " + quoted(dir / "codes.au") + " -t raw -e signed -b 16 -L " +
                                   quoted(dir / "sox.raw")));
        const auto ref = mediaops::toSamples(mediaops::readFile(dir / "sox.raw"));
        const auto ours = decodeG726(bytes, bits, false);
        ASSERT_EQ(8000u, ref.size());
        ASSERT_EQ(8000u, ours.size());
        // A signal beyond 14 bits is held at the 16-bit limits here; the reference lets it wrap.
        int mismatches = 0, held = 0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            if (ours[i] == 32767 || ours[i] == -32768) {
                ++held;
                continue;
            }
            if ((ours[i] >> 2) != (ref[i] >> 2) && ++mismatches < 5)
                ADD_FAILURE() << "sample " << i << ": " << ours[i] << " vs " << ref[i];
        }
        EXPECT_EQ(0, mismatches);
        EXPECT_LT(held, 40);

        if (bits == 4) {
            // High nibble first reads the same codes from nibble-swapped bytes.
            auto swapped = bytes;
            for (auto& b : swapped)
                b = static_cast<std::uint8_t>((b << 4) | (b >> 4));
            EXPECT_EQ(ours, decodeG726(swapped, 4, true));
        }
    }
}

TEST_F(AudioOracle, G726TwoBitsFollowsFfmpeg) {
    // No reference decoder at 16 kbit/s is at hand: ffmpeg's decoder of the same codes bounds the difference
    // (its rounding differs from the standard's), and the decode must follow the input it was coded from.
    const auto stream = encode("-c:a g726le -code_size 2 -f g726le", "codes2.g726");
    const auto ref = ffmpegDecode("-f g726le -code_size 2 -sample_rate 8000", stream);
    const auto input = mediaops::toSamples(mediaops::readFile(dir / "in.raw"));
    const auto ours = decodeG726(mediaops::readFile(stream), 2, false);
    ASSERT_EQ(8000u, ours.size());
    EXPECT_GT(snrDb(ref, ours), 20.0);
    EXPECT_GT(snrDb(input, ours), 12.0);
}

TEST_F(AudioOracle, G726At24kbitCutIntoOddFramesDecodesAsOnePiece) {
    const auto stream = encode("-c:a g726le -code_size 3 -f g726le", "codes24.g726");
    const auto bytes = mediaops::readFile(stream);
    ASSERT_EQ(3000u, bytes.size());
    mediaops::writeFile(dir / "codes24.au", auFile(bytes, 3));
    ASSERT_EQ(0, mediaops::run("sox -V1 " + quoted(dir / "codes24.au") + " -t raw -e signed -b 16 -L " +
                               quoted(dir / "sox24.raw")));
    const auto ref = mediaops::toSamples(mediaops::readFile(dir / "sox24.raw"));

    // Frames of 1, 7, 5, 289, ... bytes: most end inside a code.
    std::vector<std::int16_t> whole, pieces;
    G723Codec one, cut;
    one.decode(bytes.data(), bytes.size(), whole);
    const std::size_t sizes[] = {1, 7, 5, 289, 2, 13, 3, 577};
    std::size_t pos = 0;
    for (std::size_t k = 0; pos < bytes.size(); ++k) {
        const std::size_t n = std::min(sizes[k % std::size(sizes)], bytes.size() - pos);
        cut.decode(bytes.data() + pos, n, pieces);
        pos += n;
    }
    EXPECT_EQ(whole, pieces);
    ASSERT_EQ(8000u, whole.size());
    ASSERT_EQ(8000u, ref.size());
    // Ours is the 14-bit signal times 8, held to 16 bits; the reference's is the signal times 4.
    int mismatches = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const int expected = std::clamp(2 * ref[i], -32768, 32767);
        if (whole[i] != expected && ++mismatches < 5)
            ADD_FAILURE() << "sample " << i << ": " << whole[i] << " vs " << expected;
    }
    EXPECT_EQ(0, mismatches);

    // One byte holds two codes and leaves two bits for the next frame.
    G723Codec g;
    std::vector<std::int16_t> out;
    const std::uint8_t b = 0xA5;
    g.decode(&b, 1, out);
    EXPECT_EQ(2u, out.size());
    EXPECT_EQ(2, g.pendingBits());
}

namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Finds a chunk of a RIFF (little-endian sizes) or IFF (big-endian sizes) file after its 12-byte head.
std::size_t findChunk(const std::vector<std::uint8_t>& file, const char* id, bool bigEndian,
                      std::uint32_t* size) {
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t n = bigEndian ? be32(file, at + 4) : le32(file, at + 4);
        if (std::equal(id, id + 4, file.begin() + at)) {
            *size = n;
            return at + 8;
        }
        at += 8 + n + (n & 1);
    }
    return 0;
}

void openIma(AudioDecoder& d, int codecType, std::uint32_t pcmBytes) {
    AudioCodecFormat f;
    f.codecType = static_cast<std::int16_t>(codecType);
    f.sampleRate = 8000;
    f.pcmBytesPerFrame = pcmBytes;
    d.open(f);
}

} // namespace

TEST_F(AudioOracle, ImaWithSixtyFourByteHeaderMatchesFfmpegImaWav) {
    // IMA WAV blocks are decoded with the rounded product, as the 64-byte-header frames are.
    const auto wav = encode("-c:a adpcm_ima_wav -f wav", "ima.wav");
    const auto file = mediaops::readFile(wav);
    const auto ref = ffmpegDecode("", wav);
    std::uint32_t fmtSize = 0, dataSize = 0;
    const std::size_t fmt = findChunk(file, "fmt ", false, &fmtSize);
    const std::size_t data = findChunk(file, "data", false, &dataSize);
    ASSERT_TRUE(fmt && data && fmtSize >= 16);
    const std::size_t blockAlign = file[fmt + 12] | (file[fmt + 13] << 8);
    ASSERT_GT(blockAlign, 8u);

    // Each mono block (predictor, index, reserved, then low-nibble-first bytes) becomes one frame: the
    // predictor and index at 60 and 62 of a 64-byte header, then the same code bytes.
    const std::size_t perBlock = 1 + 2 * (blockAlign - 4);
    AudioDecoder dec;
    openIma(dec, 8, static_cast<std::uint32_t>(4 * blockAlign));
    std::size_t blocks = 0;
    for (std::size_t at = data; at + blockAlign <= data + dataSize && at + blockAlign <= file.size();
         at += blockAlign, ++blocks) {
        std::vector<std::uint8_t> frame(64, 0);
        frame[60] = file[at];
        frame[61] = file[at + 1];
        frame[62] = file[at + 2];
        frame.insert(frame.end(), file.begin() + at + 4, file.begin() + at + blockAlign);
        std::vector<std::uint8_t> pcm(4 * blockAlign);
        ASSERT_TRUE(dec.decode(frame.size(), pcm.data(), frame.data()));
        ASSERT_EQ(perBlock - 1, dec.lastSampleCount());
        const auto ours = mediaops::toSamples(pcm);
        // ffmpeg gives the header's predictor as the block's first sample.
        for (std::size_t i = 0; i + 1 < perBlock && blocks * perBlock + i + 1 < ref.size(); ++i)
            ASSERT_EQ(ref[blocks * perBlock + i + 1], ours[i]) << "block " << blocks << " sample " << i;
    }
    EXPECT_GE(blocks, 3u);
}

TEST_F(AudioOracle, ImaWithSixteenByteHeaderMatchesFfmpegImaQt) {
    // QuickTime IMA is decoded in the shift-and-add form, as the 16-byte-header frames are.
    const auto aiff = encode("-c:a adpcm_ima_qt -f aiff", "ima.aiff");
    const auto file = mediaops::readFile(aiff);
    const auto ref = ffmpegDecode("", aiff);
    std::uint32_t size = 0;
    const std::size_t ssnd = findChunk(file, "SSND", true, &size);
    ASSERT_TRUE(ssnd);
    const std::size_t start = ssnd + 8 + be32(file, ssnd);
    const std::size_t end = std::min(file.size(), ssnd + size);
    ASSERT_EQ(0u, (end - start) % 34);
    // QuickTime blocks carry 9 bits of predictor and the index, then 32 bytes of low-nibble-first codes; the
    // encoder's headers follow its running state, so ffmpeg's decode is one walk from the first header.
    // One frame holds that walk: a 16-byte header, then every 4 code bytes reversed with their nibbles
    // swapped, the decoder's own group order.
    const int head = static_cast<std::int16_t>((file[start] << 8) | file[start + 1]);
    const int predictor = head & ~0x7F;
    std::vector<std::uint8_t> frame(16, 0);
    frame[0] = static_cast<std::uint8_t>(predictor);
    frame[1] = static_cast<std::uint8_t>(predictor >> 8);
    frame[2] = static_cast<std::uint8_t>(head & 0x7F);
    for (std::size_t at = start; at < end; at += 34)
        for (std::size_t g = at + 2; g < at + 34; g += 4)
            for (int k = 3; k >= 0; --k)
                frame.push_back(static_cast<std::uint8_t>((file[g + k] << 4) | (file[g + k] >> 4)));
    AudioDecoder dec;
    const std::size_t samples = (frame.size() - 16) * 2;
    openIma(dec, 7, static_cast<std::uint32_t>(2 * samples));
    std::vector<std::uint8_t> pcm(2 * samples);
    ASSERT_TRUE(dec.decode(frame.size(), pcm.data(), frame.data()));
    const auto ours = mediaops::toSamples(pcm);
    ASSERT_GE(ref.size(), 7900u);
    int mismatches = 0;
    for (std::size_t i = 0; i < std::min(ref.size(), ours.size()); ++i)
        if (ours[i] != ref[i] && ++mismatches < 5)
            ADD_FAILURE() << "sample " << i << ": " << ours[i] << " vs " << ref[i];
    EXPECT_EQ(0, mismatches);
}
