// The decoders' shared picture pool: several cameras decoding side by side hold their reference pictures and
// little more, and every picture still equals the ffmpeg tool's decode.
#include "platform/AvPicturePool.h"
#include "platform/AvVideoDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/fixtures/CodedStreams.h"

extern "C" {
#include <libavutil/buffer.h>
}

using Vorel::yv12Size;
using Vorel::codec::AvPicturePool;
using Vorel::codec::AvVideoDecoder;
using Vorel::codec::PlanarPicture;
using namespace reeltest;

namespace {

constexpr int kW = 352, kH = 288, kFrames = 12;

// H.264 with one reference picture (refs 1), as the recorders' and the sample clips' streams have, MPEG-4
// and Motion JPEG: the three decoders that take the pool's buffers.
const std::vector<CodedStream>& streams() {
    static TempDir dir;
    static const std::vector<CodedStream> made =
        makeCodedStreams(dir, {{StreamKind::H264, kW, kH, kFrames,
                                "-c:v libx264 -profile:v baseline -bf 0 -refs 1 -g 6 -x264-params aud=1"},
                               {StreamKind::Mpeg4, kW, kH, kFrames, "-c:v mpeg4 -bf 0 -g 6"},
                               {StreamKind::Jpeg, kW, kH, kFrames, "-c:v mjpeg -pix_fmt yuvj420p"}});
    return made;
}

struct Case {
    const char* name;
    AvVideoDecoder::Codec codec;
    int stream;
    // Pictures a decoder holds between packets: H.264 its reference and the picture before it (released
    // as the next packet starts), MPEG-4 the last and the current picture, Motion JPEG its last.
    int held;
};

class PicturePoolTest : public ::testing::TestWithParam<Case> {};

// Eight cameras decode the same stream packet by packet in turn. MPEG-4's and Motion JPEG's own pools keep
// one picture a camera beyond what the decoder holds (the one it decodes into, idle between packets;
// H.264 lets its stale picture go as the next packet starts, so its own pool has none idle); shared, no
// more are in use than the decoders hold, and one more is made at most. The pictures are right although
// each buffer passes from camera to camera.
TEST_P(PicturePoolTest, CamerasSideBySideShareTheirIdlePictures) {
    const Case c = GetParam();
    const CodedStream& s = streams()[static_cast<size_t>(c.stream)];
    ASSERT_EQ(s.packets.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(s.reference.size(), s.packets.size());
    AvPicturePool& pool = AvPicturePool::shared();
    const AvPicturePool::Counts before = pool.counts();

    constexpr int kCameras = 8;
    std::vector<std::unique_ptr<AvVideoDecoder>> decoders;
    for (int k = 0; k < kCameras; ++k) {
        decoders.push_back(std::make_unique<AvVideoDecoder>(c.codec));
        ASSERT_EQ(decoders.back()->initialise(kW, kH, 1), AvVideoDecoder::kOk);
    }
    const size_t n = yv12Size(kW, kH);
    Bytes out(n);
    size_t mostInUse = 0;
    for (size_t i = 0; i < s.packets.size(); ++i) {
        for (int k = 0; k < kCameras; ++k) {
            PlanarPicture pic{out.data(), n, 0, 0};
            ASSERT_EQ(decoders[static_cast<size_t>(k)]->decode(s.packets[i].data(), s.packets[i].size(), pic),
                      AvVideoDecoder::kOk)
                << "camera " << k << " packet " << i;
            ASSERT_TRUE(std::equal(s.reference[i].begin(), s.reference[i].end(), out.begin()))
                << "camera " << k << " picture " << i;
            mostInUse = std::max(mostInUse, pool.counts().inUse - before.inUse);
        }
    }
    const AvPicturePool::Counts during = pool.counts();
    // Made anew: at most the cameras' references, one picture being decoded, and whatever was idle before.
    EXPECT_LE(during.made - before.made, static_cast<size_t>(c.held * kCameras + 1));
    EXPECT_LE(mostInUse, static_cast<size_t>(c.held * kCameras));

    decoders.clear();
    const AvPicturePool::Counts after = pool.counts();
    EXPECT_EQ(after.inUse, before.inUse) << "a closed decoder kept pictures";
    EXPECT_LE(after.idle, AvPicturePool::kKeepIdle) << "idle pictures are bounded";
}

INSTANTIATE_TEST_SUITE_P(Codecs, PicturePoolTest,
                         ::testing::Values(Case{"h264", AvVideoDecoder::Codec::H264, 0, 2},
                                           Case{"mpeg4", AvVideoDecoder::Codec::Mpeg4, 1, 2},
                                           Case{"mjpeg", AvVideoDecoder::Codec::Mjpeg, 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Decode workers take and release pictures at once: four threads, two cameras each, every picture right and
// nothing left in use at the end.
TEST(AvPicturePool, ThreadsDecodingAtOnceShareThePool) {
    const CodedStream& s = streams()[0];
    ASSERT_EQ(s.reference.size(), s.packets.size());
    const AvPicturePool::Counts before = AvPicturePool::shared().counts();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            AvVideoDecoder a(AvVideoDecoder::Codec::H264), b(AvVideoDecoder::Codec::H264);
            if (a.initialise(kW, kH, 1) != AvVideoDecoder::kOk ||
                b.initialise(kW, kH, 1) != AvVideoDecoder::kOk) {
                ++wrong;
                return;
            }
            const size_t n = yv12Size(kW, kH);
            Bytes out(n);
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < s.packets.size(); ++i)
                    for (AvVideoDecoder* d : {&a, &b}) {
                        PlanarPicture pic{out.data(), n};
                        if (d->decode(s.packets[i].data(), s.packets[i].size(), pic) != AvVideoDecoder::kOk ||
                            !std::equal(s.reference[i].begin(), s.reference[i].end(), out.begin()))
                            ++wrong;
                    }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(AvPicturePool::shared().counts().inUse, before.inUse);
}

// A buffer lives on after it is released by its holder only as an idle one: the oldest idle buffers go
// once more than kKeepIdle wait, whatever their size, and a buffer taken again is one that was idle.
TEST(AvPicturePool, IdleBuffersAreReusedAndBounded) {
    AvPicturePool& pool = AvPicturePool::shared();
    std::vector<AVBufferRef*> held;
    for (std::size_t k = 0; k < 3 * AvPicturePool::kKeepIdle; ++k) {
        held.push_back(pool.take(4096 + 64 * (k % 3)));
        ASSERT_NE(held.back(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(held.back()->data) % 32, 0u) << "planes start aligned";
    }
    for (AVBufferRef*& b : held)
        av_buffer_unref(&b);
    EXPECT_EQ(pool.counts().idle, AvPicturePool::kKeepIdle);

    const AvPicturePool::Counts before = pool.counts();
    AVBufferRef* again = pool.take(4096 + 64 * 2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(pool.counts().made, before.made) << "an idle buffer of the size was there";
    av_buffer_unref(&again);
    EXPECT_EQ(pool.take(0), nullptr);
}

} // namespace
