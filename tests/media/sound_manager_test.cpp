// The sound manager: the format table by code, the descriptor of code 66 and its checks, when the output
// must be reopened, payload framing and size limits, and decoding while the format changes.
#include "media/audio/SoundManager.h"
#include "storage/records/Frame.h"

#include "MediaOpsTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Vorel::common;

namespace {

// Frame data with a recorder header of 24 bytes and an extra area that holds the descriptor.
std::vector<std::uint8_t> frameData(std::uint16_t version, const char* tag, const AudioDescriptor* d,
                                    std::size_t payload, std::uint16_t extra = 16) {
    std::vector<std::uint8_t> f(24 + extra, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        f[at] = static_cast<std::uint8_t>(v);
        f[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(0, 0x1D15);
    put16(2, 0xFFFF);
    put16(4, 24);
    put16(6, version);
    if (tag)
        std::copy(tag, tag + 4, f.begin() + 8);
    put16(12, extra);
    if (d && extra >= AudioDescriptor::kSize) {
        put16(24, static_cast<std::uint16_t>(d->codecType));
        put16(26, d->samplesPerSec);
        put16(28, d->channels);
        put16(30, d->samplesPerFrame);
        put16(32, static_cast<std::uint16_t>(d->codedBitRate));
        put16(34, static_cast<std::uint16_t>(d->codedBitRate >> 16));
        put16(36, d->bitsPerSample);
        f[38] = d->flag;
    }
    auto body = mediaops::randomBytes(payload, static_cast<std::uint32_t>(payload));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

AudioDescriptor descriptor(std::int16_t type, std::uint16_t rate, std::uint16_t spf, std::uint32_t bitRate,
                           std::uint8_t flag = 0) {
    AudioDescriptor d;
    d.codecType = type;
    d.samplesPerSec = rate;
    d.channels = 1;
    d.samplesPerFrame = spf;
    d.codedBitRate = bitRate;
    d.bitsPerSample = 16;
    d.flag = flag;
    return d;
}

const std::vector<std::uint8_t> kNoData;

} // namespace

TEST(SoundManager, FormatTableByCode) {
    struct Row {
        int code;
        std::uint32_t rate, samples, pcm, output, bits;
        int type;
        std::uint8_t codeOrder;
        std::uint32_t fps;
        int blocks;
    };
    const Row rows[] = {
        {65, 16000, 1600, 3200, 3200, 3, 1, 0, 10, 8}, {67, 8000, 800, 1600, 1600, 3, 1, 0, 10, 8},
        {68, 8000, 800, 1600, 1600, 3, 1, 0, 10, 8},   {69, 8000, 0, 1600, 1536, 0, 3, 0, 10, 8},
        {70, 8000, 2048, 2048, 2048, 4, 8, 0, 7, 5},   {71, 16000, 1440, 2880, 2880, 3, 1, 0, 11, 8},
        {72, 8000, 800, 1600, 1600, 4, 1, 0, 10, 8},   {73, 16000, 1600, 3200, 3200, 4, 4, 1, 10, 8},
        {74, 8000, 512, 1024, 1024, 2, 5, 0, 15, 7},   {75, 16000, 0, 2048, 2048, 0, 7, 0, 15, 7},
        {76, 16000, 0, 2048, 2048, 0, 7, 0, 15, 7},    {77, 16000, 1600, 3200, 3200, 4, 4, 1, 10, 8},
        {78, 8000, 8000, 16000, 16000, 3, 9, 0, 1, 1}, {79, 16000, 0, 32000, 32000, 0, 7, 0, 1, 1},
        {80, 16000, 0, 4096, 4096, 0, 7, 0, 7, 5},     {81, 8000, 0, 8000, 8000, 3, 1, 0, 2, 1},
        {82, 8000, 8000, 16000, 16000, 3, 1, 0, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        SoundManager m;
        ASSERT_TRUE(m.setFormat(r.code, nullptr, 0));
        EXPECT_TRUE(m.isReady());
        EXPECT_EQ(r.code, m.formatCode());
        const AudioFormat f = m.audioFormat();
        EXPECT_EQ(WaveFormat::kPcm, f.wave.formatTag);
        EXPECT_EQ(1, f.wave.channels);
        EXPECT_EQ(r.rate, f.wave.samplesPerSec);
        EXPECT_EQ(16, f.wave.bitsPerSample);
        EXPECT_EQ(2, f.wave.blockAlign);
        EXPECT_EQ(2 * r.rate, f.wave.avgBytesPerSec);
        EXPECT_EQ(0, f.wave.extraSize);
        EXPECT_EQ(r.type, f.codecType);
        EXPECT_EQ(r.samples, f.samplesPerFrame);
        EXPECT_EQ(r.pcm, f.pcmBytesPerFrame);
        EXPECT_EQ(r.output, f.outputBytesPerFrame);
        EXPECT_EQ(r.bits, f.bitsPerCode);
        EXPECT_EQ(r.codeOrder, f.codeOrder);
        EXPECT_EQ(1, f.byteOrder);
        EXPECT_EQ(r.fps, f.framesPerSecond);
        EXPECT_FLOAT_EQ(1000.0f / (2 * r.rate), f.msPerByte);
        EXPECT_EQ(r.blocks, m.preferredBlockCount());
        EXPECT_EQ(r.pcm, m.pcm().size());
        EXPECT_EQ(2 * r.rate, m.oneSecondBytes());
        EXPECT_EQ(f.wave, m.waveFormat());
    }
    // Codes without a format: the platform's 64 (also the starting code), the descriptor code without a
    // descriptor, and codes outside the table.
    for (int code : {64, 66, 63, 83, 0, -1, 1000}) {
        SoundManager m;
        EXPECT_FALSE(m.setFormat(code, nullptr, 0)) << code;
        EXPECT_FALSE(m.isReady()) << code;
    }
}

TEST(SoundManager, BlockCountsByFramesPerSecond) {
    const std::pair<std::uint32_t, int> cases[] = {{0, 1},  {1, 1},   {2, 1},  {5, 4},  {6, 4},  {10, 8},
                                                   {11, 8}, {14, 11}, {15, 7}, {16, 8}, {50, 25}};
    for (auto [fps, blocks] : cases)
        EXPECT_EQ(blocks, SoundManager::blockCountFor(fps)) << fps;
}

TEST(SoundManager, SameCodeKeepsTheFormatNewCodeRebuildsIt) {
    SoundManager m;
    EXPECT_EQ(64, m.formatCode());
    EXPECT_FALSE(m.setFormat(64, nullptr, 0));
    EXPECT_TRUE(m.setFormat(67, nullptr, 0));
    EXPECT_FALSE(m.setFormat(67, nullptr, 0));
    EXPECT_TRUE(m.isReady());
    EXPECT_TRUE(m.setFormat(69, nullptr, 0));
    EXPECT_EQ(1536u, m.outputBytesPerFrame());
    EXPECT_EQ(1600u, m.pcm().size());
    // A code without a format leaves the manager closed, and decoding then does nothing.
    EXPECT_FALSE(m.setFormat(64, nullptr, 0));
    EXPECT_FALSE(m.isReady());
    const auto payload = mediaops::randomBytes(300, 1);
    EXPECT_FALSE(m.decode(payload.data(), payload.size()));
    EXPECT_TRUE(m.pcm().empty());
    m.close();
    EXPECT_FALSE(m.isReady());
}

TEST(SoundManager, DescriptorFormats) {
    // Version 0x200 and the YAUD tag carry a descriptor; other headers do not.
    const auto g711 = descriptor(5, 8000, 400, 64000);
    {
        SoundManager m;
        const auto f = frameData(0x200, nullptr, &g711, 400);
        ASSERT_TRUE(m.setFormat(66, f.data(), f.size()));
        const AudioFormat a = m.audioFormat();
        EXPECT_EQ(5, a.codecType);
        EXPECT_EQ(800u, a.pcmBytesPerFrame);
        EXPECT_EQ(800u, a.outputBytesPerFrame);
        EXPECT_EQ(400u, a.samplesPerFrame);
        EXPECT_EQ(8u, a.bitsPerCode);
        EXPECT_EQ(20u, a.framesPerSecond);
        EXPECT_EQ(10, m.preferredBlockCount());
        // The same descriptor again changes nothing.
        EXPECT_FALSE(m.setFormat(66, f.data(), f.size()));
        EXPECT_TRUE(m.isReady());
        const auto other = frameData(0x100, "MPG4", &g711, 400);
        EXPECT_FALSE(SoundManager().setFormat(66, other.data(), other.size()));
    }
    struct Order {
        std::int16_t type;
        std::uint8_t flag;
        std::uint8_t codeOrder, byteOrder;
    };
    for (const Order o :
         {Order{4, 1, 1, 1}, Order{4, 0, 0, 1}, Order{4, 2, 0, 1}, Order{7, 0, 0, 1}, Order{7, 1, 0, 0}}) {
        SoundManager m;
        const auto d = descriptor(o.type, 16000, 1024, o.type == 4 ? 64000 : 0, o.flag);
        const auto f = frameData(0x100, "YAUD", &d, 100);
        ASSERT_TRUE(m.setFormat(66, f.data(), f.size())) << o.type << "/" << int(o.flag);
        EXPECT_EQ(o.codeOrder, m.audioFormat().codeOrder);
        EXPECT_EQ(o.byteOrder, m.audioFormat().byteOrder);
    }
}

TEST(SoundManager, UnusableDescriptorsAreRefused) {
    struct Case {
        const char* what;
        AudioDescriptor d;
    };
    auto with = [](AudioDescriptor d, auto change) {
        change(d);
        return d;
    };
    const AudioDescriptor good = descriptor(1, 8000, 800, 24000);
    const Case cases[] = {
        {"rate 0", with(good, [](AudioDescriptor& d) { d.samplesPerSec = 0; })},
        {"no channels", with(good, [](AudioDescriptor& d) { d.channels = 0; })},
        {"too many channels", with(good, [](AudioDescriptor& d) { d.channels = 40000; })},
        {"0-bit PCM", with(good, [](AudioDescriptor& d) { d.bitsPerSample = 0; })},
        {"7-bit PCM", with(good, [](AudioDescriptor& d) { d.bitsPerSample = 7; })},
        {"40-bit PCM", with(good, [](AudioDescriptor& d) { d.bitsPerSample = 40; })},
        {"above 16 MiB a second", with(good,
                                       [](AudioDescriptor& d) {
                                           d.bitsPerSample = 32;
                                           d.channels = 255;
                                           d.samplesPerSec = 65535;
                                       })},
        {"no samples", with(good, [](AudioDescriptor& d) { d.samplesPerFrame = 0; })},
        {"6 bits per code", with(good, [](AudioDescriptor& d) { d.codedBitRate = 48000; })},
        {"1 bit per code, G.726", with(good,
                                       [](AudioDescriptor& d) {
                                           d.codecType = 4;
                                           d.codedBitRate = 8000;
                                       })},
        {"codec type 2", with(good, [](AudioDescriptor& d) { d.codecType = 2; })},
        {"codec type 10", with(good, [](AudioDescriptor& d) { d.codecType = 10; })},
        {"codec type -1", with(good, [](AudioDescriptor& d) { d.codecType = -1; })},
    };
    for (const Case& c : cases) {
        SoundManager m;
        const auto f = frameData(0x200, nullptr, &c.d, 100);
        EXPECT_FALSE(m.setFormat(66, f.data(), f.size())) << c.what;
        EXPECT_FALSE(m.isReady()) << c.what;
        EXPECT_FALSE(m.decode(f.data(), f.size())) << c.what;
    }
    // A descriptor cut short by the frame's end, and one outside the data, are no descriptor.
    const auto cut = frameData(0x200, nullptr, &good, 0, 8);
    EXPECT_FALSE(SoundManager().setFormat(66, cut.data(), cut.size()));
    auto beyond = frameData(0x200, nullptr, &good, 0);
    beyond[4] = 0xF0; // header length past the data
    EXPECT_FALSE(SoundManager().setFormat(66, beyond.data(), beyond.size()));
}

// Descriptors of other PCM widths and of more than 8 channels give the format they describe: the wave
// format, frame and one-second sizes follow from their bits per sample and channels.
TEST(SoundManager, DescriptorsOfOtherPcmWidthsAndChannelCountsGiveTheirFormat) {
    struct Case {
        std::int16_t type;
        std::uint16_t rate, channels, spf, bits;
        std::uint32_t bitRate;
        std::uint16_t blockAlign;
        std::uint32_t bytesPerSecond, pcmBytes, fps;
    };
    const Case cases[] = {
        {5, 8000, 1, 800, 8, 64000, 1, 8000, 800, 10},          // 8-bit mono
        {1, 16000, 12, 1600, 16, 48000, 24, 384000, 3200, 120}, // 12 channels
        {7, 8000, 2, 1024, 24, 0, 6, 48000, 3072, 15},          // 24-bit stereo
        {6, 8000, 64, 256, 32, 64000, 256, 2048000, 1024, 2000},
    };
    for (const Case& c : cases) {
        AudioDescriptor d = descriptor(c.type, c.rate, c.spf, c.bitRate);
        d.channels = c.channels;
        d.bitsPerSample = c.bits;
        const auto f = frameData(0x200, nullptr, &d, 200);
        SoundManager m;
        const std::string what =
            std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels";
        ASSERT_TRUE(m.setFormat(66, f.data(), f.size())) << what;
        EXPECT_TRUE(m.isReady()) << what;
        const WaveFormat w = m.waveFormat();
        EXPECT_EQ(c.channels, w.channels) << what;
        EXPECT_EQ(c.bits, w.bitsPerSample) << what;
        EXPECT_EQ(c.blockAlign, w.blockAlign) << what;
        EXPECT_EQ(c.bytesPerSecond, w.avgBytesPerSec) << what;
        EXPECT_EQ(c.pcmBytes, m.audioFormat().pcmBytesPerFrame) << what;
        EXPECT_EQ(c.pcmBytes, m.outputBytesPerFrame()) << what;
        EXPECT_EQ(c.fps, m.audioFormat().framesPerSecond) << what;
        EXPECT_EQ(c.pcmBytes, m.pcm().size()) << what;
        EXPECT_EQ(c.bytesPerSecond, m.oneSecondBytes()) << what;
        // Decoding stays within the frame's PCM bytes.
        std::vector<std::uint8_t> pcm;
        auto frame = f;
        frame[24 + 16 + 2] = 20; // an IMA step index in range, for the IMA case
        ASSERT_TRUE(m.decodeInto(frame.data(), frame.size(), pcm)) << what;
        EXPECT_EQ(c.pcmBytes, pcm.size()) << what;
    }
}

// IMA with the 16-byte header: the descriptor's flag 0 means each 4-byte group of codes is stored reversed,
// flag 1 in order. python3 stores one code sequence both ways and decodes it on its own.
TEST(SoundManager, ImaGroupOrderFollowsTheDescriptorFlag) {
    const auto dir = mediaops::scratchDir("ima-order");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(0, mediaops::run(mediaops::pythonScript("ima_group_order.py") + " " + mediaops::quoted(dir)));
    const auto expected = mediaops::readFile(dir / "expected.raw");
    ASSERT_EQ(1024u, expected.size());
    struct Case {
        std::uint8_t flag;
        const char* file;
        std::uint8_t byteOrder;
    };
    for (const Case& c : {Case{0, "reversed.bin", 1}, Case{1, "inorder.bin", 0}}) {
        const auto d = descriptor(7, 8000, 512, 0, c.flag);
        auto frame = frameData(0x200, nullptr, &d, 0);
        const auto payload = mediaops::readFile(dir / c.file);
        ASSERT_EQ(16u + 256u, payload.size());
        frame.insert(frame.end(), payload.begin(), payload.end());
        SoundManager m;
        ASSERT_TRUE(m.setFormat(66, frame.data(), frame.size())) << c.file;
        EXPECT_EQ(c.byteOrder, m.audioFormat().byteOrder) << c.file;
        std::vector<std::uint8_t> pcm;
        ASSERT_TRUE(m.decodeInto(frame.data(), frame.size(), pcm)) << c.file;
        EXPECT_EQ(expected, pcm) << c.file;
    }
    std::filesystem::remove_all(dir);
}

TEST(SoundManager, CodingChangeReopensTheDecoderButNotTheOutput) {
    SoundManager m;
    const auto adpcm = descriptor(1, 8000, 800, 24000);
    const auto muLaw = descriptor(5, 8000, 800, 64000);
    const auto f1 = frameData(0x200, nullptr, &adpcm, 300);
    const auto f2 = frameData(0x200, nullptr, &muLaw, 800);
    ASSERT_TRUE(m.setFormat(66, f1.data(), f1.size()));
    // Only the codec type and bit rate differ: the output keeps playing, decoding goes on with the new type.
    EXPECT_FALSE(m.setFormat(66, f2.data(), f2.size()));
    EXPECT_TRUE(m.isReady());
    EXPECT_EQ(5, m.audioFormat().codecType);
    EXPECT_TRUE(m.decode(f2.data(), f2.size()));
    // The frame size differs too: a new output format.
    const auto muLawLonger = descriptor(5, 8000, 1600, 64000);
    const auto f3 = frameData(0x200, nullptr, &muLawLonger, 800);
    EXPECT_TRUE(m.setFormat(66, f3.data(), f3.size()));
    EXPECT_EQ(3200u, m.pcm().size());
}

TEST(SoundManager, RestartDecodesTheNextFrameAsTheFirstOfARecording) {
    // G.726 and the own ADPCM carry their state from frame to frame; after restart a frame decodes as it
    // did first, whatever was decoded in between. Format and buffers stay.
    for (const auto& d : {descriptor(4, 8000, 800, 32000), descriptor(1, 8000, 800, 24000)}) {
        SCOPED_TRACE("codec type " + std::to_string(d.codecType));
        SoundManager m;
        const auto first = frameData(0x200, nullptr, &d, 400);
        const auto other = frameData(0x200, nullptr, &d, 399);
        ASSERT_TRUE(m.setFormat(66, first.data(), first.size()));
        ASSERT_TRUE(m.decode(first.data(), first.size()));
        const auto fresh = m.pcm();
        ASSERT_TRUE(m.decode(other.data(), other.size()));
        ASSERT_TRUE(m.decode(first.data(), first.size()));
        if (d.codecType == 4) {
            EXPECT_NE(fresh, m.pcm()) << "the state carries over";
        }
        m.restart();
        EXPECT_TRUE(m.isReady());
        ASSERT_TRUE(m.decode(first.data(), first.size()));
        EXPECT_EQ(fresh, m.pcm());
    }
    SoundManager closed;
    closed.restart();
    EXPECT_FALSE(closed.isReady());
}

TEST(SoundManager, PayloadFramingAndLimits) {
    SoundManager m;
    ASSERT_TRUE(m.setFormat(74, nullptr, 0)); // mu-law, 512 samples per frame
    // Without a recorder header all of the data is payload.
    std::vector<std::uint8_t> raw(512, 0xFF); // mu-law code 0xFF is 0
    raw[0] = 0x00;                            // the most negative code
    std::vector<std::uint8_t> pcm;
    ASSERT_TRUE(m.decodeInto(raw.data(), raw.size(), pcm));
    EXPECT_EQ(-32124, mediaops::toSamples(pcm)[0]);
    EXPECT_EQ(0, mediaops::toSamples(pcm)[1]);
    // With a header the payload starts after header length + extra length.
    auto framed = frameData(0x100, "CIVO", nullptr, 0, 20);
    framed.insert(framed.end(), raw.begin(), raw.end());
    framed[24 + 20] = 0x80; // the most positive code, first payload byte
    ASSERT_TRUE(m.decodeInto(framed.data(), framed.size(), pcm));
    EXPECT_EQ(32124, mediaops::toSamples(pcm)[0]);
    // 8191 payload bytes are decoded, 8192 are not, and a refused payload leaves the buffer as it was.
    std::vector<std::uint8_t> big(8191, 0x80);
    ASSERT_TRUE(m.decode(big.data(), big.size()));
    big.assign(8192, 0x00);
    const auto before = m.pcm();
    std::vector<std::uint8_t> untouched = {1, 2, 3};
    EXPECT_FALSE(m.decodeInto(big.data(), big.size(), untouched));
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), untouched);
    EXPECT_EQ(before, m.pcm());
    // A damaged header (payload offset past the data) is not decoded.
    auto damaged = frameData(0x100, "CIVO", nullptr, 10, 20);
    damaged[12] = 0xFF;
    EXPECT_FALSE(m.decode(damaged.data(), damaged.size()));
    EXPECT_FALSE(m.decode(nullptr, 0));
}

TEST(SoundManager, LargeImaFrameStaysWithinTheBuffer) {
    SoundManager m;
    ASSERT_TRUE(m.setFormat(75, nullptr, 0)); // IMA, 2048 PCM bytes per frame
    auto payload = mediaops::randomBytes(8000, 4);
    payload[2] = 30;
    std::vector<std::uint8_t> pcm;
    ASSERT_TRUE(m.decodeInto(payload.data(), payload.size(), pcm));
    EXPECT_EQ(2048u, pcm.size());
}

TEST(SoundManager, DecodingWhileTheFormatChangesIsSafe) {
    SoundManager m;
    ASSERT_TRUE(m.setFormat(67, nullptr, 0));
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        const auto payload = mediaops::randomBytes(4000, 8);
        std::vector<std::uint8_t> pcm;
        while (!stop.load())
            m.decodeInto(payload.data(), payload.size(), pcm);
    });
    const int codes[] = {64, 79, 67, 74, 83, 81, 75, 69};
    for (int i = 0; i < 400; ++i)
        m.setFormat(codes[i % 8], nullptr, 0);
    stop = true;
    feeder.join();
    EXPECT_EQ(69, m.formatCode());
}

TEST(SoundManager, TakesFramesFromTheRecordStreams) {
    const auto d = descriptor(6, 8000, 256, 64000);
    auto data = frameData(0x200, nullptr, &d, 256);
    data[24 + 16] = 0xD5; // A-law code 0xD5 is +8
    Vorel::Frame frame;
    frame.type = Vorel::FrameType::AUDIO;
    frame.data = data.data();
    frame.size = static_cast<std::uint32_t>(data.size());
    SoundManager m;
    ASSERT_TRUE(m.setFormat(66, frame));
    std::vector<std::uint8_t> pcm;
    ASSERT_TRUE(m.decodeInto(frame, pcm));
    EXPECT_EQ(8, mediaops::toSamples(pcm)[0]);
    frame.data = nullptr; // a frame whose data was not read
    EXPECT_FALSE(m.decode(frame));
}
