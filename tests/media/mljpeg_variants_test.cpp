// Picture-type variants of the recorders, made by rewriting the headers of ffmpeg's streams in python3
// (h263_patch.py): the pictures must stay ffmpeg's. Also the decoder's edge cases on real streams.
#include "media/h263/H263Decoder.h"
#include "support/H263Streams.h"
#include "support/MediaFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vorel::codec;

namespace {

struct Source {
    std::string dir;
    int width, height;
    std::vector<uint8_t> ref;
};

const Source& source(int w, int h, const std::string& args, int frames = 30) {
    static std::vector<std::unique_ptr<Source>> made;
    const std::string name = "mljpeg_variant_src_" + std::to_string(w) + "_" + std::to_string(frames) +
                             (args.find("-g 1") != std::string::npos ? "_intra" : "");
    for (const auto& s : made)
        if (s->dir.ends_with(name))
            return *s;
    auto s = std::make_unique<Source>(Source{reeltest::scratchDir(name), w, h, {}});
    EXPECT_TRUE(reeltest::makeH263(s->dir, w, h, frames, args));
    s->ref = reeltest::readFile(s->dir + "/ref.yuv");
    made.push_back(std::move(s));
    return *made.back();
}

std::vector<uint8_t> patched(const Source& src, const std::string& variant) {
    const std::string out = src.dir + "/" + variant + ".h263";
    EXPECT_TRUE(reeltest::run("python3 " + std::string(REEL_SOURCE_DIR) + "/tests/media/h263_patch.py " +
                              variant + " " + src.dir + "/s.h263 " + out));
    return reeltest::readFile(out);
}

// Worst plane PSNR of our decode against ffmpeg's, over rows [0, rows) of every picture.
double worstPsnr(const Source& src, const std::vector<uint8_t>& stream, int requestW, int requestH, int rows,
                 H263Decoder& dec) {
    const auto pics = reeltest::splitPictures(stream);
    EXPECT_FALSE(pics.empty());
    const size_t luma = size_t(src.width) * src.height;
    const size_t frame = luma * 3 / 2;
    double worst = 99;
    for (size_t k = 0; k < pics.size() && (k + 1) * frame <= src.ref.size(); ++k) {
        dec.setRequestedSize(requestW, requestH);
        EXPECT_EQ(dec.decode(pics[k].data, int32_t(pics[k].size)), kH263Ok) << k;
        H263Planes p;
        dec.planes(p);
        const uint8_t* r = src.ref.data() + k * frame;
        const size_t cw = size_t(src.width) / 2;
        worst = std::min({worst, reeltest::psnr(p.y, r, size_t(src.width) * rows),
                          reeltest::psnr(p.u, r + luma, cw * rows / 2),
                          reeltest::psnr(p.v, r + luma + luma / 4, cw * rows / 2)});
    }
    return worst;
}

struct Variant {
    const char* name;
    int width, height;
    bool sizeFromHeader;
};

TEST(MljpegVariants, PictureTypeBitsKeepThePicture) {
    const Variant variants[] = {
        {"freeze", 352, 288, false}, {"split", 352, 288, false}, {"second", 176, 144, false},
        {"wide", 176, 144, true},    {"wide", 352, 288, true},   {"wide", 704, 576, true},
        {"hold", 352, 288, false},   {"plus", 352, 288, true},   {"plus", 176, 144, false},
    };
    for (const auto& v : variants) {
        const Source& src = source(v.width, v.height, "-g 30 -qscale:v 4");
        H263Decoder dec;
        dec.open();
        const int w = v.sizeFromHeader ? 0 : v.width;
        const int h = v.sizeFromHeader ? 0 : v.height;
        const double worst = worstPsnr(src, patched(src, v.name), w, h, v.height, dec);
        EXPECT_GE(worst, 45.0) << v.name << " " << v.width;
        EXPECT_EQ(dec.width(), v.width) << v.name;
        EXPECT_EQ(dec.height(), v.height) << v.name;
        EXPECT_EQ(dec.pictureCount(), 30) << v.name;
    }
}

// Bits (1, 1) with bit 3 clear select the 480-line sizes: 4CIF data decodes as 704 x 480, its upper
// 30 macroblock rows unchanged.
TEST(MljpegVariants, NarrowSizeFromHeader) {
    const Source& src = source(704, 576, "-g 1 -qscale:v 4", 3);
    H263Decoder dec;
    dec.open();
    const auto stream = patched(src, "narrow");
    const auto pics = reeltest::splitPictures(stream);
    ASSERT_EQ(pics.size(), 3u);
    dec.setRequestedSize(0, 0);
    ASSERT_EQ(dec.decode(pics[0].data, int32_t(pics[0].size)), kH263Ok);
    EXPECT_EQ(dec.width(), 704);
    EXPECT_EQ(dec.height(), 480);
    H263Planes p;
    dec.planes(p);
    EXPECT_GE(reeltest::psnr(p.y, src.ref.data(), 704 * 480), 45.0);
}

// GOB numbers name macroblock rows directly, whatever the picture size: ffmpeg's 4CIF groups (two rows
// each) renumbered to rows decode in place.
TEST(MljpegVariants, GroupNumbersNameRows) {
    const Source& src = source(704, 576, "-g 1 -qscale:v 4 -ps 1", 3);
    H263Decoder dec;
    dec.open();
    EXPECT_GE(worstPsnr(src, patched(src, "gob4cif"), 704, 576, 32 * 16, dec), 45.0);
}

TEST(MljpegVariants, EdgeCases) {
    const Source& src = source(352, 288, "-g 30 -qscale:v 4");
    const auto stream = reeltest::readFile(src.dir + "/s.h263");
    const auto pics = reeltest::splitPictures(stream);
    ASSERT_GE(pics.size(), 4u);
    const size_t frame = 352 * 288 * 3 / 2;

    // Not open, open twice, close twice.
    H263Decoder dec;
    EXPECT_EQ(dec.decode(pics[0].data, int32_t(pics[0].size)), kH263NotOpen);
    EXPECT_EQ(dec.close(), kH263NotOpen);
    EXPECT_EQ(dec.open(), kH263Ok);
    EXPECT_EQ(dec.open(), kH263AlreadyOpen);

    // PTYPE bits 1 and 2 both 0: header error, nothing decoded.
    const auto bad = patched(src, "nullptype");
    EXPECT_EQ(dec.decode(bad.data(), int32_t(reeltest::splitPictures(bad)[0].size)), kH263HeaderError);
    EXPECT_EQ(dec.pictureCount(), 0);
    // A requested size the decoder cannot hold.
    dec.setRequestedSize(0xFFFF, 0xFFFF);
    EXPECT_EQ(dec.decode(pics[0].data, int32_t(pics[0].size)), kH263HeaderError);
    // Size from the header of a standard stream: format 3 in the first table is 320 x 240.
    dec.setRequestedSize(0, 0);
    EXPECT_EQ(dec.decode(pics[0].data, int32_t(pics[0].size)), kH263Ok);
    EXPECT_EQ(dec.width(), 320);
    EXPECT_EQ(dec.height(), 240);
    dec.close();

    // The size stays fixed for the open period, whatever later requests say.
    dec.open();
    dec.setRequestedSize(352, 288);
    ASSERT_EQ(dec.decode(pics[0].data, int32_t(pics[0].size)), kH263Ok);
    dec.setRequestedSize(176, 144);
    ASSERT_EQ(dec.decode(pics[1].data, int32_t(pics[1].size)), kH263Ok);
    EXPECT_EQ(dec.width(), 352);
    H263Planes p;
    dec.planes(p);
    EXPECT_GE(reeltest::psnr(p.y, src.ref.data() + frame, 352 * 288), 45.0);

    // Group 31 right at the start: status 0, the previous picture stays.
    std::vector<uint8_t> before(p.y, p.y + frame);
    const uint8_t eos[] = {0x00, 0x00, 0xFC, 0x00};
    EXPECT_EQ(dec.decode(eos, sizeof eos), kH263Ok);
    EXPECT_EQ(dec.pictureCount(), 2);
    dec.planes(p);
    EXPECT_EQ(std::memcmp(p.y, before.data(), frame), 0);
    EXPECT_EQ(dec.decode(nullptr, 0), kH263Ok);
    EXPECT_EQ(dec.pictureCount(), 2);
    dec.close();

    // A picture cut in the middle decodes up to the cut and stops there, inside the data (the copy has
    // exactly the cut length, so the sanitizers would see a read beyond it).
    H263Decoder fresh; // (a reopened decoder keeps its pictures, which would hide the cut)
    fresh.open();
    fresh.setRequestedSize(352, 288);
    std::vector<uint8_t> half(pics[0].data, pics[0].data + pics[0].size / 2);
    EXPECT_EQ(fresh.decode(half.data(), int32_t(half.size())), kH263Ok);
    fresh.planes(p);
    EXPECT_GE(reeltest::psnr(p.y, src.ref.data(), 352 * 16 * 4), 45.0); // the first four rows
    EXPECT_LT(reeltest::psnr(p.y, src.ref.data(), 352 * 288), 45.0);    // but not the whole picture
    dec.close();

    // Two inter pictures in a row with the reference-hold bit are both predicted from the picture before
    // them: picture 2 held twice decodes the same both times.
    dec.open();
    dec.setRequestedSize(352, 288);
    const auto holdStream = patched(src, "hold"); // bit on pictures 1, 3, 5...
    const auto held = reeltest::splitPictures(holdStream);
    ASSERT_EQ(dec.decode(held[0].data, int32_t(held[0].size)), kH263Ok);
    ASSERT_EQ(dec.decode(held[1].data, int32_t(held[1].size)), kH263Ok);
    dec.planes(p);
    const std::vector<uint8_t> first(p.y, p.y + frame);
    ASSERT_EQ(dec.decode(held[1].data, int32_t(held[1].size)), kH263Ok);
    dec.planes(p);
    EXPECT_EQ(std::memcmp(p.y, first.data(), frame), 0);
    EXPECT_GE(reeltest::psnr(p.y, src.ref.data() + frame, 352 * 288), 45.0);
    // The next picture without the bit is predicted from the held one, as ffmpeg's picture 2.
    ASSERT_EQ(dec.decode(held[2].data, int32_t(held[2].size)), kH263Ok);
    dec.planes(p);
    EXPECT_GE(reeltest::psnr(p.y, src.ref.data() + 2 * frame, 352 * 288), 45.0);
}

} // namespace
