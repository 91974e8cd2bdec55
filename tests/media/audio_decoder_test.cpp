// AudioDecoder by codec type: the recorders' own ADPCM against a python3 reference, and the framing,
// bounds and refusals of every type.
#include "media/audio/AudioDecoder.h"
#include "media/audio/V5G726.h"

#include "MediaOpsTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>

using namespace Vorel;
using mediaops::quoted;

namespace {

// Builds a mono 16-bit format for one codec type. The coded bit rate and the PCM sample count are
// derived: type 4 with 1600 samples, 4 bits, 3200 bytes and rate 16000 gives 64000 bit/s and 1600
// PCM samples. A rate of 0 also makes the coded bit rate 0.
AudioCodecFormat format(int type, std::uint32_t samples, std::uint32_t bits, std::uint32_t pcmBytes,
                        std::uint16_t rate = 8000) {
    AudioCodecFormat f;
    f.codecType = static_cast<std::int16_t>(type);
    f.sampleRate = rate;
    f.channels = 1;
    f.samplesPerFrame = samples;
    f.bitsPerCode = bits;
    f.codedBitRate = rate * bits;
    f.pcmBytesPerFrame = pcmBytes;
    f.pcmSamplesPerFrame = static_cast<std::uint16_t>(pcmBytes / 2);
    f.pcmBitsPerSample = 16;
    return f;
}

// The header is taken by value and extended in place, so a header kept in a case table stays as it
// was.
std::vector<std::uint8_t> frameWithHeader(std::vector<std::uint8_t> header, std::size_t codeBytes,
                                          std::uint32_t seed) {
    auto codes = mediaops::randomBytes(codeBytes, seed);
    header.insert(header.end(), codes.begin(), codes.end());
    return header;
}

// Six bytes: the sample low byte first, then the raw bytes of the float step. Sample -100 becomes
// 9C FF, and a NaN or infinite step reaches the decoder bit for bit.
std::vector<std::uint8_t> floatStepHeader(std::int16_t sample, float step) {
    std::vector<std::uint8_t> h(6);
    h[0] = static_cast<std::uint8_t>(sample);
    h[1] = static_cast<std::uint8_t>(sample >> 8);
    std::memcpy(h.data() + 2, &step, 4); // little-endian host
    return h;
}

} // namespace

// Each case becomes an input file and one line of the jobs file (kind, bits, samples, input path,
// output path). The script runs once over all lines, then each frame is decoded here and compared
// with the output file of the same index.
TEST(AudioDecoderOracle, OwnAdpcmMatchesPythonReference) {
    const auto dir = mediaops::scratchDir("adpcm");
    ASSERT_FALSE(dir.empty());
    struct Case {
        const char* kind;
        int bits;
        std::uint32_t samples;
        std::vector<std::uint8_t> header;
        // Chosen independently of samples, so a payload can be exact (800 codes of 2 bits are 200
        // bytes), too long or too short.
        std::size_t codeBytes;
    };
    // A fixed header is the start sample and the step, both 16-bit little-endian: 10 00 20 00 is
    // sample 16, step 32. In the short case 900 codes of 4 bits would need 450 bytes, but 100
    // bytes hold only 200 codes, so the other 700 samples must come out as zeros.
    const std::vector<Case> cases = {
        {"fixed", 2, 800, {0x10, 0x00, 0x20, 0x00}, 200},
        {"fixed", 3, 1600, {0x00, 0x80, 0x40, 0x1F}, 600}, // -32768 start, step 8000
        {"fixed", 4, 800, {0xFF, 0x7F, 0x0A, 0x00}, 400},  // 32767 start
        {"fixed", 5, 480, {0x00, 0x00, 0x64, 0x00}, 300},
        {"fixed", 3, 8000, {0x00, 0x00, 0x14, 0x00}, 3100}, // codes cut at 3000 bytes
        {"fixed", 4, 900, {0x00, 0x00, 0x14, 0x00}, 100},   // payload shorter than the frame
        {"float", 3, 8000, floatStepHeader(-100, 20.0f), 3000},
        {"float", 5, 640, floatStepHeader(1000, 7999.5f), 400},
        {"float", 2, 400, floatStepHeader(0, std::numeric_limits<float>::quiet_NaN()), 100},
        {"float", 4, 400, floatStepHeader(0, std::numeric_limits<float>::infinity()), 200},
    };
    std::ofstream jobs(dir / "jobs");
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        frames.push_back(frameWithHeader(c.header, c.codeBytes, 100 + static_cast<std::uint32_t>(i)));
        mediaops::writeFile(dir / ("in" + std::to_string(i)), frames.back());
        jobs << c.kind << " " << c.bits << " " << c.samples << " "
             << (dir / ("in" + std::to_string(i))).string() << " "
             << (dir / ("out" + std::to_string(i))).string() << "\n";
    }
    // Closing flushes the stream; the script is a separate process and could otherwise read an
    // incomplete job list.
    jobs.close();
    ASSERT_EQ(0, mediaops::run(mediaops::pythonScript("adpcm_reference.py") + " " + quoted(dir / "jobs")));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.bits) + " bits, case " + std::to_string(i));
        const bool fixed = std::string(c.kind) == "fixed";
        AudioDecoder dec;
        // Type 1 takes the integer step header and type 9 the float one.
        dec.open(format(fixed ? 1 : 9, c.samples, c.bits, c.samples * 2));
        // The 0xCD fill makes bytes the decoder did not write differ from silence, so the zero
        // check on the tail means something.
        std::vector<std::uint8_t> pcm(c.samples * 2, 0xCD);
        ASSERT_TRUE(dec.decode(frames[i].size(), pcm.data(), frames[i].data()));
        const auto ref = mediaops::readFile(dir / ("out" + std::to_string(i)));
        // Must come before the comparison, which advances into pcm by the reference's size.
        ASSERT_LE(ref.size(), pcm.size());
        EXPECT_EQ(ref, std::vector<std::uint8_t>(pcm.begin(), pcm.begin() + ref.size()));
        // Samples the frame has no codes for are silence.
        EXPECT_TRUE(std::all_of(pcm.begin() + ref.size(), pcm.end(), [](std::uint8_t b) { return b == 0; }));
    }
    std::filesystem::remove_all(dir);
}

