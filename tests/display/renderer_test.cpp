/*
 * Checks the renderer and its colour-key compositing by comparing the bytes it produces with
 * values computed independently in the tests. Most renderer tests take the same path: init,
 * createSurfaces, fill the OSD surface with the key, draw a YV12 picture, paint over it through
 * the DC, present, then read the composed image inside a callback. The order matters, because the
 * picture shows only where the OSD still holds the key when it is presented. The renderer keeps a
 * first-creation state outside its instances, so tests that depend on the fallback reset it first.
 */
#include "display/ColorKey.h"
#include "display/DrawMode.h"
#include "display/IDDraw.h"
#include "display/NullPlaybackOwner.h"
#include "display/PictureArea.h"
#include "media/picture/ColorPrimitives.h"
#include "media/picture/YuvPicture.h"
#include "platform/Yv12Layout.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace Vorel {
namespace {

// Keeps the arguments of two owner callbacks in call order, so a test can check both that a report
// came and that it came only once.
struct RecordingOwner : NullPlaybackOwner {
    std::vector<int> depthLow, boxes;
    void colorDepthLow(int bytes) override { depthLow.push_back(bytes); }
    void messageBox(int id) override { boxes.push_back(id); }
};

// Stores the rectangles announced to the target in order; the last element belongs to the most
// recent present.
struct RecordingTarget : PresentTarget {
    std::vector<QRect> rects;
    void updateRect(const QRect& r) override { rects.push_back(r); }
};

// A picture whose Y ramps across and down and whose chroma differs per quadrant, so that any row,
// column or plane slip shows.
std::vector<std::uint8_t> testPicture(int w, int h) {
    std::vector<std::uint8_t> p(yv12Size(w, h));
    // The modulo keeps luma in 16..235, the studio range. Horizontal neighbours differ by 3 and
    // vertical ones by 2 except at the wrap: x=100, y=50 gives 16 + 400 % 220 = 196.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[std::size_t(y) * w + x] = std::uint8_t(16 + (x * 3 + y * 2) % 220);
    // V lies directly after luma and U after V. For 176x144 the V plane starts at 25344 and the U
    // plane at 31680.
    std::uint8_t* v = p.data() + std::size_t(w) * h;
    std::uint8_t* u = v + std::size_t(w / 2) * (h / 2);
    // V changes from left to right and U from top to bottom, so exchanged planes give wrong
    // colours in the picture and not just a uniform shift.
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            v[y * (w / 2) + x] = x < w / 4 ? 90 : 200;
            u[y * (w / 2) + x] = y < h / 4 ? 70 : 180;
        }
    return p;
}

// BT.601 studio range to RGB, written out here as the oracle of the conversion.
void studioRgb(int y, int u, int v, int& r, int& g, int& b) {
    // Limits the value before rounding, so the result stays within 0..255 even for Y, U and V
    // combinations that lie outside the RGB cube.
    auto clamp = [](double x) { return int(std::lround(std::min(255.0, std::max(0.0, x)))); };
    // Luma 16 maps to 0 and luma 235 to 1.164 * 219 = 254.9, which rounds to 255.
    const double l = 1.164 * (y - 16);
    r = clamp(l + 1.596 * (v - 128));
    g = clamp(l - 0.392 * (u - 128) - 0.813 * (v - 128));
    b = clamp(l + 2.017 * (u - 128));
}

// Gives each test the same starting state, since the values set below are shared by all renderers
// in the process and would otherwise carry over from the test before.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Whether createSurfaces may fall back from a refused mode depends on this being the first
        // creation, so a leftover state would change which mode a test gets.
        IDDraw::resetFirstCreationForTest();
        // A full-screen size of 800x600 is assumed throughout; one test below uses a larger
        // picture area on purpose.
        pictureArea().fullScreenWidth = 800;
        pictureArea().fullScreenHeight = 600;
    }
};

// A single known bit is kept, and so is the pair 0x140. Other combinations such as 0x41 or 0x300,
// as well as zero and the unknown bit 0x1000, become 127, which has all seven low bits set.
TEST(DrawModeValidation, Table) {
    struct Case {
        int given, validated;
    } cases[] = {{0xF7F, 127},   {-1, 127},    {0, 127}, {0x41, 127},    {0x300, 127}, {0x140, 0x140},
                 {0x100, 0x100}, {0x40, 0x40}, {1, 1},   {0x800, 0x800}, {0x1000, 127}};
    for (const Case& c : cases)
        EXPECT_EQ(validateDrawMode(c.given), c.validated) << std::hex << c.given;
}

