// MPEG-4 part 2 adapter: ffmpeg-made streams decoded packet by packet against ffmpeg's own decode.
#include "media/codecs/DrVideoDecoderMPEG4.h"

#include <gtest/gtest.h>

#include "tests/fixtures/CodedStreams.h"

using namespace Vorel::codec;
using Vorel::yv12Size;
using namespace reeltest;

namespace {

const int W = 352, H = 288;

struct Picture {
    Bytes out;
    DecodeRequest req;
};

// A request for one packet into a buffer with a guard tail; the size is given unless told otherwise.
DecodeRequest request(const Bytes& packet, Bytes& out, int channel, int w = W, int h = H) {
    DecodeRequest r;
    r.data = packet.data();
    r.length = static_cast<int32_t>(packet.size());
    r.channel = static_cast<uint16_t>(channel);
    r.output = out.data();
    r.outputCapacity = out.size() - 64;
    r.width = static_cast<uint16_t>(w);
    r.height = static_cast<uint16_t>(h);
    r.progressive = 1;
    return r;
}

bool samePicture(const Bytes& out, const Bytes& ref) {
    return std::equal(ref.begin(), ref.end(), out.begin());
}

bool guardIntact(const Bytes& out) {
    return std::all_of(out.end() - 64, out.end(), [](uint8_t b) { return b == 0xEE; });
}

class Mpeg4Adapter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        auto made = makeCodedStreams(*dir_, {{StreamKind::Mpeg4, W, H, 12, "-c:v mpeg4 -g 6"},
                                             {StreamKind::Mpeg4, W, H, 12, "-c:v mpeg4 -flags +qpel -g 6"},
                                             {StreamKind::Mpeg4, 720, 576, 2, "-c:v mpeg4 -g 6"}});
        simple_ = new CodedStream(std::move(made[0]));
        advanced_ = new CodedStream(std::move(made[1]));
        large_ = new CodedStream(std::move(made[2]));
    }
    static void TearDownTestSuite() {
        delete simple_;
        delete advanced_;
        delete large_;
        delete dir_;
    }
    void SetUp() override {
        for (auto* s : {simple_, advanced_}) {
            ASSERT_EQ(s->packets.size(), 12u);
            ASSERT_EQ(s->reference.size(), 12u);
            ASSERT_TRUE(s->key[0] && s->key[6] && !s->key[1]);
        }
    }
    static TempDir* dir_;
    static CodedStream* simple_;
    static CodedStream* advanced_;
    static CodedStream* large_;
};
TempDir* Mpeg4Adapter::dir_;
CodedStream* Mpeg4Adapter::simple_;
CodedStream* Mpeg4Adapter::advanced_;
CodedStream* Mpeg4Adapter::large_;

// Two cameras on two channels, packets interleaved, sizes given and probed: each channel's pictures
// match its own stream's reference, each from the call that got its packet.
TEST_F(Mpeg4Adapter, InterleavedChannelsMatchFfmpegPictureForPicture) {
    for (const bool probe : {false, true}) {
        DrVideoDecoderMPEG4 dec(2);
        Bytes out(yv12Size(W, H) + 64);
        for (size_t i = 0; i < 12; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                const CodedStream& s = ch == 0 ? *simple_ : *advanced_;
                std::fill(out.begin(), out.end(), 0xEE);
                DecodeRequest r =
                    probe ? request(s.packets[i], out, ch, 0xFFFF, 0xFFFF) : request(s.packets[i], out, ch);
                dec.setFrameType(ch, s.key[i] ? 0 : 1);
                dec.setMpeg4Switch(ch, true);
                ASSERT_TRUE(dec.decode(r)) << "channel " << ch << " packet " << i << " probe " << probe;
                EXPECT_EQ(r.width, W);
                EXPECT_EQ(r.height, H);
                EXPECT_TRUE(samePicture(out, s.reference[i])) << "channel " << ch << " picture " << i;
                EXPECT_TRUE(guardIntact(out));
            }
        }
    }
}

