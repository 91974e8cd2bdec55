// The container around ML-JPEG pictures: bounded header copies and plane lookups.
#include "media/frame/CodecInfo.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vorel::codec;

namespace {

void put16(std::vector<uint8_t>& d, size_t at, uint16_t v) {
    if (d.size() < at + 2)
        d.resize(at + 2, 0);
    d[at] = uint8_t(v), d[at + 1] = uint8_t(v >> 8);
}

// Container with two entries at 0, video plane at word 4 (byte 16), VBI plane at word 10 (byte 40),
// data plane at word 6 of the video plane (byte 16 + 24 = 40 collides, so byte 16 + 32 = 48, word 8).
std::vector<uint8_t> container(uint16_t pictureWords) {
    std::vector<uint8_t> d(48 + 36 + 4 * pictureWords, 0);
    put16(d, 0, 0x1D15), put16(d, 2, 2), put16(d, 6, 4), put16(d, 10, 9);
    put16(d, 16, 0x1DE0), put16(d, 18, 3), put16(d, 22, 352), put16(d, 24, 288), put16(d, 26, 1),
        put16(d, 28, 8);
    put16(d, 36, 0x0AB1), put16(d, 38, 1), put16(d, 40, 0x77);
    put16(d, 48, 0xDA7A), put16(d, 50, pictureWords);
    for (size_t i = 0; i < 4u * pictureWords; ++i)
        d[84 + i] = uint8_t(i + 1);
    return d;
}

TEST(HeaderCodecInfo, WholeContainer) {
    const auto d = container(5);
    CodecInfo info(d.data(), d.size());
    ASSERT_TRUE(info.isValid());
    EXPECT_EQ(info.count(), 2);
    auto video = info.videoPlane();
    ASSERT_TRUE(video && video->isValid());
    EXPECT_EQ(video->width(), 352);
    EXPECT_EQ(video->height(), 288);
    EXPECT_EQ(video->fieldNumber(), 1);
    auto vbi = info.vbiPlane();
    ASSERT_TRUE(vbi && vbi->isValid());
    EXPECT_EQ(vbi->value(), 0x77);
    auto data = video->dataPlane();
    ASSERT_TRUE(data && data->isValid());
    EXPECT_EQ(data->length(), 20u);
    ASSERT_EQ(data->pictureLength(), 20u);
    EXPECT_EQ(data->picture(), d.data() + 84);
}

// Only min(4 n + 4, 16) bytes count: an entry beyond the count is absent, and a video plane with a
// small count has no size, field number or data offset.
TEST(HeaderCodecInfo, CountLimitsTheCopy) {
    auto d = container(5);
    put16(d, 2, 1); // one entry: the VBI plane is beyond the count
    CodecInfo info(d.data(), d.size());
    EXPECT_FALSE(info.vbiPlane());
    ASSERT_TRUE(info.videoPlane());
    put16(d, 18, 1); // video plane count 1: 8 bytes, the width only
    CodecInfo small(d.data(), d.size());
    EXPECT_EQ(small.videoPlane()->width(), 352);
    EXPECT_EQ(small.videoPlane()->height(), 0);
    EXPECT_FALSE(small.videoPlane()->dataPlane());
    put16(d, 38, 0); // VBI count 0: no value
    put16(d, 2, 2);
    EXPECT_EQ(CodecInfo(d.data(), d.size()).vbiPlane()->value(), 0);
}

// Offsets and lengths that point outside the payload never read outside it.
TEST(HeaderCodecInfo, OffsetsOutsideThePayload) {
    auto d = container(5);
    put16(d, 6, 0xFFFF); // video plane far beyond
    CodecInfo far(d.data(), d.size());
    ASSERT_TRUE(far.videoPlane());
    EXPECT_FALSE(far.videoPlane()->isValid());

    d = container(5);
    put16(d, 50, 0xFFFF); // picture announced longer than the payload
    auto data = CodecInfo(d.data(), d.size()).videoPlane()->dataPlane();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->length(), 4u * 0xFFFF);
    EXPECT_EQ(data->pictureLength(), 20u);

    d = container(0);
    d.resize(60); // payload ends inside the data plane, before the picture
    data = CodecInfo(d.data(), d.size()).videoPlane()->dataPlane();
    ASSERT_TRUE(data && data->isValid());
    EXPECT_EQ(data->picture(), nullptr);
    EXPECT_EQ(data->pictureLength(), 0u);

    const uint8_t tiny[3] = {0x15, 0x1D, 0};
    CodecInfo cut(tiny, sizeof tiny);
    EXPECT_TRUE(cut.isValid()); // the magic is whole; the entries are not there
    EXPECT_FALSE(cut.videoPlane());
    CodecInfo none(nullptr, 0);
    EXPECT_FALSE(none.isValid());
}

} // namespace