// The rows pin the order of preference. With 0x7E on offer, bit 1 is missing and 0x40 wins
// although 2 and 4 are also there; with 0x06 it is 2, and with 0x04 only 4 remains.
TEST_F(RendererTest, CreationTakesTheFirstModeTheDisplayAccepts) {
    struct Case {
        int requested;
        RendererCaps caps;
        int created;
        bool systemMemory;
    } cases[] = {
        {0xF7F, {}, 1, false},
        {-1, {0x7E, 0x7F}, 0x40, false},
        {0x140, {}, 0x40, false},
        {0x7F, {0x06, 0x7F}, 2, false},
        {0x7F, {0x04, 0x7F}, 4, false},
        {0x20, {0x00, 0x20}, 0x20, true},  // nothing in video memory: the same modes in system memory
        {0x04, {0x40, 0x40}, 0x40, false}, // YUY2 refused: the display-format surface as 32-bit RGB
    };
    FixedDisplayInfo display(4);
    for (const Case& c : cases) {
        // Each row must count as a first creation, otherwise the fallbacks would be tested for the
        // first row only.
        IDDraw::resetFirstCreationForTest();
        IDDraw renderer(display, c.caps);
        ASSERT_TRUE(renderer.init(nullptr));
        ASSERT_TRUE(renderer.createSurfaces(c.requested, false, Rect{0, 0, 720, 540}))
            << std::hex << c.requested;
        EXPECT_EQ(renderer.drawMode(), c.created) << std::hex << c.requested;
        EXPECT_EQ(renderer.systemMemory(), c.systemMemory) << std::hex << c.requested;
    }
}

// The same request gives two results: the first call settles for yuv420Fast, the second fails
// because the fallback has been used up. The last call shows that a failed creation leaves the
// renderer able to create a plain mode.
TEST_F(RendererTest, OverlayModeFallsBackOnlyOnTheFirstCreation) {
    FixedDisplayInfo display(4);
    IDDraw renderer(display);
    ASSERT_TRUE(renderer.init(nullptr));
    ASSERT_TRUE(renderer.createSurfaces(DrawMode::overlayYuv420, false, Rect{0, 0, 720, 540}));
    EXPECT_EQ(renderer.drawMode(), DrawMode::yuv420Fast);
    EXPECT_FALSE(renderer.createSurfaces(DrawMode::overlayYuv420, false, Rect{0, 0, 720, 540}));
    EXPECT_TRUE(renderer.createSurfaces(DrawMode::rgb24, false, Rect{0, 0, 720, 540}));
}

// The 16-bit key is the 32-bit one reduced to 5-6-5: red and blue 0x0F become 0x0F >> 3 = 1, and
// green stays 0, giving 1 << 11 | 1 = 0x0801.
TEST_F(RendererTest, DepthDecidesKeyAndReports) {
    struct Case {
        int bytes;
        std::uint32_t key;
        bool reported;
    } cases[] = {{4, 0x000F000F, false}, {3, 0x000F000F, false}, {2, 0x0801, true}};
    for (const Case& c : cases) {
        FixedDisplayInfo display(c.bytes);
        // A new owner for each row keeps reports of one depth out of the next row's comparison.
        RecordingOwner owner;
        IDDraw renderer(display);
        ASSERT_TRUE(renderer.init(&owner));
        ASSERT_TRUE(renderer.createSurfaces(0xF7F, false, Rect{0, 0, 320, 240}));
        EXPECT_EQ(renderer.colorKey(), c.key);
        // Comparing whole vectors also fails on a repeated report: two bytes per pixel must give
        // exactly one entry, the deeper displays none.
        EXPECT_EQ(owner.depthLow, c.reported ? std::vector<int>{c.bytes} : std::vector<int>{});
    }
    // One byte per pixel is refused by init itself, and the owner hears of it through a message
    // box rather than through colorDepthLow.
    FixedDisplayInfo mono(1);
    RecordingOwner owner;
    IDDraw renderer(mono);
    EXPECT_FALSE(renderer.init(&owner));
    EXPECT_EQ(owner.boxes, std::vector<int>{10009});
}

