// The camera-grid composer: layouts, cell sizes, titles, and the pixels of each cell against ffmpeg's
// own decode and scaling of the same coded pictures.
#include "videoexport/PseudoScreen.h"

#include "display/CellFit.h"
#include "media/picture/YuvPicture.h"
#include "videoexport/PreviewSink.h"

#include "support/ExportTestKit.h"
#include "tests/fixtures/CodedStreams.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <set>

using namespace Vorel;
using namespace Vorel::savevideo;
using reeltest::Bytes;

namespace {

// With these sizes a 4:2:0 picture has 101376 luma bytes and two chroma planes of 25344 bytes.
// Both sides are even, so no chroma row or column is split.
constexpr int kW = 352, kH = 288;

struct Streams {
    reeltest::TempDir dir;
    std::vector<reeltest::CodedStream> coded;
    std::vector<std::string> files;
};

const std::vector<std::pair<reeltest::StreamKind, std::string>>& kinds() {
    static const std::vector<std::pair<reeltest::StreamKind, std::string>> k = {
        {reeltest::StreamKind::Mpeg4, "-c:v mpeg4 -g 4 -q:v 2"},
        {reeltest::StreamKind::H264, "-c:v libx264 -profile:v baseline -bf 0 -g 4 -qp 10 -x264-params aud=1"},
        {reeltest::StreamKind::Jpeg, "-c:v mjpeg -pix_fmt yuvj420p -q:v 2"},
    };
    return k;
}

// Coding runs on the first call, so a run filtered down to the layout tests does not start it. The
// later calls share the same result, and the temporary folder stays for the whole process because
// it lives in the same static object.
const Streams& streams() {
    static Streams s;
    // The static initialiser runs the lambda once; without it each call would code the streams
    // again.
    static const bool made = [] {
        std::vector<reeltest::StreamSpec> specs;
        for (const auto& [kind, args] : kinds())
            specs.push_back({kind, kW, kH, 3, args});
        s.coded = reeltest::makeCodedStreams(s.dir, specs);
        return true;
    }();
    (void)made;
    return s;
}

// Anything that is neither MPEG-4 nor H.264 falls through to JPEG, so a kind added to kinds()
// needs its own branch here.
std::int16_t codecOf(reeltest::StreamKind k) {
    return k == reeltest::StreamKind::Mpeg4
               ? codec::kCodecMpeg4
               : (k == reeltest::StreamKind::H264 ? codec::kCodecH264 : codec::kCodecJpeg);
}

// Wraps one coded packet as a recorded frame and fills a node from it. The camera is counted from
// 0, the picture size travels in the two ext words, and text becomes the frame's own title. The
// frame points at the packet's bytes, so the tests keep the packet alive while they use the node.
std::unique_ptr<FrameItemNode> item(const Bytes& packet, int camera, std::int16_t codecId, bool key,
                                    int second = 5, const char* text = "") {
    Frame f;
    f.type = key ? FrameType::KEY : FrameType::INTER;
    f.channel = static_cast<std::uint8_t>(camera);
    f.time = Spot(1, PackedTime(2024, 3, 9, 14, 30, second), 0);
    f.size = static_cast<std::uint32_t>(packet.size());
    f.data = packet.data();
    f.extWord1 = kW;
    f.extWord2 = kH;
    f.setExtText(text);
    auto n = std::make_unique<FrameItemNode>();
    codec::FrameInfoSearch hints;
    hints.codec = codecId;
    n->fill(hints, f, static_cast<std::uint16_t>(camera), true, 0);
    return n;
}

// Mean squared error over the three colour channels, turned into decibels. An error of about 65
// gives 65025 / 65 = 1000, which is 30 dB, or roughly 8 levels off per channel. The rectangle must
// not be empty and must lie inside both images.
double psnr(const QImage& a, const QImage& b, const QRect& r) {
    double se = 0;
    long n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                se += d * d;
                ++n;
            }
        }
    const double mse = se / static_cast<double>(n);
    // Equal pictures have an error of 0, which cannot be divided by, so they get a fixed high
    // score.
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Counts pure white only; the grey edge pixels of smoothed letters are left out, so the thresholds
// in the tests stay well below a title's full area.
int whitePixels(const QImage& img, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixel(x, y) == qRgb(255, 255, 255);
    return n;
}

