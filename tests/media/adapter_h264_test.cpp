// H.264 adapter: ffmpeg/x264 streams decoded packet by packet against ffmpeg's own decode, the
// restart rules of the channel settings, and stacked fields.
#include "media/codecs/DrVideoDecoderH264.h"

#include <gtest/gtest.h>

#include "tests/fixtures/CodedStreams.h"

using namespace Vorel::codec;
using Vorel::yv12Size;
using namespace reeltest;

namespace {

const int W = 352, H = 288;

DecodeRequest request(const Bytes& packet, Bytes& out, int channel, int w = W, int h = H) {
    DecodeRequest r;
    r.data = packet.data();
    r.length = static_cast<int32_t>(packet.size());
    r.channel = static_cast<uint16_t>(channel);
    r.output = out.data();
    r.outputCapacity = out.size();
    r.width = static_cast<uint16_t>(w);
    r.height = static_cast<uint16_t>(h);
    r.progressive = 1;
    return r;
}

class H264Adapter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        stream_ = new CodedStream(makeCodedStream(*dir_, StreamKind::H264, W, H, 16,
                                                  "-c:v libx264 -profile:v baseline -bf 0 -g 8 "
                                                  "-x264-params aud=1:slices=4"));
    }
    static void TearDownTestSuite() {
        delete stream_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_EQ(stream_->packets.size(), 16u);
        ASSERT_EQ(stream_->reference.size(), 16u);
        ASSERT_TRUE(stream_->key[0] && stream_->key[8] && !stream_->key[1]);
    }
    static TempDir* dir_;
    static CodedStream* stream_;
};
TempDir* H264Adapter::dir_;
CodedStream* H264Adapter::stream_;

// The calls the playback pipeline makes before each picture, in single- and two-thread mode: every
// key and inter packet yields its own picture, identical to ffmpeg's.
TEST_F(H264Adapter, EveryPacketYieldsItsPictureMatchingFfmpeg) {
    for (const int threads : {1, 2}) {
        DrVideoDecoderH264 dec(2);
        dec.setSingleThread(-1, 1, true);
        Bytes out(yv12Size(W, H));
        for (size_t i = 0; i < stream_->packets.size(); ++i) {
            const int ch = 1;
            dec.setSpecialFrame(ch, false);
            dec.setFrameType(ch, stream_->key[i] ? 0 : 1);
            if (stream_->key[i]) {
                dec.setSingleThread(ch, threads == 1, false);
                dec.setThreadCount(ch, threads);
                dec.setStackedFields(ch, false);
            }
            DecodeRequest r = request(stream_->packets[i], out, ch);
            ASSERT_TRUE(dec.decode(r)) << "threads " << threads << " packet " << i;
            EXPECT_TRUE(std::equal(out.begin(), out.end(), stream_->reference[i].begin())) << "picture " << i;
            EXPECT_EQ(dec.decoderThreads(ch), threads);
            EXPECT_EQ(dec.singleThread(ch), threads == 1 ? 1 : 0);
        }
    }
}

// An inter frame cannot start a decoder: false, with -998 through the error pointer when one is given.
// A key frame then starts it; a frame of type 4 is never decoded; a new size needs a key frame again.
TEST_F(H264Adapter, InterFrameBeforeKeyFrameAndRestartRules) {
    DrVideoDecoderH264 dec(1);
    Bytes out(yv12Size(W, H));
    int32_t err = 0;
    dec.setFrameType(0, 1);
    DecodeRequest r = request(stream_->packets[1], out, 0);
    EXPECT_FALSE(dec.decode(r)) << "no error pointer";
    r.errorCode = &err;
    EXPECT_FALSE(dec.decode(r));
    EXPECT_EQ(err, -998);

    dec.setFrameType(0, 0);
    r = request(stream_->packets[0], out, 0);
    ASSERT_TRUE(dec.decode(r));
    dec.setFrameType(0, 4);
    r = request(stream_->packets[1], out, 0);
    EXPECT_FALSE(dec.decode(r));
    dec.setFrameType(0, 1);
    r = request(stream_->packets[1], out, 0);
    ASSERT_TRUE(dec.decode(r));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), stream_->reference[1].begin()));

    // Same channel, another size from the caller: restarted, so the inter frame is refused.
    err = 0;
    r = request(stream_->packets[2], out, 0, 176, 144);
    r.errorCode = &err;
    EXPECT_FALSE(dec.decode(r));
    EXPECT_EQ(err, -998);

    // A picture that cannot fit the buffer is refused before anything is decoded.
    Bytes small(yv12Size(W, H) - 1);
    dec.setFrameType(0, 0);
    r = request(stream_->packets[8], small, 0);
    EXPECT_FALSE(dec.decode(r));
}