TEST(AudioDecoder, OwnAdpcmEdgeCases) {
    // Initial sample 32000, step 8000, a positive code: the first sample is held at 32767.
    {
        AudioDecoder dec;
        dec.open(format(1, 4, 3, 8));
        // Codes are read from the top bit down: 0x20 is 001 00000. The change is code times step,
        // so 32000 + 1 * 8000 = 40000, which is beyond 16 bits.
        const std::uint8_t frame[] = {0x00, 0x7D, 0x40, 0x1F, 0x20, 0x00}; // first code 001
        std::vector<std::uint8_t> pcm(8);
        ASSERT_TRUE(dec.decode(sizeof frame, pcm.data(), frame));
        EXPECT_EQ(32767, mediaops::toSamples(pcm)[0]);
    }
    // Code 0b100 is -4 and takes the last 3-bit multiplier (1.75 = 112 / 64).
    EXPECT_EQ(112, ADPCM::fixedMultiplier(3, -4));
    EXPECT_FLOAT_EQ(1.75f, ADPCM::floatMultiplier(3, -4));
    {
        AudioDecoder dec;
        dec.open(format(1, 2, 3, 4));
        const std::uint8_t frame[] = {0x00, 0x00, 0x64,
                                      0x00, 0x80, 0x00}; // sample 0, step 100, codes 100 000
        std::vector<std::uint8_t> pcm(4);
        ASSERT_TRUE(dec.decode(sizeof frame, pcm.data(), frame));
        const auto s = mediaops::toSamples(pcm);
        EXPECT_EQ(-400, s[0]);
        // Code 0 adds nothing whatever the step is, so the previous sample repeats.
        EXPECT_EQ(-400, s[1]); // code 0 after the step grew to 175
    }
    // A format without a code count decodes as many codes as the PCM buffer holds.
    {
        AudioDecoder dec;
        // 1500 bytes hold 12000 bits, or 4000 codes of 3 bits, and 8000 PCM bytes hold 4000
        // samples, so payload and buffer run out together.
        dec.open(format(1, 0, 3, 8000));
        const auto frame = frameWithHeader({0, 0, 20, 0}, 1500, 3);
        std::vector<std::uint8_t> pcm(8000);
        ASSERT_TRUE(dec.decode(frame.size(), pcm.data(), frame.data()));
        EXPECT_EQ(4000u, dec.lastSampleCount());
    }
}