class PseudoScreenTest : public ::testing::Test {
protected:
    // Painting text needs a QGuiApplication, so it has to exist before the first test sets up a
    // composer.
    static void SetUpTestSuite() { exporttest::ensureGuiApp(); }
};

// The pairs sit on both sides of the steps: 4 cameras still fit 2 x 2, the fifth moves to 3 x 3,
// and 32 cameras need 6 x 6 because 5 x 5 holds only 25.
TEST_F(PseudoScreenTest, LayoutChoice) {
    const std::pair<int, int> cases[] = {{1, 1},   {2, 4},   {4, 4},   {5, 9},  {9, 9},
                                         {10, 16}, {17, 25}, {26, 36}, {32, 36}};
    for (auto [cameras, cells] : cases)
        EXPECT_EQ(PseudoScreen::layoutCellCount(PseudoScreen::chooseLayout(cameras)), cells) << cameras;
}

// The division remainder goes to the last column: 640 / 3 is 213, and 640 - 2 * 213 leaves 214.
// With six columns it is 106 five times, then 110. The heights divide evenly, 480 / 3 = 160 and
// 480 / 6 = 80.
TEST_F(PseudoScreenTest, CellSizesAt640x480) {
    struct Case {
        std::uint32_t mask;
        int cells, w, h, lastW, lastH;
    };
    const Case cases[] = {
        {0x1FF, 9, 213, 160, 214, 160},
        {0xFFFFFFFFu, 36, 106, 80, 110, 80},
        {0x1, 1, 640, 480, 640, 480},
        {0xF, 4, 320, 240, 320, 240},
    };
    for (const Case& c : cases) {
        PseudoScreen s;
        ASSERT_TRUE(s.setup(c.mask, nullptr, 640, 480, Rect{0, 0, 320, 240}, true, false, false));
        ASSERT_EQ(s.cellCount(), c.cells);
        // Cells run row by row, so side - 1 is the end of the first row and cells - 1 is the
        // bottom right corner.
        const int side = static_cast<int>(std::lround(std::sqrt(c.cells)));
        EXPECT_EQ(s.cellRect(0).width(), c.w);
        EXPECT_EQ(s.cellRect(0).height(), c.h);
        EXPECT_EQ(s.cellRect(side - 1).width(), c.lastW);
        EXPECT_EQ(s.cellRect(c.cells - 1).height(), c.lastH);
        // Right and bottom are exclusive edges, so the last cell must end exactly at the picture's
        // size with no gap left by rounding.
        EXPECT_EQ(s.cellRect(c.cells - 1).right, 640);
        EXPECT_EQ(s.cellRect(c.cells - 1).bottom, 480);
    }
    // A mask without cameras has nothing to lay out and has to be refused.
    PseudoScreen none;
    EXPECT_FALSE(none.setup(0, nullptr, 640, 480, Rect{}, true, false, false));
}

// Cells are filled in ascending order of the mask's bits, while titles count cameras from 1: bit 2
// becomes cell 0 titled "3. Camera", bit 6 becomes cell 1 titled "7. Camera". A camera outside the
// mask maps to -1.
TEST_F(PseudoScreenTest, TitlesOfTheMaskAndOfTheFrame) {
    PseudoScreen s;
    ASSERT_TRUE(s.setup((1u << 2) | (1u << 6), nullptr, 640, 480, Rect{}, true, false, false));
    ASSERT_EQ(s.cellCount(), 4);
    EXPECT_EQ(s.cellTitle(0), "3. Camera");
    EXPECT_EQ(s.cellTitle(1), "7. Camera");
    EXPECT_EQ(s.cellOfCamera(6), 1);
    EXPECT_EQ(s.cellOfCamera(3), -1);
    // Cells without a camera stay black inside their frame.
    const QImage cells = s.cellsImage();
    EXPECT_EQ(cells.pixel(s.cellRect(3).left + 50, s.cellRect(3).top + 50), qRgb(0, 0, 0));
    EXPECT_EQ(cells.pixel(s.cellRect(3).left, s.cellRect(3).top + 10), qRgb(0xAA, 0xAA, 0xAA));

    // A JPEG picture decodes without any other, so one packet is enough to get a drawn cell.
    const auto& jpeg = streams().coded[2];
    ASSERT_FALSE(jpeg.packets.empty());
    PseudoScreen t;
    ASSERT_TRUE(t.setup(1u << 4, nullptr, 320, 240, Rect{}, true, false, false));
    auto gate = item(jpeg.packets[0], 4, codec::kCodecJpeg, true, 5, "Gate");
    EXPECT_EQ(t.draw(*gate, 4, true), PseudoScreen::Decoded);
    // The drawn title: white text in the cell's top band, none before.
    EXPECT_GT(whitePixels(t.cellsImage(), QRect(3, 1, 120, 16)), 10);
    EXPECT_EQ(PseudoScreen::timeText(PackedTime(2024, 3, 9, 14, 30, 5)), "2024-03-09 14:30:05");
}