TEST_F(H264Adapter, SettingsMarkTheChannelForRestart) {
    DrVideoDecoderH264 dec(3);
    Bytes out(yv12Size(W, H));
    auto start = [&](int ch) {
        dec.setFrameType(ch, 0);
        DecodeRequest r = request(stream_->packets[0], out, ch);
        return dec.decode(r);
    };
    for (int ch = 0; ch < 3; ++ch)
        ASSERT_TRUE(start(ch));
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_FALSE(dec.reinitialisePending(ch));

    dec.setThreadCount(0, -5);
    EXPECT_EQ(dec.threadCount(0), 0);
    EXPECT_FALSE(dec.reinitialisePending(0)) << "0 was already stored";
    dec.setThreadCount(0, 2);
    EXPECT_TRUE(dec.reinitialisePending(0));
    dec.setSingleThread(1, 0, false);
    EXPECT_FALSE(dec.reinitialisePending(1)) << "started with setting 0";
    dec.setSingleThread(1, 0, true);
    EXPECT_TRUE(dec.reinitialisePending(1));
    dec.setDecoderOption(2, true);
    EXPECT_FALSE(dec.reinitialisePending(2));
    dec.setDecoderOption(2, false);
    EXPECT_TRUE(dec.reinitialisePending(2));

    for (int ch = 0; ch < 3; ++ch)
        ASSERT_TRUE(start(ch));
    EXPECT_EQ(dec.decoderThreads(0), 2);
    dec.resetChannel(7); // outside the range and not -1: nothing
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_FALSE(dec.reinitialisePending(ch));
    dec.resetChannel(-1);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_TRUE(dec.reinitialisePending(ch));
        EXPECT_EQ(dec.threadCount(ch), 0);
    }
    dec.setThreadCount(-1, 1);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(dec.threadCount(ch), 1);
    EXPECT_EQ(dec.singleThread(9), -1);
}

// Fields coded one above the other (made with ffmpeg's il filter) come out interleaved: compared with
// ffmpeg's decode re-interleaved by the same filter. The picture passes through studio-range RGB, so
// the source is kept grey and within studio range.
TEST_F(H264Adapter, StackedFieldsAreInterleaved) {
    const int w = 352, h = 288;
    const std::string grey = "lutyuv=y='clip(val,16,235)':u=128:v=128";
    const std::string file = dir_->file("stacked.h264");
    ASSERT_TRUE(encodeTestStream(file, w, h, 3,
                                 "-c:v libx264 -profile:v baseline -bf 0 -g 8 -x264-params aud=1 -f h264",
                                 grey + ",il=l=d:c=d"));
    const auto packets = splitAnnexB(readBytes(file));
    ASSERT_EQ(packets.size(), 3u);
    ASSERT_TRUE(runQuiet("ffmpeg -nostdin -y -loglevel error -threads 1 -f h264 -i '" + file +
                         "' -vf il=l=i:c=i -f rawvideo -pix_fmt yuv420p '" + dir_->file("woven.yuv") + "'"));
    const Bytes woven = readBytes(dir_->file("woven.yuv"));
    const size_t n = yv12Size(w, h);
    ASSERT_EQ(woven.size(), 3 * n);

    DrVideoDecoderH264 dec(1);
    Bytes out(n);
    for (size_t i = 0; i < packets.size(); ++i) {
        dec.setFrameType(0, isKeyH264(packets[i]) ? 0 : 1);
        dec.setStackedFields(0, true);
        DecodeRequest r = request(packets[i], out, 0, w, h);
        ASSERT_TRUE(dec.decode(r)) << i;
        int worst = 0;
        for (size_t k = 0; k < static_cast<size_t>(w) * h; ++k)
            worst = std::max(worst, std::abs(out[k] - woven[i * n + k]));
        EXPECT_LE(worst, 2) << "picture " << i;
        for (size_t k = static_cast<size_t>(w) * h; k < n; ++k)
            ASSERT_NEAR(out[k], 128, 1) << "picture " << i;
    }
}

// Odd heights: the last row comes from the first field, and nothing is written past the picture.
TEST(H264Weave, OddAndEvenHeightsInterleaveTheHalves) {
    for (const int h : {7, 8, 9}) {
        const int w = 8;
        const size_t n = yv12Size(w, h);
        Bytes pic(n + 16, 0xEE);
        for (int y = 0; y < h; ++y)
            std::fill_n(pic.begin() + y * w, w, static_cast<uint8_t>(40 + 20 * y));
        std::fill(pic.begin() + w * h, pic.begin() + n, 128);
        DrVideoDecoderH264 dec(1);
        dec.weaveStackedFields(pic.data(), w, h);
        for (int y = 0; y < h; ++y) {
            const int from = y % 2 ? h / 2 + y / 2 : y / 2;
            EXPECT_NEAR(pic[y * w + 3], 40 + 20 * from, 1) << "height " << h << " row " << y;
        }
        for (size_t k = n; k < pic.size(); ++k)
            ASSERT_EQ(pic[k], 0xEE) << "height " << h;
    }
}

} // namespace