// Checks which payloads are accepted and how many samples are reported, not the sample values. A
// header with no codes is a success with 0 samples, while a bad code size, type or rate is a
// refusal.
TEST(AudioDecoder, FramingOfTheOtherTypes) {
    struct Case {
        const char* what;
        AudioCodecFormat fmt;
        std::size_t payload;
        bool ok;
        std::size_t samples;
    };
    // The counts follow from the payload: 65 - 64 = 1 byte gives 2 nibbles; 23 - 16 = 7 bytes hold
    // one whole 4-byte group, so 8 samples; one byte of 3-bit codes gives 2 with 2 bits over.
    // G.711 gives one sample per byte, up to the frame's 512.
    const std::vector<Case> cases = {
        {"IMA 64: header only", format(8, 0, 4, 2048), 64, true, 0},
        {"IMA 64: one code byte", format(8, 0, 4, 2048), 65, true, 2},
        {"IMA 64: short header", format(8, 0, 4, 2048), 63, false, 0},
        {"IMA 16: one group", format(7, 0, 0, 2048), 20, true, 8},
        {"IMA 16: partial group ignored", format(7, 0, 0, 2048), 23, true, 8},
        {"G.726-24: one byte", format(3, 0, 0, 1600), 1, true, 2},
        {"G.711: payload shorter than the frame", format(5, 512, 8, 1024), 100, true, 100},
        {"G.711: frame count", format(6, 512, 8, 1024), 800, true, 512},
        {"G.726 4 bits", format(4, 1600, 4, 3200, 16000), 800, true, 1600},
        {"G.726 bad code size", format(4, 1600, 7, 3200, 16000), 800, false, 0},
        {"own ADPCM bad code size", format(1, 800, 6, 1600), 400, false, 0},
        {"unknown type", format(2, 800, 3, 1600), 400, false, 0},
        {"no type", format(0, 800, 3, 1600), 400, false, 0},
        {"no rate", format(5, 800, 8, 1600, 0), 400, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto payload = mediaops::randomBytes(c.payload, 77);
        // A random byte above 88 here would make the decoder refuse the frame and fail the case
        // for an unrelated reason. Types without an IMA header simply decode it as data.
        if (c.payload > 62)
            payload[62] = 40; // a valid IMA step index for either header
        if (c.payload > 2)
            payload[2] = 40;
        AudioDecoder dec;
        dec.open(c.fmt);
        // The 16 extra bytes are a guard zone behind the PCM area the format allows.
        std::vector<std::uint8_t> pcm(c.fmt.pcmBytesPerFrame + 16, 0xEE);
        EXPECT_EQ(c.ok, dec.decode(payload.size(), pcm.data(), payload.data()));
        if (c.ok) {
            EXPECT_EQ(c.samples, dec.lastSampleCount());
        } else {
            // A refusal must leave the whole buffer untouched, not silenced.
            EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::uint8_t b) { return b == 0xEE; }));
        }
        // Nothing past the format's PCM bytes per frame is ever written.
        EXPECT_TRUE(std::all_of(pcm.end() - 16, pcm.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
}

// Step indexes 0 to 88 are valid. The refused values are tried first on the same buffer and
// decoder, because the accepted frame overwrites the fill that proves nothing was written; it also
// shows that a refusal does not block later frames.
TEST(AudioDecoder, ImaRefusesStepIndexAboveTableAndCutsLargeFrames) {
    for (int type : {7, 8}) {
        SCOPED_TRACE(type);
        // The index sits at byte 2 of the 16-byte header and at byte 62 of the 64-byte one.
        const std::size_t indexAt = type == 7 ? 2 : 62;
        auto payload = mediaops::randomBytes(8191, 9);
        AudioDecoder dec;
        dec.open(format(type, 0, 4, 2048));
        std::vector<std::uint8_t> pcm(2048 + 64, 0xEE);
        payload[indexAt] = 89;
        EXPECT_FALSE(dec.decode(payload.size(), pcm.data(), payload.data()));
        payload[indexAt] = 255;
        EXPECT_FALSE(dec.decode(payload.size(), pcm.data(), payload.data()));
        EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::uint8_t b) { return b == 0xEE; }));
        payload[indexAt] = 88;
        ASSERT_TRUE(dec.decode(payload.size(), pcm.data(), payload.data()));
        // The frame holds far more than the 1024 samples of the buffer: only those are written.
        EXPECT_GT(dec.lastSampleCount(), 1024u);
        EXPECT_TRUE(std::all_of(pcm.begin() + 2048, pcm.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
}

namespace Vorel {
// Gives the test a reference to the decoder's live state, so a change made through it affects the
// next decode. It dereferences state_, so call it only once the decoder has been opened.
struct V5G726TestAccess {
    static G726DecoderState& state(V5G726& d) { return *d.state_; }
};
} // namespace Vorel

// When the G.726 primitives report a failure, the frame keeps the samples as they left them, without the
// final shift to 16 bits (here: what the buffer held, as these primitives write nothing before failing).
TEST(AudioDecoder, FailedG726DecodeKeepsTheSamplesUnshifted) {
    V5G726 dec;
    // 32000 bit/s at 8000 samples/s is 4 bits per code, so the 8 payload bytes make 16 samples.
    ASSERT_TRUE(dec.open(8000, 32000, false, 16));
    std::vector<std::int16_t> out(16, 0);
    const std::uint8_t payload[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // This decode succeeds first, so the different outcome below comes from the altered state and
    // not from the payload.
    ASSERT_EQ(16u, dec.decode(payload, sizeof payload, out.data(), out.size()));
    // A state the primitives refuse.
    V5G726TestAccess::state(dec).bitsPerCode = 9;
    // The values are non-zero because a shift would leave zeros unchanged and go unnoticed; -77
    // adds a negative sample.
    std::vector<std::int16_t> kept(16, 1000);
    kept[3] = -77;
    const std::vector<std::int16_t> before = kept;
    // The full count is returned even though the primitives failed, so the return value does not
    // reveal the failure.
    EXPECT_EQ(16u, dec.decode(payload, sizeof payload, kept.data(), kept.size()));
    EXPECT_EQ(before, kept);
}