// Three cameras share a 2 x 2 grid, one codec each. Two pictures are drawn per camera, so for the
// codecs with inter pictures the final cell is right only if the decoder kept the first picture as
// its reference.
TEST_F(PseudoScreenTest, CellPixelsMatchFfmpegsDecodeScaledToTheCell) {
    const Streams& st = streams();
    PseudoScreen s;
    ASSERT_TRUE(s.setup(0x7, nullptr, 640, 480, Rect{}, true, false, false));
    for (std::size_t cam = 0; cam < st.coded.size(); ++cam) {
        const auto& c = st.coded[cam];
        ASSERT_GE(c.packets.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            auto n = item(c.packets[i], static_cast<int>(cam), codecOf(kinds()[cam].first), c.key[i]);
            ASSERT_EQ(s.draw(*n, static_cast<int>(cam), true), PseudoScreen::Decoded) << cam << " " << i;
        }
    }
    // Both images are taken after all the drawing, so the cells show the second picture and are
    // compared with reference[1] below.
    const QImage cells = s.cellsImage();
    const QImage output = s.outputImage();
    for (std::size_t cam = 0; cam < st.coded.size(); ++cam) {
        const Rect cell = s.cellRect(s.cellOfCamera(static_cast<int>(cam)));
        // The height comes before the width in this call.
        const Rect target = fitPictureRect(kH, kW, cell, false);
        ASSERT_FALSE(target.isEmpty());
        // ffmpeg's decode of the second picture (its own reference) scaled to the target by ffmpeg.
        const auto& ref = st.coded[cam].reference;
        ASSERT_GE(ref.size(), 2u);
        // The file behind this path is written in I420 order, whatever the variable is called.
        const std::string yv12 = st.dir.file("ref" + std::to_string(cam) + ".yuv");
        const std::string bgr = st.dir.file("ref" + std::to_string(cam) + ".bgr");
        // Back to I420 (U before V) for ffmpeg.
        Bytes i420 = ref[1];
        // The reference holds luma, then V at 101376, then U at 126720. The two copies swap the
        // chroma planes; left as they are, red and blue would be mixed up in ffmpeg's result.
        const std::size_t y = kW * kH, q = y / 4;
        std::copy(ref[1].begin() + static_cast<long>(y + q), ref[1].begin() + static_cast<long>(y + 2 * q),
                  i420.begin() + static_cast<long>(y));
        std::copy(ref[1].begin() + static_cast<long>(y), ref[1].begin() + static_cast<long>(y + q),
                  i420.begin() + static_cast<long>(y + q));
        reeltest::writeBytes(yv12, i420);
        // Camera 2 is the JPEG stream, whose samples are full range. Reading them as yuv420p would
        // stretch the contrast and spoil the comparison.
        const std::string in = cam == 2 ? "yuvj420p" : "yuv420p";
        ASSERT_TRUE(reeltest::runQuiet(
            "ffmpeg -nostdin -y -v error -f rawvideo -pix_fmt " + in + " -s " + std::to_string(kW) + "x" +
            std::to_string(kH) + " -i '" + yv12 + "' -vf scale=" + std::to_string(target.width()) + ":" +
            std::to_string(target.height()) + ":flags=bilinear -f rawvideo -pix_fmt bgr24 '" + bgr + "'"));
        const Bytes px = reeltest::readBytes(bgr);
        // The size has to match before the bytes are wrapped in a QImage, which reads them in
        // place and does not check their length.
        ASSERT_EQ(px.size(), static_cast<std::size_t>(target.width() * target.height() * 3));
        // Starting from a copy of the cells leaves the surroundings equal, and painting on it does
        // not touch the original.
        QImage want = cells.copy();
        // ffmpeg packs rows without padding while QImage assumes rows aligned to 4 bytes by
        // default, so the stride is given. The buffer px must outlive this image.
        const QImage scaled(px.data(), target.width(), target.height(), target.width() * 3,
                            QImage::Format_BGR888);
        {
            // The block ends the painter before the pixels are read.
            QPainter p(&want);
            p.drawImage(target.left, target.top, scaled);
        }
        // Inside the picture, below the title band and inside the frame.
        const QRect inner(target.left + 4, target.top + 20, target.width() - 8, target.height() - 24);
        const double db = psnr(cells, want, inner);
        EXPECT_GT(db, 30.0) << "camera " << cam << ": " << db << " dB";
        std::fprintf(stderr, "camera %zu cell against ffmpeg: %.1f dB\n", cam, db);
        // The title is drawn over the picture, the time only on the output picture.
        EXPECT_GT(whitePixels(cells, QRect(cell.left + 3, cell.top + 1, 90, 15)), 10) << cam;
    }
    // Set the variable to a file name to look at the composed picture; unset, nothing is saved.
    if (const char* shot = std::getenv("REEL_EXPORT_SHOT"))
        output.save(QString::fromUtf8(shot));
    // The band is centred on x = 320, close to the bottom of the 480 rows.
    const QRect timeBand(200, 455, 240, 18);
    EXPECT_GT(whitePixels(output, timeBand), 20);
    // The pictures may hold white pixels here themselves, so the two counts are compared instead
    // of asking for none in the cells.
    EXPECT_LT(whitePixels(cells, timeBand), whitePixels(output, timeBand));

    // The picture handed to the writer is the output picture, bottom-up.
    const std::uint8_t* dib = s.currentPicture();
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(s.pictureBytes(), 640u * 480u * 3u);
    const std::uint8_t* lastRow = dib; // the picture's bottom row comes first
    // One row is 1920 bytes, a multiple of 4, so it carries no padding and the whole row can be
    // compared.
    EXPECT_EQ(0, std::memcmp(lastRow, output.constScanLine(479), 640 * 3));
}

