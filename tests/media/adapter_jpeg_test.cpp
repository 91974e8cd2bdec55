// Motion JPEG adapter against ffmpeg's decode; chroma of 4:2:2 pictures reduced by the python reference.
#include "media/codecs/DrVideoDecoderJPEG.h"
#include "media/picture/YuvPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/fixtures/CodedStreams.h"

using namespace Vorel::codec;
using Vorel::yv12Size;
using namespace reeltest;

namespace {

// Packed I420 pictures (as ffmpeg writes them) to packed YV12 pictures.
Bytes yv12Pictures(const Bytes& i420, int w, int h) {
    Bytes out;
    const size_t n = yv12Size(w, h);
    for (size_t off = 0; off + n <= i420.size(); off += n) {
        const Bytes p = i420ToYv12(Bytes(i420.begin() + off, i420.begin() + off + n), w, h);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// JPEG pictures are full range; the adapter hands them on in the studio range every other codec has. The
// reference is ffmpeg's decode brought to the studio range by ffmpeg (yuv420p, yuv422p); the two range
// conversions may round apart by one.
TEST(JpegAdapter, Yuvj420And422PicturesMatchFfmpegInStudioRange) {
    const int w = 176, h = 144;
    TempDir dir;
    const auto made =
        makeCodedStreams(dir, {{StreamKind::Jpeg, w, h, 6, "-c:v mjpeg -pix_fmt yuvj420p", "", "yuv420p"},
                               {StreamKind::Jpeg, w, h, 6, "-c:v mjpeg -pix_fmt yuvj422p", "", "yuv422p"}});
    ASSERT_TRUE(runQuiet(std::string("python3 '") + REEL_SOURCE_DIR +
                         "/tests/platform/chroma_to_420.py' 422 176 144 '" + made[1].rawReferenceFile +
                         "' '" + dir.file("ref422.yuv") + "'"));
    const Bytes studio420 = yv12Pictures(readBytes(made[0].rawReferenceFile), w, h);
    const Bytes reduced = readBytes(dir.file("ref422.yuv"));
    for (const int k : {0, 1}) {
        const char* fmt = k ? "yuvj422p" : "yuvj420p";
        const auto& packets = made[k].packets;
        ASSERT_EQ(packets.size(), 6u);
        const Bytes& ref = k ? reduced : studio420;
        const size_t n = yv12Size(w, h);
        ASSERT_EQ(ref.size(), 6 * n);

        DrVideoDecoderJPEG dec(3);
        Bytes out(n);
        for (size_t i = 0; i < packets.size(); ++i) {
            DecodeRequest r;
            r.data = packets[i].data();
            r.length = static_cast<int32_t>(packets[i].size());
            r.channel = 2;
            r.output = out.data();
            r.outputCapacity = out.size();
            // Half the pictures without a size; the decoded size is written back either way.
            r.width = i % 2 ? DecodeRequest::kSizeNotGiven : w;
            r.height = i % 2 ? DecodeRequest::kSizeNotGiven : h;
            dec.setFrameType(2, static_cast<uint8_t>(i % 3)); // not consulted
            ASSERT_TRUE(dec.decode(r)) << fmt << " " << i;
            EXPECT_EQ(r.width, w);
            EXPECT_EQ(r.height, h);
            int worst = 0;
            for (size_t b = 0; b < n; ++b)
                worst = std::max(worst, std::abs(int(out[b]) - int(ref[i * n + b])));
            EXPECT_LE(worst, 1) << fmt << " picture " << i;
            EXPECT_FALSE(dec.deinterlaced(2));
        }
    }
}

// The range step rides on the copy out of the decoder: its bytes are exactly those of ffmpeg's full-range
// decode (4:2:2 chroma reduced by the python reference) brought to the studio range afterwards by the
// picture-wide conversion.
TEST(JpegAdapter, RangeStepInTheCopyEqualsTheSeparatePass) {
    const int w = 176, h = 144;
    TempDir dir;
    const auto made = makeCodedStreams(
        dir, {{StreamKind::Jpeg, w, h, 2, "-c:v mjpeg -q:v 1 -pix_fmt yuvj420p", "", "yuvj420p"},
              {StreamKind::Jpeg, w, h, 2, "-c:v mjpeg -q:v 1 -pix_fmt yuvj422p", "", "yuvj422p"}});
    ASSERT_TRUE(runQuiet(std::string("python3 '") + REEL_SOURCE_DIR +
                         "/tests/platform/chroma_to_420.py' 422 176 144 '" + made[1].rawReferenceFile +
                         "' '" + dir.file("full422.yuv") + "'"));
    const size_t n = yv12Size(w, h);
    for (const int k : {0, 1}) {
        Bytes full =
            k ? readBytes(dir.file("full422.yuv")) : yv12Pictures(readBytes(made[k].rawReferenceFile), w, h);
        ASSERT_EQ(full.size(), 2 * n);
        DrVideoDecoderJPEG dec(1);
        Bytes out(n);
        for (size_t i = 0; i < 2; ++i) {
            Bytes expect(full.begin() + i * n, full.begin() + (i + 1) * n);
            Vorel::fullRangeToStudio(expect.data(), w, h);
            DecodeRequest r;
            r.data = made[k].packets[i].data();
            r.length = static_cast<int32_t>(made[k].packets[i].size());
            r.output = out.data();
            r.outputCapacity = out.size();
            r.width = w;
            r.height = h;
            ASSERT_TRUE(dec.decode(r)) << k << " " << i;
            EXPECT_EQ(out, expect) << (k ? "yuvj422p" : "yuvj420p") << " picture " << i;
        }
    }
}

TEST(JpegAdapter, DamagedOrOversizedPicturesAreRefused) {
    TempDir dir;
    const std::string file = dir.file("a.mjpeg");
    ASSERT_TRUE(encodeTestStream(file, 352, 288, 1, "-c:v mjpeg -f mjpeg"));
    const Bytes jpg = readBytes(file);
    DrVideoDecoderJPEG dec(1);
    Bytes out(yv12Size(176, 144) + 32, 0xEE);
    DecodeRequest r;
    r.data = jpg.data();
    r.length = static_cast<int32_t>(jpg.size());
    r.output = out.data();
    r.outputCapacity = out.size() - 32;
    EXPECT_FALSE(dec.decode(r)) << "352 x 288 does not fit a 176 x 144 buffer";
    EXPECT_TRUE(std::all_of(out.end() - 32, out.end(), [](uint8_t b) { return b == 0xEE; }));
    const Bytes junk(100, 0x42);
    r.data = junk.data();
    r.length = static_cast<int32_t>(junk.size());
    EXPECT_FALSE(dec.decode(r));
}

} // namespace