// The destination starts as 0x55 and stands for the picture. Only pixel 1 may change, so the
// result shows directly which OSD pixels were taken for the key.
TEST(ColorKeyCompose, PictureShowsWhereTheOsdHoldsTheKey) {
    for (int bytes : {2, 3, 4}) {
        const int w = 4;
        std::vector<std::uint8_t> osd(w * bytes), dst(w * bytes, 0x55);
        fillWithKey(osd.data(), w * bytes, w, 1, bytes);
        // Pixel 1 is text (white), pixel 2 is the key with a different top byte (32-bit only).
        std::memset(osd.data() + bytes, 0xFF, bytes);
        // Pixel 2 occupies bytes 8 to 11, and byte 11 is its top byte. Clearing it must not turn
        // the pixel into text.
        if (bytes == 4)
            osd[2 * 4 + 3] = 0x00;
        composeKeyed(osd.data(), w * bytes, dst.data(), w * bytes, w, 1, bytes);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t expected = x == 1 ? 0xFF : 0x55;
            for (int b = 0; b < bytes; ++b)
                EXPECT_EQ(dst[x * bytes + b], expected) << bytes << " bytes, pixel " << x;
        }
    }
    std::uint8_t px[2];
    // Checks the stored byte order as well as the value: 0x01 comes first, then 0x08.
    fillWithKey(px, 2, 1, 1, 2);
    EXPECT_EQ(px[0] | (px[1] << 8), 0x0801);
}

// The keyed compose, for row widths around the vector widths, padded pitches and OSD pixels that are the
// key, the key with another top byte, near misses of the key and text: a pixel is replaced exactly when
// its bytes are not the key's as the display stores them (16-bit 01 08; 24- and 32-bit 0F 00 0F, the top
// byte of 32 not compared), and nothing past the row is written.
TEST(ColorKeyCompose, ReplacesEveryPixelThatIsNotTheKey) {
    // The fixed seed makes a failing pixel come back on the next run.
    std::mt19937 random(7);
    for (int bytes : {2, 3, 4}) {
        const std::uint32_t key = colorKeyFor(bytes);
        // The key is spelled out as bytes and not derived from colorKeyFor, so an error in that
        // function cannot hide in the expected result too.
        const std::vector<std::uint8_t> keyBytes =
            bytes == 2 ? std::vector<std::uint8_t>{0x01, 0x08} : std::vector<std::uint8_t>{0x0F, 0x00, 0x0F};
        for (int w : {1, 3, 4, 7, 8, 9, 15, 16, 17, 33, 61}) {
            // The five extra bytes give each row a different alignment and leave a gap after it.
            // With w=3 and four bytes per pixel the second row starts at byte 17.
            const int h = 3, pitch = w * bytes + 5;
            std::vector<std::uint8_t> osd(std::size_t(pitch) * h), picture(osd.size());
            for (auto& b : picture)
                b = std::uint8_t(random());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    std::uint8_t* px = osd.data() + y * pitch + x * bytes;
                    std::uint32_t value = key;
                    switch (random() % 4) {
                    case 0:
                        // For 16- and 24-bit pixels the added bits are beyond the bytes copied, so
                        // this case is then simply the key.
                        value = key | (random() << 24); // the key; the top byte is not compared
                        break;
                    case 1:
                        // In 32-bit pixels a flip of bits 24 to 31 touches only the ignored byte,
                        // so the pixel still counts as the key; a flip of any lower bit makes it
                        // text.
                        value = key ^ (1u << (random() % (8 * bytes))); // one bit off the key
                        break;
                    case 2:
                        value = std::uint32_t(random());
                        break;
                    default:
                        break;
                    }
                    std::memcpy(px, &value, bytes);
                }
            std::vector<std::uint8_t> expected = picture;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* o = osd.data() + y * pitch + x * bytes;
                    // Compares as many bytes as keyBytes holds, which is three for 32-bit pixels,
                    // so the top byte stays out of it.
                    const bool keyed = std::equal(keyBytes.begin(), keyBytes.end(), o);
                    EXPECT_EQ(isColorKey(o, bytes), keyed) << bytes << " bytes, pixel " << x;
                    if (!keyed)
                        std::memcpy(expected.data() + y * pitch + x * bytes, o, bytes);
                }
            // The output starts as the random picture, padding included, and the whole buffer is
            // compared. A byte written into the gap between rows therefore fails the test.
            std::vector<std::uint8_t> out = picture;
            composeKeyed(osd.data(), pitch, out.data(), pitch, w, h, bytes);
            ASSERT_EQ(out, expected) << bytes << " bytes, width " << w;
        }
    }
}

