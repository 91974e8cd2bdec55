// libavcodec glue against the ffmpeg tool's decode of the same streams.
#include "platform/AvVideoDecoder.h"

#include <gtest/gtest.h>

#include "tests/fixtures/CodedStreams.h"

using Vorel::yv12Size;
using Vorel::codec::AvVideoDecoder;
using Vorel::codec::PlanarPicture;
using namespace reeltest;

namespace {

// Feeds coded streams made by the ffmpeg tool through AvVideoDecoder one packet at a time and
// compares the pictures with a reference decode. The table drives one parameterised test, in which
// every row's stream is produced together on first use and then looked up by the same index as the
// row. The remaining tests build their own input for a size change, a grey JPEG, refused calls and
// damaged packets. Throughout, a PlanarPicture carries the caller's buffer and capacity into a
// decode, and its width and height are read back afterwards.
struct StreamCase {
    const char* name;
    AvVideoDecoder::Codec codec;
    int width, height;
    const char* encodeArgs;   // ffmpeg codec options
    const char* nativeFormat; // for 4:2:2 / 4:4:4: ffmpeg's output format, reduced by chroma_to_420.py
    // The mode handed to the reduction script. allStreams() tests its first character and runs the
    // script only when there is one, so a row that sets it needs nativeFormat as well.
    const char* reduce;
};

// The 200 by 120 row is 12.5 by 7.5 macroblocks of 16 pixels, so H.264 codes it as 208 by 128 and
// the extra columns and rows must be cropped away. The H.264 rows turn B-frames off because the
// test wants each packet's picture from the same call, which reordering would prevent.
const StreamCase kStreams[] = {
    {"mpeg4_simple", AvVideoDecoder::Codec::Mpeg4, 352, 288, "-c:v mpeg4 -g 8", "", ""},
    {"mpeg4_advanced_simple", AvVideoDecoder::Codec::Mpeg4, 352, 288, "-c:v mpeg4 -flags +qpel -g 8", "", ""},
    {"h264_baseline", AvVideoDecoder::Codec::H264, 352, 288,
     "-c:v libx264 -profile:v baseline -bf 0 -g 8 -x264-params aud=1", "", ""},
    {"h264_odd_macroblocks", AvVideoDecoder::Codec::H264, 200, 120,
     "-c:v libx264 -profile:v baseline -bf 0 -g 8 -x264-params aud=1", "", ""},
    {"mjpeg_420", AvVideoDecoder::Codec::Mjpeg, 176, 144, "-c:v mjpeg -pix_fmt yuvj420p", "", ""},
    {"mjpeg_422", AvVideoDecoder::Codec::Mjpeg, 176, 144, "-c:v mjpeg -pix_fmt yuvj422p", "yuvj422p", "422"},
    {"mjpeg_444", AvVideoDecoder::Codec::Mjpeg, 176, 144, "-c:v mjpeg -pix_fmt yuvj444p", "yuvj444p", "444"},
};
constexpr int kFrames = 20;

// Everything that is neither MPEG-4 nor H.264 falls through to Jpeg, so a codec added to the table
// needs its own branch here.
StreamKind kindOf(AvVideoDecoder::Codec c) {
    return c == AvVideoDecoder::Codec::Mpeg4
               ? StreamKind::Mpeg4
               : (c == AvVideoDecoder::Codec::H264 ? StreamKind::H264 : StreamKind::Jpeg);
}

// Every case's stream and its reference pictures, made once for the whole suite.
const std::vector<CodedStream>& allStreams() {
    // Declared before the streams because their initialiser uses it; being static, it needs no
    // capture in the lambda.
    static TempDir dir;
    static const std::vector<CodedStream> streams = [] {
        std::vector<StreamSpec> specs;
        for (const auto& c : kStreams)
            specs.push_back({kindOf(c.codec), c.width, c.height, kFrames, c.encodeArgs, "", c.nativeFormat});
        auto made = makeCodedStreams(dir, specs);
        // Relies on made having the order of specs, and so of kStreams: made[i] belongs to row i.
        for (size_t i = 0; i < std::size(kStreams); ++i) {
            const StreamCase& c = kStreams[i];
            if (!*c.reduce)
                continue;
            // A failed script run only skips this row, whose own test then stops at its picture
            // count, while the other rows can still run.
            const std::string out = made[i].rawReferenceFile + ".yv12";
            if (!runQuiet(std::string("python3 '") + REEL_SOURCE_DIR + "/tests/platform/chroma_to_420.py' " +
                          c.reduce + " " + std::to_string(c.width) + " " + std::to_string(c.height) + " '" +
                          made[i].rawReferenceFile + "' '" + out + "'"))
                continue;
            const Bytes all = readBytes(out);
            const size_t n = yv12Size(c.width, c.height);
            // The file is cut into whole pictures, 38,016 bytes each at 176 by 144. A trailing
            // piece shorter than that is dropped and shows up as a missing picture.
            for (size_t off = 0; off + n <= all.size(); off += n)
                made[i].reference.emplace_back(all.begin() + off, all.begin() + off + n);
        }
        return made;
    }();
    return streams;
}

// The parameter is an index and not a StreamCase, because the same number has to find both the row
// and its stream.
class AvStreamTest : public ::testing::TestWithParam<size_t> {};

// Every packet gives its own picture from the same call, identical to ffmpeg's decode after copy-out.
TEST_P(AvStreamTest, EachPacketYieldsItsPictureMatchingFfmpeg) {
    const StreamCase& c = kStreams[GetParam()];
    const CodedStream& s = allStreams()[GetParam()];
    // Both counts are checked before the loop, which indexes packets and reference pictures
    // together; a failed encode would otherwise pass with nothing compared.
    ASSERT_EQ(s.packets.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(s.reference.size(), s.packets.size());

    AvVideoDecoder dec(c.codec);
    ASSERT_EQ(dec.initialise(c.width, c.height, 2), AvVideoDecoder::kOk);
    const size_t n = yv12Size(c.width, c.height);
    // Sixteen guard bytes follow the n bytes the decoder is told about, and each must still hold
    // 0xEE after every packet.
    Bytes out(n + 16, 0xEE);
    for (size_t i = 0; i < s.packets.size(); ++i) {
        // Built anew for each packet with a size of zero, so that the size left by the previous
        // picture cannot satisfy the checks below.
        PlanarPicture pic{out.data(), n, 0, 0};
        ASSERT_EQ(dec.decode(s.packets[i].data(), s.packets[i].size(), pic), AvVideoDecoder::kOk)
            << "packet " << i;
        EXPECT_EQ(pic.width, c.width);
        EXPECT_EQ(pic.height, c.height);
        EXPECT_TRUE(std::equal(s.reference[i].begin(), s.reference[i].end(), out.begin())) << "picture " << i;
        for (size_t k = n; k < out.size(); ++k)
            ASSERT_EQ(out[k], 0xEE) << "write past the picture";
    }
    // Twenty packets have given twenty pictures by now, so nothing may be left to drain.
    EXPECT_EQ(dec.drain(), 0) << "pictures were held back";
}

INSTANTIATE_TEST_SUITE_P(Streams, AvStreamTest, ::testing::Range<size_t>(0, std::size(kStreams)),
                         [](const auto& info) { return std::string(kStreams[info.param].name); });

// A stream that changes size in the middle: the new size is reported, and a picture larger than the
// caller's buffer is refused without touching memory beyond it.
TEST(AvVideoDecoder, MidStreamSizeChangeIsReportedAndBoundedByCapacity) {
    TempDir dir;
    const char* args = "-c:v libx264 -profile:v baseline -bf 0 -g 5 -x264-params aud=1 -f h264";
    ASSERT_TRUE(encodeTestStream(dir.file("a.h264"), 176, 144, 5, args));
    ASSERT_TRUE(encodeTestStream(dir.file("b.h264"), 352, 288, 5, args));
    auto packets = splitAnnexB(readBytes(dir.file("a.h264")));
    const auto second = splitAnnexB(readBytes(dir.file("b.h264")));
    ASSERT_EQ(packets.size(), 5u);
    ASSERT_EQ(second.size(), 5u);
    // Packets 0 to 4 are now the small stream and 5 to 9 the large one. Each part was encoded
    // separately and so begins with its own key frame and parameter sets, which is where the
    // decoder learns the new size.
    packets.insert(packets.end(), second.begin(), second.end());

    for (const bool roomy : {false, true}) {
        AvVideoDecoder dec(AvVideoDecoder::Codec::H264);
        ASSERT_EQ(dec.initialise(176, 144, 1), AvVideoDecoder::kOk);
        // The tight buffer holds 38,016 bytes, while a picture of the second stream needs 152,064.
        const size_t cap = roomy ? yv12Size(352, 288) : yv12Size(176, 144);
        std::vector<uint8_t> out(cap);
        for (size_t i = 0; i < packets.size(); ++i) {
            PlanarPicture pic{out.data(), cap, 0, 0};
            const int r = dec.decode(packets[i].data(), packets[i].size(), pic);
            if (i >= 5 && !roomy) {
                EXPECT_EQ(r, AvVideoDecoder::kPictureTooLarge) << i;
                // Feeding goes on after a refusal, since all five large pictures must be refused
                // and not just the first.
                continue;
            }
            ASSERT_EQ(r, AvVideoDecoder::kOk) << i;
            EXPECT_EQ(pic.width, i < 5 ? 176 : 352);
            EXPECT_EQ(pic.height, i < 5 ? 144 : 288);
        }
    }
}

// A greyscale JPEG (made by cjpeg, decoded by djpeg as reference) gets neutral chroma.
TEST(AvVideoDecoder, GreyJpegGetsNeutralChroma) {
    TempDir dir;
    const int w = 176, h = 144;
    ASSERT_TRUE(
        runQuiet("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=176x144 -frames:v 1 '" +
                 dir.file("in.ppm") + "'"));
    ASSERT_TRUE(runQuiet("cjpeg -grayscale -quality 90 -outfile '" + dir.file("g.jpg") + "' '" +
                         dir.file("in.ppm") + "'"));
    ASSERT_TRUE(runQuiet("djpeg -pnm -outfile '" + dir.file("g.pgm") + "' '" + dir.file("g.jpg") + "'"));
    const Bytes jpg = readBytes(dir.file("g.jpg"));
    const Bytes pgm = readBytes(dir.file("g.pgm"));
    // Strictly greater, as a header must precede the samples; this also keeps the pointer below
    // inside the buffer.
    ASSERT_GT(pgm.size(), static_cast<size_t>(w * h));
    // The header's length is not parsed: the samples are the last 176 * 144 = 25,344 bytes.
    const uint8_t* ref = pgm.data() + pgm.size() - w * h; // PGM header, then the samples

    AvVideoDecoder dec(AvVideoDecoder::Codec::Mjpeg);
    ASSERT_EQ(dec.initialise(w, h, 1), AvVideoDecoder::kOk);
    std::vector<uint8_t> out(yv12Size(w, h));
    PlanarPicture pic{out.data(), out.size(), 0, 0};
    ASSERT_EQ(dec.decode(jpg.data(), jpg.size(), pic), AvVideoDecoder::kOk);
    int worst = 0;
    for (int i = 0; i < w * h; ++i)
        worst = std::max(worst, std::abs(out[i] - ref[i]));
    EXPECT_LE(worst, 1) << "luma differs from djpeg's decode"; // the two IDCTs may round apart by one
    // Chroma follows luma, from byte 25,344 to the end at 38,016, and 128 is the value without
    // colour.
    for (size_t i = static_cast<size_t>(w) * h; i < out.size(); ++i)
        ASSERT_EQ(out[i], 128);
}

TEST(AvVideoDecoder, RefusesUseBeforeInitialiseAndBadArguments) {
    AvVideoDecoder dec(AvVideoDecoder::Codec::Mpeg4);
    uint8_t buf[64] = {};
    PlanarPicture pic{buf, sizeof buf, 0, 0};
    EXPECT_EQ(dec.decode(buf, 4, pic), AvVideoDecoder::kNotInitialised);
    EXPECT_EQ(dec.receive(pic), AvVideoDecoder::kNotInitialised);
    // A refused initialise must leave the object usable, as the valid call two lines on is made on
    // the same decoder.
    EXPECT_EQ(dec.initialise(352, 288, 0), AvVideoDecoder::kBadArgument);
    EXPECT_EQ(dec.initialise(-1, 288, 1), AvVideoDecoder::kBadArgument);
    ASSERT_EQ(dec.initialise(352, 288, 1), AvVideoDecoder::kOk);
    EXPECT_TRUE(dec.isInitialised());
    EXPECT_EQ(dec.decode(nullptr, 4, pic), AvVideoDecoder::kBadArgument);
    EXPECT_EQ(dec.decode(buf, 0, pic), AvVideoDecoder::kBadArgument);
    // Asking again without input when nothing is pending is "no picture yet", not a failure.
    EXPECT_EQ(dec.receive(pic), AvVideoDecoder::kMoreData);
    dec.close();
    EXPECT_FALSE(dec.isInitialised());
}

// Damaged pictures (cut short, bytes flipped) give a result code, never a crash; the decoder then
// recovers at the next key frame.
TEST(AvVideoDecoder, DamagedPacketsAreSurvivedAndTheNextKeyFrameDecodes) {
    TempDir dir;
    ASSERT_TRUE(encodeTestStream(dir.file("s.m4v"), 176, 144, 10, "-c:v mpeg4 -g 5 -f m4v"));
    auto packets = splitMpeg4(readBytes(dir.file("s.m4v")));
    ASSERT_EQ(packets.size(), 10u);
    // Packet 1 loses its last two thirds. Packet 2 keeps its length and its first 20 bytes, then
    // has every seventh byte changed.
    packets[1].resize(packets[1].size() / 3);
    for (size_t k = 20; k < packets[2].size(); k += 7)
        packets[2][k] ^= 0x5A;
    AvVideoDecoder dec(AvVideoDecoder::Codec::Mpeg4);
    ASSERT_EQ(dec.initialise(176, 144, 1), AvVideoDecoder::kOk);
    std::vector<uint8_t> out(yv12Size(176, 144));
    for (size_t i = 0; i < packets.size(); ++i) {
        PlanarPicture pic{out.data(), out.size(), 0, 0};
        const int r = dec.decode(packets[i].data(), packets[i].size(), pic);
        // Key frames come every five pictures, so 0 precedes the damage and 5 no longer depends on
        // it. The other packets may return any code; they only have to return.
        if (i == 0 || i == 5) {
            EXPECT_EQ(r, AvVideoDecoder::kOk) << i;
        }
    }
}

} // namespace
