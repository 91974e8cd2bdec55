// One frame's decode in the pipeline: buffers sized from the announced size, grown once to the size the
// adapter learned when the picture does not fit, and trimmed into a buffer of the decoded size.
#include "display/DecodeStep.h"
#include "media/codecs/DrVideoDecoder.h"
#include "media/codecs/DrVideoDecoderJPEG.h"
#include "platform/Yv12Layout.h"
#include "support/DisplayTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace Vorel {
namespace {

// An adapter whose stream holds pictures of one size, whatever size the frame announced: like the real
// adapters it refuses a picture that does not fit the output and writes back the size it learned.
class FakeAdapter : public codec::DrVideoDecoder {
public:
    FakeAdapter(int width, int height) : DrVideoDecoder(1), width_(width), height_(height) {}
    bool resetChannel(int32_t) override { return true; }
    void closeChannel(int32_t) override {}
    bool decode(codec::DecodeRequest& r) override {
        announced.emplace_back(r.width, r.height);
        capacities.push_back(r.outputCapacity);
        const std::size_t bytes = yv12Size(width_, height_);
        r.width = static_cast<std::uint16_t>(width_);
        r.height = static_cast<std::uint16_t>(height_);
        if (bytes > r.outputCapacity)
            return false;
        std::memset(r.output, 0x5A, bytes);
        return true;
    }
    std::vector<std::pair<int, int>> announced;
    std::vector<std::size_t> capacities;

private:
    int width_, height_;
};

codec::DecodeRequest requestFor(int width, int height) {
    static const std::uint8_t payload[4] = {1, 2, 3, 4};
    codec::DecodeRequest r;
    r.data = payload;
    r.length = 4;
    r.width = static_cast<std::uint16_t>(width);
    r.height = static_cast<std::uint16_t>(height);
    return r;
}

TEST(DecodeGrowingOnce, FitsGrowsOnceOrFails) {
    constexpr int unknown = 0xFFFF;
    struct Case {
        const char* what;
        int announcedW, announcedH, streamW, streamH;
        bool decoded;
        int attempts;
        std::size_t capacityAfter;
    } cases[] = {
        {"fits", 352, 288, 352, 288, true, 1, 352u * 288 * 2},
        {"smaller than announced", 704, 576, 352, 288, true, 1, 704u * 576 * 2},
        {"larger: grows once", 176, 144, 704, 576, true, 2, 704u * 576 * 2},
        {"unknown size, 1080p stream", unknown, unknown, 1920, 1080, true, 2, 1920u * 1080 * 2},
        {"unknown size, D1 fits the default", unknown, unknown, 704, 576, true, 1, defaultPictureBytes},
        {"4096 a side is the largest grown to", 352, 288, 4096, 4096, true, 2, 4096u * 4096 * 2},
        {"beyond 4096 a side: no growth", 352, 288, 4097, 64, false, 1, 352u * 288 * 2},
        {"odd sizes round the chroma up", 2, 2, 101, 75, true, 2, 101u * 75 * 2},
    };
    for (const Case& c : cases) {
        FakeAdapter adapter(c.streamW, c.streamH);
        PictureBytes picture;
        codec::DecodeRequest r = requestFor(c.announcedW, c.announcedH);
        EXPECT_EQ(decodeGrowingOnce(adapter, r, picture), c.decoded) << c.what;
        EXPECT_EQ(int(adapter.announced.size()), c.attempts) << c.what;
        EXPECT_EQ(picture.size(), c.capacityAfter) << c.what;
        // The second attempt asks with the frame's own size again: only the buffer changed.
        for (const auto& [w, h] : adapter.announced)
            EXPECT_EQ(std::pair(w, h), std::pair(c.announcedW, c.announcedH)) << c.what;
        if (c.decoded) {
            EXPECT_EQ(r.width, c.streamW) << c.what;
            EXPECT_EQ(r.height, c.streamH) << c.what;
            EXPECT_EQ(picture[yv12Size(c.streamW, c.streamH) - 1], 0x5A) << c.what;
        }
    }
}

// An adapter that never fits (it asks for more every time) is asked twice, not in a loop, and the frame
// counts as a failed decode; so does one that claims a picture larger than the buffer it filled.
TEST(DecodeGrowingOnce, StillTooLargeAfterGrowingIsAFailedDecode) {
    struct Growing : FakeAdapter {
        Growing() : FakeAdapter(0, 0) {}
        bool decode(codec::DecodeRequest& r) override {
            FakeAdapter::decode(r);
            ++calls;
            r.width = static_cast<std::uint16_t>(352 * (calls + 1));
            r.height = 288;
            return false;
        }
        int calls = 0;
    } growing;
    PictureBytes picture;
    codec::DecodeRequest r = requestFor(352, 288);
    EXPECT_FALSE(decodeGrowingOnce(growing, r, picture));
    EXPECT_EQ(growing.calls, 2);
    EXPECT_EQ(picture.size(), 704u * 288 * 2);

    struct Lying : FakeAdapter {
        Lying() : FakeAdapter(0, 0) {}
        bool decode(codec::DecodeRequest& r) override {
            r.width = 1920;
            r.height = 1080;
            return true;
        }
    } lying;
    picture.clear();
    r = requestFor(352, 288);
    EXPECT_FALSE(decodeGrowingOnce(lying, r, picture));
}

// The real JPEG adapter with a frame announcing a quarter of its size: the buffer grows once and the
// picture is ffmpeg's decode of the same JPEG brought to the studio range (within one level).
TEST(DecodeGrowingOnce, JpegLargerThanAnnouncedIsShownWhole) {
    displaytest::TempDir dir;
    const std::string jpeg = dir.file("f.jpg"), planes = dir.file("f.yuv");
    ASSERT_EQ(displaytest::run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                               "testsrc2=size=352x288:rate=1 -frames:v 1 -pix_fmt yuvj420p '" +
                               jpeg + "' && ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + jpeg +
                               "' -f rawvideo -pix_fmt yuv420p '" + planes + "'"),
              "");
    std::ifstream in(jpeg, std::ios::binary);
    const std::vector<std::uint8_t> coded((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::ifstream ref(planes, std::ios::binary);
    const std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(ref)),
                                             std::istreambuf_iterator<char>());
    ASSERT_EQ(expected.size(), yv12Size(352, 288));