// What the renderer composes is what the plain steps give: the picture scaled into a canvas of the area,
// converted (the YUV modes over the whole canvas, the RGB modes over the drawn rectangle), then keyed
// with the OSD. Covers pictures read in place and through the staging surface, odd and scaled
// rectangles, and the band-wise conversion of every depth.
TEST_F(RendererTest, ComposedScreenEqualsThePlainSteps) {
    struct Case {
        int bytes, mode, w, h;
        Rect dst, src;
    } cases[] = {
        {4, DrawMode::yuv420Fast, 352, 288, Rect{11, 7, 200, 160}, Rect{0, 0, 352, 288}},
        {4, DrawMode::yuv420Fast, 2000, 1100, Rect{0, 0, 800, 600}, Rect{0, 0, 2000, 1100}},
        {4, DrawMode::yuv420Fast, 176, 144, Rect{100, 51, 276, 195}, Rect{0, 0, 176, 144}},
        {4, DrawMode::yuv420, 176, 146, Rect{3, 5, 331, 238}, Rect{9, 3, 150, 140}},
        {4, DrawMode::rgb32, 352, 288, Rect{13, 9, 190, 150}, Rect{0, 0, 352, 288}},
        {4, DrawMode::rgb32, 177, 145, Rect{21, 33, 198, 178}, Rect{0, 0, 177, 145}},
        {3, DrawMode::rgb24, 352, 288, Rect{13, 9, 190, 151}, Rect{0, 0, 352, 288}},
        {2, DrawMode::rgb565, 352, 288, Rect{13, 9, 191, 150}, Rect{0, 0, 352, 288}},
        {2, DrawMode::yuv420Fast, 352, 288, Rect{1, 1, 351, 287}, Rect{0, 0, 352, 288}},
    };
    std::mt19937 random(3);
    const int areaW = 800, areaH = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, mode " << c.mode << ", " << c.w << "x" << c.h);
        std::vector<std::uint8_t> picture(yv12Size(c.w, c.h));
        for (auto& b : picture)
            b = std::uint8_t(random());
        FixedDisplayInfo display(c.bytes);
        IDDraw renderer(display);
        ASSERT_TRUE(renderer.init(nullptr));
        ASSERT_TRUE(renderer.createSurfaces(c.mode, false, Rect{0, 0, areaW, areaH}));
        // The expected image is computed for the requested mode, so a fallback to another mode
        // would make the comparison below meaningless.
        ASSERT_EQ(renderer.drawMode(), c.mode);
        renderer.fillWorkSurface(Rect{0, 0, areaW, areaH});
        renderer.drawPicture(picture.data(), c.w, c.h, c.dst, c.src);
        {
            // The inner block ends the painter before the present. The first box starts four
            // pixels left of the picture and so crosses its edge, while the second lies wholly
            // inside.
            QPainter painter(renderer.getDC());
            painter.fillRect(QRect(c.dst.left - 4, c.dst.top + 10, 30, 7), QColor(250, 250, 250));
            painter.fillRect(QRect(c.dst.left + 40, c.dst.top + 40, 9, 9), QColor(10, 200, 30));
        }
        renderer.presentAll();

        // The plain steps.
        // The canvas starts black, as the renderer clears its picture surface.
        const YuvColor black = rgbToYuv601(0);
        // One value fills both chroma planes, since black has equal U and V; the luma plane is
        // overwritten next.
        std::vector<std::uint8_t> canvas(yv12Size(areaW, areaH), black.u);
        std::memset(canvas.data(), black.y, std::size_t(areaW) * areaH);
        const Rect dst = c.dst;
        Rect src = c.src;
        // Clips the source as the staging surface does. The 2000x1100 picture loses its right 80
        // columns and bottom 20 rows, and the remaining 1920x1080 are scaled to 800x600.
        if (c.w > 1920 || c.h > 1080)
            src = src.intersected(Rect{0, 0, 1920, 1080});
        // Equal sizes are copied and all others resized with nearest neighbour. The 177x145 case
        // takes the copy, whereas 352x288 into 350x286 is a resize.
        if (src.width() == dst.width() && src.height() == dst.height())
            copyYuv420Rect(picture.data(), c.w, c.h, src.left, src.top, canvas.data(), areaW, areaH, dst.left,
                           dst.top, dst.width(), dst.height());
        else
            resizeYuv420Rect(picture.data(), c.w, c.h, c.w,
                             PrimRect{src.left, src.top, src.width(), src.height()}, canvas.data(), areaW,
                             areaH, dst.left, dst.top, dst.width(), dst.height(), primInterNN);
        const bool yuvMode = c.mode == DrawMode::yuv420Fast || c.mode == DrawMode::yuv420;
        // Pixels are paired with chroma samples counting from the start of the converted area. For
        // an odd left edge such as 13, converting the cut rectangle and converting the whole
        // canvas can thus differ, so each mode needs its own extent.
        const int cw = yuvMode ? areaW : dst.width(), ch = yuvMode ? areaH : dst.height();
        std::vector<std::uint8_t> compact(yv12Size(cw, ch));
        if (yuvMode)
            compact = canvas;
        else
            cutYuv420Rect(canvas.data(), areaW, areaH, PrimRect{dst.left, dst.top, cw, ch}, compact.data());
        std::vector<std::uint8_t> rgb(std::size_t(cw) * ch * c.bytes);
        // The shown pictures convert with the studio-form equations.
        const Yv12Layout layout(cw, ch);
        const std::uint8_t* planes = compact.data();
        const PackedFormat packed = c.bytes == 4   ? PackedFormat::bgr32
                                    : c.bytes == 3 ? PackedFormat::bgr24
                                                   : PackedFormat::bgr565;
        // U and V are passed by their offsets because the buffer holds V before U.
        ASSERT_EQ(primOk, ColorPrimitives::yuv420ToPacked(colorRowKit(), packed, planes, cw,
                                                          planes + layout.uOffset(),
                                                          planes + layout.vOffset(), cw / 2, rgb.data(),
                                                          cw * c.bytes, PrimSize{cw, ch}, YuvForm::studio));
        // Origin of the converted buffer on the screen. In the RGB modes its first pixel belongs
        // at the corner of dst, so this is subtracted when indexing.
        const int ox = yuvMode ? 0 : dst.left, oy = yuvMode ? 0 : dst.top;

        const SoftSurface& osd = renderer.osdSurface();
        renderer.readCompose([&](const QImage& img) {
            // A failed assertion leaves only the callback, not the test, so the loop goes on with
            // the next case.
            ASSERT_FALSE(img.isNull());
            const std::uint32_t key = colorKeyFor(c.bytes);
            int wrong = 0;
            for (int y = dst.top; y < dst.bottom; ++y)
                for (int x = dst.left; x < dst.right; ++x) {
                    const std::uint8_t* o = osd.bits() + std::size_t(y) * osd.pitch() + x * c.bytes;
                    // Starting from zero leaves the bytes a 2- or 3-byte pixel does not fill at
                    // zero, so one mask serves every depth.
                    std::uint32_t ov = 0;
                    std::memcpy(&ov, o, c.bytes);
                    const bool keyed = (ov & 0xFFFFFF) == key;
                    std::uint8_t want[4];
                    std::memcpy(want, keyed ? &rgb[(std::size_t(y - oy) * cw + (x - ox)) * c.bytes] : o,
                                c.bytes);
                    // Picture pixels must come out with 0xFF in the fourth byte, whatever the
                    // conversion put there. OSD pixels keep their own byte.
                    if (c.bytes == 4 && keyed)
                        want[3] = 0xFF;
                    // Every wrong pixel is counted, but only the first three are listed, which
                    // keeps a total failure readable.
                    if (std::memcmp(img.constScanLine(y) + x * c.bytes, want, c.bytes) != 0 && ++wrong < 4)
                        ADD_FAILURE() << "pixel " << x << "," << y;
                }
            EXPECT_EQ(wrong, 0);
        });
    }
}