// The steps share one composer on purpose: each depends on the decoder state and the pixels left
// by the one before.
TEST_F(PseudoScreenTest, DrawingWithoutPaintAndFailedDecodesChangeNoPixel) {
    const auto& h264 = streams().coded[1];
    PseudoScreen s;
    ASSERT_TRUE(s.setup(0x1, nullptr, 320, 240, Rect{}, true, false, false));
    auto first = item(h264.packets[0], 0, codec::kCodecH264, true);
    const QImage before = s.outputImage();
    // Without paint the packet must still reach the decoder. The next picture is an inter picture
    // and could not be decoded if this one had been skipped.
    EXPECT_EQ(s.draw(*first, 0, false), PseudoScreen::NotDrawn);
    EXPECT_EQ(s.outputImage(), before) << "decode only";
    auto second = item(h264.packets[1], 0, codec::kCodecH264, false);
    ASSERT_EQ(s.draw(*second, 0, true), PseudoScreen::Decoded) << "the decoder kept its state";
    const QImage painted = s.outputImage();
    EXPECT_NE(painted, before);

    // These bytes contain no zero, so no H.264 start code can be found in them.
    const Bytes junk(300, 0x5A);
    auto bad = item(junk, 0, codec::kCodecH264, false);
    EXPECT_EQ(s.draw(*bad, 0, true), PseudoScreen::DecodeFailed);
    EXPECT_EQ(s.outputImage(), painted) << "the cell keeps its picture";

    // A recorder header whose payload would start past the data.
    Bytes header(40, 0);
    header[0] = 0x15;
    header[1] = 0x1D;
    header[2] = 0xFF;
    header[3] = 0xFF;
    header[4] = 200; // header length beyond the data
    auto past = item(header, 0, codec::kCodecH264, true);
    EXPECT_EQ(s.draw(*past, 0, true), PseudoScreen::DecodeFailed);
    EXPECT_EQ(s.draw(*second, 7, true), PseudoScreen::NotDrawn) << "no cell";
    // The mask has bits 0 to 31 only, and shifting by 40 would be undefined, so this case is
    // separate from a camera that merely has no cell.
    EXPECT_EQ(s.draw(*second, 40, true), PseudoScreen::NotDrawn) << "camera above 31";
}