    codec::DrVideoDecoderJPEG adapter(1);
    adapter.setFrameType(0, 0);
    PictureBytes picture;
    codec::DecodeRequest r = requestFor(176, 144);
    r.data = coded.data();
    r.length = static_cast<std::int32_t>(coded.size());
    r.progressive = 1;
    ASSERT_TRUE(decodeGrowingOnce(adapter, r, picture));
    ASSERT_EQ(r.width, 352);
    ASSERT_EQ(r.height, 288);
    // ffmpeg writes Y, U, V; the picture is YV12 (Y, V, U).
    const std::size_t y = 352 * 288, c = y / 4;
    auto maxDiff = [&](std::size_t at, std::size_t from, std::size_t n) {
        int worst = 0;
        for (std::size_t i = 0; i < n; ++i)
            worst = std::max(worst, std::abs(int(picture[at + i]) - int(expected[from + i])));
        return worst;
    };
    EXPECT_LE(maxDiff(0, 0, y), 1);
    EXPECT_LE(maxDiff(y, y + c, c), 1);
    EXPECT_LE(maxDiff(y + c, y, c), 1);
}

// Trimming a 1080p picture works in a buffer of the decoded size, not of the default D1 size, and keeps
// what the margins leave, scaled back over the whole picture.
TEST(TrimPicture, WorksInABufferOfTheDecodedSize) {
    const int w = 1920, h = 1080;
    PictureBytes picture(yv12Size(w, h));
    for (int row = 0; row < h; ++row)
        std::memset(picture.data() + std::size_t(row) * w, row < 8 || row >= h - 8 ? 255 : 100, w);
    std::vector<std::uint8_t> work(defaultPictureBytes);
    trimPicture(picture, w, h, codec::CropRect{0, 8, 0, 8}, work);
    EXPECT_GE(work.size(), yv12Size(w, h));
    for (int row : {0, 1, h / 2, h - 2, h - 1})
        EXPECT_EQ(picture[std::size_t(row) * w + w / 2], 100) << "row " << row;

    // Margins that leave nothing leave the picture untouched.
    PictureBytes small(yv12Size(64, 48), 77);
    std::vector<std::uint8_t> none;
    trimPicture(small, 64, 48, codec::CropRect{32, 0, 32, 0}, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(small[0], 77);
}

} // namespace
} // namespace Vorel