// The OSD changes between presents (painted, cleared back to the key, painted again within the rows the
// painter names) while the picture stays: after each present the screen is still out = osd == key ?
// picture : osd over the presented rectangle, the picture being the screen of an OSD that is all key.
TEST_F(RendererTest, ScreenFollowsEveryChangeOfTheOsd) {
    const int w = 176, h = 144, areaW = 320, areaH = 240;
    const auto picture = testPicture(w, h);
    const Rect dst{40, 30, 40 + w, 30 + h};
    struct Case {
        int bytes, mode;
    } cases[] = {{4, DrawMode::yuv420Fast}, {4, DrawMode::rgb32}, {4, DrawMode::yuv422},
                 {3, DrawMode::yuv420},     {3, DrawMode::rgb24}, {2, DrawMode::yuv420Fast}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, mode " << c.mode);
        FixedDisplayInfo display(c.bytes);
        IDDraw renderer(display);
        ASSERT_TRUE(renderer.init(nullptr));
        ASSERT_TRUE(renderer.createSurfaces(c.mode, false, Rect{0, 0, areaW, areaH}));
        renderer.fillWorkSurface(Rect{0, 0, areaW, areaH});
        renderer.drawPicture(picture.data(), w, h, dst, Rect{0, 0, w, h});
        renderer.presentAll();
        QImage plain;
        // The OSD is still all key at this point, so this is the bare picture. The deep copy keeps
        // it unchanged through the presents that follow.
        renderer.readCompose([&](const QImage& img) { plain = img.copy(); });
        ASSERT_FALSE(plain.isNull());

        // Compares the whole area against the current OSD, even after a partial present, so it
        // also catches damage outside the presented rectangle.
        auto expectKeyed = [&](const char* step) {
            SCOPED_TRACE(step);
            const SoftSurface& osd = renderer.osdSurface();
            const std::uint32_t key = colorKeyFor(c.bytes);
            renderer.readCompose([&](const QImage& img) {
                int wrong = 0;
                for (int y = 0; y < areaH; ++y)
                    for (int x = 0; x < areaW; ++x) {
                        const std::uint8_t* o = osd.bits() + std::size_t(y) * osd.pitch() + x * c.bytes;
                        std::uint32_t ov = 0;
                        std::memcpy(&ov, o, c.bytes);
                        const bool keyed = (c.bytes == 2 ? ov : ov & 0xFFFFFF) == key;
                        const std::uint8_t* want = keyed ? plain.constScanLine(y) + x * c.bytes : o;
                        if (std::memcmp(img.constScanLine(y) + x * c.bytes, want, c.bytes) != 0 &&
                            ++wrong < 4)
                            ADD_FAILURE() << "pixel " << x << "," << y << (keyed ? " (key)" : " (osd)");
                    }
                EXPECT_EQ(wrong, 0);
            });
        };
        {
            QPainter painter(renderer.getDC());
            // Covers columns 30 to 89 while the picture begins at 40, so the box lies partly over
            // the black border.
            painter.fillRect(QRect(30, 40, 60, 20), QColor(250, 250, 250));
            painter.setBrush(QColor(255, 255, 0));
            painter.drawEllipse(QRect(60, 100, 60, 20));
        }
        renderer.present(Rect{0, 0, areaW, areaH});
        expectKeyed("painted");
        // The box cleared back to the key: the picture shows there again.
        renderer.fillWorkSurface(Rect{30, 40, 90, 60});
        // Leaves a margin of ten pixels around the cleared box. The ellipse starting at row 100 is
        // outside and must stay on the screen untouched.
        renderer.present(Rect{20, 30, 100, 70});
        expectKeyed("cleared");
        // The shape replaced within the rows the painter names by a wider one.
        {
            // Only rows 96 to 123 are announced, so whatever is painted through this DC has to
            // stay within them.
            QPainter painter(renderer.getDC(Rect{0, 96, areaW, 124}));
            // Painting in the key colour erases: the picture shows through again. The box spans
            // columns 60 to 209, and the new ellipse is then drawn on top.
            painter.fillRect(QRect(60, 100, 150, 20), QColor(0x0F, 0, 0x0F));
            painter.setBrush(QColor(255, 255, 255));
            painter.drawEllipse(QRect(70, 98, 130, 24));
        }
        renderer.present(Rect{0, 96, areaW, 124});
        expectKeyed("repainted");
        // A new picture under the unchanged OSD.
        renderer.drawPicture(picture.data(), w, h, dst, Rect{0, 0, w, h});
        renderer.presentAll();
        expectKeyed("picture again");
    }
}

