// The audio codecs against ffmpeg's decoders of the same bytes: G.711 over every code, G.726 at 2 to 5 bits
// (compared at 14 bits, the standard's signal), the 24 kbit/s framing with bits carried between frames, and
// IMA ADPCM re-framed from ffmpeg's IMA WAV and QuickTime streams.
#include "media/AudioDecoder.h"
#include "media/G723Codec.h"
#include "media/V5G711.h"
#include "media/V5G726.h"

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