// Nearest neighbour copies source pixels and so adds no new colours, whereas smoothing blends
// neighbours. The test collects the source's colours and looks the drawn pixels up among them.
TEST_F(PseudoScreenTest, NearestNeighbourWhenSmoothingIsOff) {
    const auto& jpeg = streams().coded[2];
    PseudoScreen s;
    ASSERT_TRUE(s.setup(0x1, nullptr, 640, 480, Rect{}, true, false, false));
    s.setSmoothScaling(false);
    auto n = item(jpeg.packets[0], 0, codec::kCodecJpeg, true);
    ASSERT_EQ(s.draw(*n, 0, true), PseudoScreen::Decoded);
    // Every pixel of the enlarged picture is one of the source picture's own colours.
    Bytes rgb(static_cast<std::size_t>(kW * kH * 3));
    // A copy, because the range conversion on the next line works in place and the streams are
    // shared between tests.
    Bytes yv12 = streams().coded[2].reference[0];
    fullRangeToStudio(yv12.data(), kW, kH);
    ASSERT_TRUE(yuv420ToRgb24(kW, yv12.data(), kH, rgb.data()));
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        colours.insert(rgb[i] | rgb[i + 1] << 8 | rgb[i + 2] << 16);
    const QImage cells = s.cellsImage();
    const Rect target = fitPictureRect(kH, kW, s.cellRect(0), false);
    int misses = 0, total = 0;
    for (int y = target.top + 30; y < target.bottom - 30; y += 7)
        for (int x = target.left + 5; x < target.right - 5; x += 7) {
            const QRgb p = cells.pixel(x, y);
            // Packs blue lowest and red highest, matching the byte order collected in the set.
            // Blue 10, green 20 and red 30 give 10 + 5120 + 1966080 = 1971210.
            misses += !colours.count(static_cast<std::uint32_t>(qBlue(p) | qGreen(p) << 8 | qRed(p) << 16));
            ++total;
        }
    // Just under 5 % may miss: of 4000 samples, at most 199.
    EXPECT_LT(misses, total / 20) << misses << " of " << total;
    s.setSmoothScaling(true);
    ASSERT_EQ(s.draw(*n, 0, true), PseudoScreen::Decoded);
    // The same packet drawn again with smoothing must look different, which shows that the switch
    // takes effect.
    EXPECT_NE(s.cellsImage(), cells);
}

// Counts the calls and keeps the latest flags and picture. It has no lock, so the calls must come
// from the test's own thread.
class RecordingPreview : public PreviewSink {
public:
    void createPreview(const Rect&, bool, bool shown, bool draw) override {
        created++;
        shown_ = shown;
        draw_ = draw;
    }
    void destroyPreview() override { destroyed++; }
    void setPreviewShown(bool s) override { shown_ = s; }
    void setPreviewDrawEnabled(bool on) override { draw_ = on; }
    bool previewShown() const override { return shown_; }
    void previewPicture(QImage cells) override {
        pictures++;
        last = std::move(cells);
    }
    int created = 0, destroyed = 0, pictures = 0;
    bool shown_ = false, draw_ = false;
    QImage last;
};

// Asking for the current picture is what feeds the preview, and only while it is both live and
// shown. Each condition is switched by itself to show that it counts.
TEST_F(PseudoScreenTest, PreviewGetsCopiesOfTheCellsOnlyWhenLiveAndShown) {
    RecordingPreview preview;
    PseudoScreen s;
    ASSERT_TRUE(s.setup(0x3, &preview, 320, 240, Rect{0, 0, 320, 240}, true, true, false));
    EXPECT_EQ(preview.created, 1);
    s.currentPicture();
    EXPECT_EQ(preview.pictures, 0) << "not live";
    s.setLivePreview(true);
    EXPECT_TRUE(preview.draw_);
    // Going live may deliver a picture of its own, so the later counts are measured from here.
    const int afterLive = preview.pictures;
    s.currentPicture();
    EXPECT_EQ(preview.pictures, afterLive + 1);
    EXPECT_EQ(preview.last.size(), QSize(320, 240));
    s.showPreview(false);
    s.currentPicture();
    EXPECT_EQ(preview.pictures, afterLive + 1);
    s.stop();
    EXPECT_EQ(preview.destroyed, 1);
    // After stop there is no picture to hand out any more, which callers see as null.
    EXPECT_EQ(s.currentPicture(), nullptr);
}

} // namespace