// The same picture drawn in every off-screen mode composes to the same screen (up to the rounding of the
// 16-bit modes), and the colours are those of BT.601 studio range: the picture's black is black.
TEST_F(RendererTest, EveryModeShowsThePicture) {
    const int w = 176, h = 144;
    const auto picture = testPicture(w, h);
    const Rect dst{40, 30, 40 + w, 30 + h};
    struct Case {
        int mode;
        // Largest error allowed per channel. A 5-bit channel that drops its low three bits can be
        // off by 7, hence 9 for the 16-bit modes and 3 for the others.
        int tolerance;
    } cases[] = {{1, 3}, {2, 3}, {4, 3}, {0x40, 3}, {0x20, 3}, {0x10, 9}, {8, 9}};
    FixedDisplayInfo display(4);
    for (const Case& c : cases) {
        IDDraw renderer(display);
        ASSERT_TRUE(renderer.init(nullptr));
        ASSERT_TRUE(renderer.createSurfaces(c.mode, false, Rect{0, 0, 320, 240}));
        ASSERT_EQ(renderer.drawMode(), c.mode);
        renderer.fillWorkSurface(Rect{0, 0, 320, 240});
        renderer.drawPicture(picture.data(), w, h, dst, Rect{0, 0, w, h});
        renderer.presentAll();
        renderer.readCompose([&](const QImage& img) {
            ASSERT_FALSE(img.isNull());
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int Y = picture[std::size_t(y) * w + x];
                    // Each chroma sample serves a 2x2 block. Pixel (101, 51) reads V at 25344 + 25
                    // * 88 + 50 = 27594, and U lies one chroma plane of 6336 bytes further.
                    const int V = picture[std::size_t(w) * h + (y / 2) * (w / 2) + x / 2];
                    const int U = picture[std::size_t(w) * h + (w / 2) * (h / 2) + (y / 2) * (w / 2) + x / 2];
                    int r, g, b;
                    studioRgb(Y, U, V, r, g, b);
                    const QRgb px = img.pixel(dst.left + x, dst.top + y);
                    // Keeps the largest error of any channel at any pixel, so one bad pixel is
                    // enough to exceed the tolerance.
                    worst = std::max(
                        {worst, std::abs(qRed(px) - r), std::abs(qGreen(px) - g), std::abs(qBlue(px) - b)});
                }
            EXPECT_LE(worst, c.tolerance) << "mode " << c.mode;
            // Outside the picture the surface stays black.
            EXPECT_EQ(img.pixel(10, 10) & 0xFFFFFF, 0u) << "mode " << c.mode;
        });
    }
}

