// The picture decoder against ffmpeg: H.263 streams made by ffmpeg's encoder, decoded by both; our
// pictures must match ffmpeg's within 45 dB PSNR over a 30-picture group.
#include "media/h263/H263Decoder.h"
#include "support/H263Streams.h"
#include "support/MediaFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Vorel::codec;

namespace {

// Runs the decoder over whole encoded streams and compares each picture with the reference
// pictures ffmpeg decoded from the same stream. Each parameter gives a picture size and encoder
// options; the test makes the stream, splits it into pictures and feeds them in order to one
// decoder. The order matters because later pictures may be predicted from earlier ones, so an
// error can carry on through the group.
struct Stream {
    std::string name;
    int width, height;
    std::string encoderArgs;
};

class H263AgainstFfmpeg : public ::testing::TestWithParam<Stream> {};

TEST_P(H263AgainstFfmpeg, PicturesMatchWithin45dB) {
    const Stream& st = GetParam();
    const std::string dir = reeltest::scratchDir("mljpeg_h263_" + st.name);
    ASSERT_TRUE(reeltest::makeH263(dir, st.width, st.height, 30, "-g 30 " + st.encoderArgs));
    const auto stream = reeltest::readFile(dir + "/s.h263");
    const auto ref = reeltest::readFile(dir + "/ref.yuv");
    const auto pics = reeltest::splitPictures(stream);
    ASSERT_EQ(pics.size(), 30u);
    const size_t luma = size_t(st.width) * st.height;
    // Each chroma plane has half the width and half the height: 176 x 144 gives 25344 luma and
    // 6336 chroma bytes, 38016 for a picture.
    const size_t chroma = luma / 4;
    ASSERT_EQ(ref.size(), 30 * (luma + 2 * chroma));

    H263Decoder dec;
    ASSERT_EQ(dec.open(), kH263Ok);
    double worst = 99;
    for (size_t k = 0; k < pics.size(); ++k) {
        dec.setRequestedSize(st.width, st.height);
        ASSERT_EQ(dec.decode(pics[k].data, int32_t(pics[k].size)), kH263Ok) << k;
        EXPECT_FALSE(dec.hadError()) << "picture " << k;
        H263Planes p;
        dec.planes(p);
        const uint8_t* r = ref.data() + k * (luma + 2 * chroma);
        // The planes are compared as one run of bytes, which holds only if the decoder's rows
        // follow each other without padding.
        const double y = reeltest::psnr(p.y, r, luma);
        const double u = reeltest::psnr(p.u, r + luma, chroma);
        const double v = reeltest::psnr(p.v, r + luma + chroma, chroma);
        worst = std::min({worst, y, u, v});
        EXPECT_GE(std::min({y, u, v}), 45.0) << "picture " << k << " Y " << y << " U " << u << " V " << v;
    }
    EXPECT_EQ(dec.pictureCount(), 30);
    EXPECT_EQ(dec.width(), st.width);
    EXPECT_EQ(dec.height(), st.height);
    std::printf("%s: worst plane PSNR %.2f dB\n", st.name.c_str(), worst);
}

// The name is used both for the scratch directory and as the test name, so it must be unique and
// contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, H263AgainstFfmpeg,
                         ::testing::Values(Stream{"qcif", 176, 144, "-qscale:v 2"},
                                           Stream{"qcif_gob", 176, 144, "-qscale:v 6 -ps 1"},
                                           Stream{"cif", 352, 288, "-qscale:v 4"},
                                           Stream{"cif_gob", 352, 288, "-qscale:v 3 -ps 1"},
                                           Stream{"cif_ratecontrol", 352, 288, "-b:v 300k"},
                                           Stream{"4cif", 704, 576, "-qscale:v 5"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