// Without a size, the first key frame is probed and decoded at once (it used to be dropped), inter
// frames use the probed size, and a frame of type 4 is refused. A new object type on the channel
// restarts its decoder on that very key frame.
TEST_F(Mpeg4Adapter, ProbedSizeDecodesFirstKeyFrameAndSurvivesObjectTypeChange) {
    DrVideoDecoderMPEG4 dec(1);
    Bytes out(yv12Size(W, H) + 64, 0xEE);

    dec.setFrameType(0, 1);
    DecodeRequest r = request(simple_->packets[1], out, 0, 0xFFFF, 0xFFFF);
    EXPECT_FALSE(dec.decode(r)) << "no size is known before a key frame";

    dec.setFrameType(0, 0);
    r = request(simple_->packets[0], out, 0, 0xFFFF, 0xFFFF);
    ASSERT_TRUE(dec.decode(r));
    EXPECT_EQ(dec.probedWidth(0), W);
    EXPECT_EQ(dec.probedHeight(0), H);
    EXPECT_TRUE(samePicture(out, simple_->reference[0]));

    dec.setFrameType(0, 4);
    r = request(simple_->packets[1], out, 0, 0xFFFF, 0xFFFF);
    EXPECT_FALSE(dec.decode(r));

    dec.setFrameType(0, 1);
    r = request(simple_->packets[1], out, 0, 0xFFFF, 0xFFFF);
    ASSERT_TRUE(dec.decode(r));
    EXPECT_TRUE(samePicture(out, simple_->reference[1]));

    // Advanced Simple stream from its next key frame on the same channel.
    for (size_t i = 6; i < 8; ++i) {
        dec.setFrameType(0, advanced_->key[i] ? 0 : 1);
        r = request(advanced_->packets[i], out, 0, 0xFFFF, 0xFFFF);
        ASSERT_TRUE(dec.decode(r)) << i;
        EXPECT_TRUE(samePicture(out, advanced_->reference[i])) << i;
    }
}

// A probed or given size whose picture exceeds the caller's buffer is refused, and nothing is written
// past the buffer.
TEST_F(Mpeg4Adapter, PictureLargerThanTheBufferIsRefused) {
    ASSERT_EQ(large_->packets.size(), 2u);
    for (const bool probe : {true, false}) {
        DrVideoDecoderMPEG4 dec(1);
        Bytes out(yv12Size(W, H) + 64, 0xEE);
        dec.setFrameType(0, 0);
        DecodeRequest r = probe ? request(large_->packets[0], out, 0, 0xFFFF, 0xFFFF)
                                : request(large_->packets[0], out, 0, 720, 576);
        EXPECT_FALSE(dec.decode(r));
        EXPECT_TRUE(guardIntact(out));
        // The stream's own size wins over a smaller one given by the caller; it still must fit.
        r = request(large_->packets[0], out, 0, W, H);
        EXPECT_FALSE(dec.decode(r));
        EXPECT_TRUE(guardIntact(out));
    }
}

// The decoder starts only on a key frame; a change of the MPEG-4 switch restarts it, so the next inter
// frame is refused until a key frame arrives.
TEST_F(Mpeg4Adapter, StartsOnKeyFramesAndRestartsWhenTheSwitchChanges) {
    DrVideoDecoderMPEG4 dec(1);
    Bytes out(yv12Size(W, H) + 64);
    dec.setFrameType(0, 1);
    DecodeRequest r = request(simple_->packets[1], out, 0);
    EXPECT_FALSE(dec.decode(r));
    for (size_t i = 0; i < 3; ++i) {
        dec.setFrameType(0, simple_->key[i] ? 0 : 1);
        r = request(simple_->packets[i], out, 0);
        ASSERT_TRUE(dec.decode(r)) << i;
    }
    dec.setMpeg4Switch(0, true);
    dec.setFrameType(0, 1);
    r = request(simple_->packets[3], out, 0);
    EXPECT_FALSE(dec.decode(r));
    dec.setFrameType(0, 0);
    r = request(simple_->packets[6], out, 0);
    ASSERT_TRUE(dec.decode(r));
    EXPECT_TRUE(samePicture(out, simple_->reference[6]));
}

TEST_F(Mpeg4Adapter, RefusesBadRequests) {
    DrVideoDecoderMPEG4 dec(2);
    Bytes out(yv12Size(W, H) + 64);
    DecodeRequest r = request(simple_->packets[0], out, 2);
    EXPECT_FALSE(dec.decode(r)) << "channel out of range";
    r = request(simple_->packets[0], out, 0);
    r.length = -1;
    EXPECT_FALSE(dec.decode(r));
    r = request(simple_->packets[0], out, 0);
    r.output = nullptr;
    EXPECT_FALSE(dec.decode(r));
    r = request(simple_->packets[0], out, 0, 0, H);
    EXPECT_FALSE(dec.decode(r)) << "zero width";
    EXPECT_EQ(DrVideoDecoderMPEG4(0).channelCount(), 1);
    EXPECT_EQ(dec.singleThread(0), -1);
}

} // namespace