// YUY2 stores two pixels in four bytes with shared chroma. The edges move inwards to even values:
// left 3 to 4, top 5 to 6, right 101 to 100, bottom 77 to 76.
TEST_F(RendererTest, Yuy2DestinationEdgesAreMadeEvenAndEveryRowIsCopied) {
    const int w = 100, h = 80;
    // A uniform picture keeps its value under any scaling, so only the position of the edges
    // decides the result.
    std::vector<std::uint8_t> picture(yv12Size(w, h), 200);
    FixedDisplayInfo display(4);
    IDDraw renderer(display);
    ASSERT_TRUE(renderer.init(nullptr));
    ASSERT_TRUE(renderer.createSurfaces(DrawMode::yuv422, false, Rect{0, 0, 320, 240}));
    renderer.drawPicture(picture.data(), w, h, Rect{3, 5, 101, 77}, Rect{0, 0, w, h});
    const SoftSurface& s = renderer.pictureSurface();
    // Luma sits in every second byte of a YUY2 row, hence the factor of 2.
    auto luma = [&](int x, int y) { return s.bits()[std::size_t(y) * s.pitch() + 2 * x]; };
    const std::uint8_t black = rgbToYuv601(0).y;
    // The scan goes past the requested right and bottom edges, so a row or column too many is
    // noticed as well.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 104; ++x) {
            const bool inside = x >= 4 && x < 100 && y >= 6 && y < 76;
            ASSERT_EQ(luma(x, y), inside ? 200 : black) << x << "," << y;
        }
}

TEST_F(RendererTest, OsdTextCoversThePictureAndTheKeyLetsItThrough) {
    const int w = 64, h = 48;
    // With all samples at 128 the picture is grey, about 1.164 * 112 = 130. The margin of 8 around
    // 128 below also takes in the 16-bit rounding.
    std::vector<std::uint8_t> picture(yv12Size(w, h), 128);
    for (int bytes : {2, 4}) {
        FixedDisplayInfo display(bytes);
        // Declared before the renderer that holds its address, so it is destroyed after it.
        RecordingTarget target;
        IDDraw renderer(display);
        renderer.setPresentTarget(&target);
        ASSERT_TRUE(renderer.init(nullptr));
        ASSERT_TRUE(renderer.createSurfaces(DrawMode::rgb32, false, Rect{0, 0, 160, 120}));
        renderer.fillWorkSurface(Rect{0, 0, 160, 120});
        renderer.drawPicture(picture.data(), w, h, Rect{0, 0, w, h}, Rect{0, 0, w, h});
        {
            QPainter painter(renderer.getDC());
            painter.fillRect(QRect(10, 10, 5, 5), QColor(255, 255, 255));
        }
        renderer.present(Rect{0, 0, 80, 60});
        ASSERT_FALSE(target.rects.empty());
        // The target must be told the presented rectangle, not the smaller one of the picture or
        // the text.
        EXPECT_EQ(target.rects.back(), QRect(0, 0, 80, 60));
        renderer.readCompose([&](const QImage& img) {
            // Pixel (12, 12) lies in the white box covering 10 to 14, and (30, 30) lies on the key
            // within the picture.
            EXPECT_EQ(qRed(img.pixel(12, 12)), 255) << bytes;
            EXPECT_NEAR(qRed(img.pixel(30, 30)), 128, 8) << bytes;
        });
    }
}

// restore returns true only when something was lost. After the DC request the explicit restore
// still has work to do, returns true once, and leaves the OSD as key, so the white painted in
// between is gone.
TEST_F(RendererTest, LostSurfacesAreRestoredWithTheOsdRefilled) {
    FixedDisplayInfo display(4);
    IDDraw renderer(display);
    ASSERT_TRUE(renderer.init(nullptr));
    ASSERT_TRUE(renderer.createSurfaces(0xF7F, false, Rect{0, 0, 160, 120}));
    EXPECT_FALSE(renderer.restore());
    renderer.markSurfacesLost();
    EXPECT_NE(renderer.getDC(), nullptr); // a DC request restores and retries
    {
        QPainter painter(renderer.getDC());
        painter.fillRect(QRect(0, 0, 160, 120), Qt::white);
    }
    EXPECT_TRUE(renderer.restore());
    EXPECT_FALSE(renderer.restore());
    const SoftSurface& osd = renderer.osdSurface();
    std::uint32_t px;
    // Reads pixel (50, 50), which was white before the restore.
    std::memcpy(&px, osd.bits() + 50 * osd.pitch() + 4 * 50, 4);
    EXPECT_EQ(px & 0xFFFFFF, colorKey32);
}

// The area of 1280x960 exceeds the 800x600 set by the fixture, so buffers sized by the full-screen
// values alone would be too small for both the drawing and the copy.
TEST_F(RendererTest, WorkBuffersCoverAPictureAreaLargerThanTheFullScreenSize) {
    FixedDisplayInfo display(4);
    IDDraw renderer(display);
    ASSERT_TRUE(renderer.init(nullptr));
    const Rect area{0, 0, 1280, 960};
    ASSERT_TRUE(renderer.createSurfaces(DrawMode::rgb32, false, area));
    const int w = 1280, h = 960;
    std::vector<std::uint8_t> picture(yv12Size(w, h), 100);
    renderer.drawPicture(picture.data(), w, h, area, Rect{0, 0, w, h});
    std::vector<std::uint8_t> copy(yv12Size(w, h), 0);
    renderer.copyPicture(area, copy.data());
    // The last luma sample, index 1228799, is the bottom right corner. The copy started as zeros,
    // so 100 can only come from the drawn picture.
    EXPECT_EQ(copy[std::size_t(w) * h - 1], 100);
}

// The 2560x1440 source is larger than the 1920x1080 that fast mode can stage, yet the clipped part
// must still be stretched over the whole destination.
TEST_F(RendererTest, FastModeClipsPicturesLargerThanItsStagingSurface) {
    FixedDisplayInfo display(4);
    IDDraw renderer(display);
    ASSERT_TRUE(renderer.init(nullptr));
    ASSERT_TRUE(renderer.createSurfaces(DrawMode::yuv420Fast, false, Rect{0, 0, 720, 540}));
    const int w = 2560, h = 1440;
    std::vector<std::uint8_t> picture(yv12Size(w, h), 90);
    renderer.drawPicture(picture.data(), w, h, Rect{0, 0, 720, 540}, Rect{0, 0, w, h});
    // The bottom right pixel of the 720x540 area, at one luma byte per pixel. It would still be
    // black if the clipping had shortened the destination too.
    EXPECT_EQ(renderer.pictureSurface().bits()[539 * renderer.pictureSurface().pitch() + 719], 90);
}

} // namespace
} // namespace Vorel
