// The screen view's drawing rules and UI commands on a software renderer, offscreen.
#include "display/CScreenView.h"
#include "display/ColorKey.h"
#include "display/DrawMode.h"
#include "display/ViewState.h"
#include "media/model/SetupManager.h"
#include "media/model/ZuroUtils.h"
#include "media/picture/YuvPicture.h"
#include "platform/Yv12Layout.h"
#include "support/DisplayTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace Vorel;
using namespace displaytest;

namespace {

common::PlayFrameItem itemOf(int camera, int w, int h, const char* title = "") {
    common::PlayFrameItem item;
    item.frame.type = 0;
    item.frame.channel = static_cast<std::uint8_t>(camera);
    item.frame.time = Spot(1, PackedTime(2024, 5, 6, 7, 8, 9), 1000);
    item.frame.extWord1 = static_cast<std::uint16_t>(w);
    item.frame.extWord2 = static_cast<std::uint16_t>(h);
    item.frame.setExtText(title);
    item.rawAspect = 1;
    return item;
}

PictureBytes flat(int w, int h, std::uint8_t y) {
    PictureBytes p(yv12Size(w, h), 128);
    std::fill(p.begin(), p.begin() + std::ptrdiff_t(w) * h, y);
    return p;
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureGuiApp();
        IDDraw::resetFirstCreationForTest();
        viewState().playCommand = 0;
        setup.setIniPath("");
        setup.load();
        ASSERT_TRUE(view.create(Rect{0, 0, 640, 480}, &owner));
        view.screen().assignCameras(0xF);
    }
    std::uint8_t lumaAt(int x, int y) {
        std::uint8_t yuv[yv12Size(2, 2)];
        view.renderer().copyPicture(Rect{x & ~1, y & ~1, (x & ~1) + 2, (y & ~1) + 2}, yuv);
        return yuv[(y & 1) * 2 + (x & 1)];
    }
    Rect cell(int i) {
        const ScreenRect& r = view.screen().current->cells[static_cast<std::size_t>(i)].rect;
        return Rect{r.left, r.top, r.right, r.bottom};
    }
    SetupManager setup;
    RecordingOwner owner;
    FixedDisplayInfo display{4};
    CScreenView view{display, setup};
};

TEST_F(ViewTest, FramesOfCamerasOffThePageAreNotDrawn) {
    view.screen().selectFormat(kFormatFull, 0); // camera 0 alone
    view.redrawLayout();
    auto picture = flat(64, 48, 180);
    view.drawPicture(picture.data(), itemOf(2, 64, 48, "Gate"), true);
    EXPECT_NE(lumaAt(320, 240), 180);
    view.drawPicture(picture.data(), itemOf(0, 64, 48, "Door"), true);
    EXPECT_EQ(lumaAt(320, 240), 180);
}

// A failed decode shows the cell's last good picture; a cell that never had one shows nothing.
TEST_F(ViewTest, FailedDecodeRedrawsTheLastGoodPicture) {
    view.screen().selectFormat(kFormat2x2, 0);
    view.redrawLayout();
    auto good = flat(64, 48, 170);
    view.drawPicture(good.data(), itemOf(1, 64, 48), true);
    view.redrawLayout(); // the picture surface is cleared
    const Rect c1 = cell(1), c2 = cell(2);
    const int x1 = (c1.left + c1.right) / 2, y1 = (c1.top + c1.bottom) / 2;
    ASSERT_NE(lumaAt(x1, y1), 170);
    view.drawPicture(nullptr, itemOf(1, 64, 48), false);
    EXPECT_EQ(lumaAt(x1, y1), 170);
    view.drawPicture(nullptr, itemOf(2, 64, 48), false);
    EXPECT_EQ(lumaAt((c2.left + c2.right) / 2, (c2.top + c2.bottom) / 2), rgbToYuv601(0).y);
}

// Played pictures are kept per cell without a copy: the buffers the view hands back to the video thread
// are overwritten by the next decodes, and each cell's failed decode, a redraw of the kept pictures and a
// capture still show that cell's own last good picture.
TEST_F(ViewTest, EachCellKeepsItsLastPlayedPictureWhileBuffersGoRound) {
    view.screen().selectFormat(kFormat2x2, 0);
    view.redrawLayout();
    PictureBytes decoding;
    auto play = [&](int camera, int luma) {
        decoding = flat(64, 48, std::uint8_t(luma));
        view.setCurrent(&decoding, itemOf(camera, 64, 48));
        view.drawCurrent(true);
        std::fill(decoding.begin(), decoding.end(), std::uint8_t(33)); // the next decode into it
    };
    auto fail = [&](int camera) {
        view.setCurrent(nullptr, itemOf(camera, 64, 48));
        view.drawCurrent(false);
        std::fill(decoding.begin(), decoding.end(), std::uint8_t(33));
    };
    auto centre = [&](int i) {
        const Rect c = cell(i);
        return lumaAt((c.left + c.right) / 2, (c.top + c.bottom) / 2);
    };
    play(0, 60);
    play(1, 120);
    view.redrawLayout();
    fail(0);
    EXPECT_EQ(centre(0), 60);
    fail(1);
    EXPECT_EQ(centre(1), 120);
    play(0, 200);
    view.redrawLayout();
    fail(1);
    EXPECT_EQ(centre(1), 120);
    fail(0);
    EXPECT_EQ(centre(0), 200);
    play(2, 90);
    view.redrawLayout();
    view.redrawKeptPictures();
    EXPECT_EQ(centre(0), 200);
    EXPECT_EQ(centre(1), 120);
    EXPECT_EQ(centre(2), 90);
    std::vector<std::uint8_t> copy;
    int w = 0, h = 0;
    ASSERT_TRUE(view.copyCurrentPicture(copy, w, h));
    const PictureBytes expected = flat(64, 48, 90);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), expected.begin(), expected.end()));
    // The same current picture drawn again after a change of layout: both cells it was drawn in keep it.
    view.screen().selectFormat(kFormatFull, 2);
    view.drawCurrent(true);
    view.screen().selectFormat(kFormat2x2, 0);
    play(3, 150);
    view.redrawLayout();
    view.redrawKeptPictures();
    EXPECT_EQ(centre(2), 90);
    EXPECT_EQ(centre(3), 150);
}

// The video thread hands its decoded picture over and decodes the next one into the buffer it gets back:
// what the view shows, captures and redraws stays the picture handed over, and a failed decode keeps it.
TEST_F(ViewTest, DecodingTheNextPictureLeavesTheShownOneWhole) {
    view.screen().selectFormat(kFormatFull, 0);
    PictureBytes decoding = flat(64, 48, 140);
    view.setCurrent(&decoding, itemOf(0, 64, 48));
    std::fill(decoding.begin(), decoding.end(), std::uint8_t(30)); // the next decode, half done
    decoding.resize(8);
    view.setCurrent(nullptr, itemOf(0, 64, 48)); // and failed
    std::vector<std::uint8_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(view.copyCurrentPicture(shown, w, h));
    ASSERT_EQ(shown.size(), yv12Size(64, 48));
    EXPECT_EQ(std::count(shown.begin(), shown.begin() + 64 * 48, 140), 64 * 48);
    view.drawCurrent(true); // a redraw of the current picture
    EXPECT_EQ(lumaAt(320, 240), 140);
}

TEST_F(ViewTest, ZeroSizedPicturesDrawNothing) {
    view.screen().selectFormat(kFormatFull, 0);
    view.setAspectMode(5);
    auto picture = flat(64, 48, 150);
    view.drawPicture(picture.data(), itemOf(0, 0, 0), true);
    view.drawPicture(picture.data(), itemOf(0, 0, 48), true);
    EXPECT_NE(lumaAt(320, 240), 150);
}

TEST_F(ViewTest, DoubleZoomShowsAQuarterAndDraggingClampsAtTheEdge) {
    view.screen().selectFormat(kFormatFull, 0);
    auto picture = flat(704, 480, 90);
    view.setCurrent(&picture, itemOf(0, 704, 480));
    view.setZoom(true, false);
    EXPECT_EQ(view.doubleZoomSource(), (Rect{0, 0, 352, 240}));
    view.onMouseDown(100, 100);
    view.onMouseMove(true, 200, 100); // dragging right moves the source left, past 0
    EXPECT_EQ(view.doubleZoomSource(), (Rect{0, 0, 352, 240}));
    view.onMouseDown(300, 300);
    view.onMouseMove(true, 100, 300); // left by 200 of 640: source right by 220
    EXPECT_EQ(view.doubleZoomSource(), (Rect{220, 0, 572, 240}));
    view.onMouseMove(true, -2000, 300);
    EXPECT_EQ(view.doubleZoomSource(), (Rect{352, 0, 704, 240}));
}

TEST_F(ViewTest, NextFormatSkipsTheLargeLayoutsForSixteenCamerasOrFewer) {
    ASSERT_FALSE(view.screen().manyCameras);
    view.screen().selectFormat(kFormat4x4, 0);
    view.nextFormat();
    EXPECT_EQ(view.screen().current->id, kFormat2x2);
    view.nextFormat();
    EXPECT_EQ(view.screen().current->id, kFormat1X8);
}

TEST_F(ViewTest, DoubleClickOnTheEnlargedCellShowsItsCamera) {
    view.screen().selectFormat(kFormat32x1, 0);
    const Rect small = cell(2);
    view.onMouseDown(small.left + 2, small.top + 2);
    ASSERT_EQ(view.screen().current->enlargedCell, 2);
    const Rect big = cell(ScreenFormat_32x1::kEnlarged);
    view.onDoubleClick((big.left + big.right) / 2, (big.top + big.bottom) / 2);
    EXPECT_EQ(view.screen().current->id, kFormatFull);
    EXPECT_EQ(view.screen().current->cells[0].camera, 2);
    EXPECT_EQ(owner.visible, 1u << 2);
}

TEST_F(ViewTest, UnsupportedDrawModeFallsBackWithItsMessage) {
    const int before = view.drawModeInUse();
    view.setDrawMode(DrawMode::overlayYuv422);
    EXPECT_EQ(owner.messages, std::vector<int>{10002});
    EXPECT_EQ(view.drawModeInUse(), before);
    EXPECT_EQ(setup.drawMode(), before);
    view.setDrawMode(DrawMode::yuv422);
    EXPECT_EQ(view.drawModeInUse(), DrawMode::yuv422);
    EXPECT_EQ(setup.drawMode(), DrawMode::yuv422);
}

TEST_F(ViewTest, LostSurfacesAreRestoredOnTheNextPaintAndTheOwnerTold) {
    view.renderer().markSurfacesLost();
    view.redraw(Rect{});
    EXPECT_EQ(owner.restored, 1);
    view.redraw(Rect{});
    EXPECT_EQ(owner.restored, 1);
}

TEST_F(ViewTest, CapturePictureWithoutAPictureWritesNothing) {
    std::vector<std::uint8_t> bits(16, 0xAB);
    zuro::BitmapInfo info;
    EXPECT_FALSE(view.capturePicture(bits, info, true));
    EXPECT_EQ(bits, std::vector<std::uint8_t>(16, 0xAB));
}

// The OSD is painted only when a frame changes the title or the time, and the state icon only when it
// differs; the screen still shows each change, as out = osd == key ? picture : osd, and frames that
// change nothing leave the screen as it was.
TEST_F(ViewTest, ScreenShowsEachChangeOfTitleTimeAndIcon) {
    view.screen().selectFormat(kFormat2x2, 0);
    view.redrawLayout();
    // Studio black: the picture is 0xFF000000 wherever the OSD holds the key.
    const auto picture = flat(64, 48, 16);
    auto composed = [&] {
        QImage img;
        view.renderer().readCompose([&](const QImage& c) { img = c.copy(); });
        return img;
    };
    auto expectKeyed = [&](const Rect& r) {
        const SoftSurface& osd = view.renderer().osdSurface();
        const QImage img = composed();
        int wrong = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                std::uint32_t o;
                std::memcpy(&o, osd.bits() + std::size_t(y) * osd.pitch() + x * 4, 4);
                const std::uint32_t want = (o & 0xFFFFFF) == colorKey32 ? 0xFF000000u : o;
                if (img.pixel(x, y) != want && ++wrong < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
    };
    auto region = [](const QImage& img, const Rect& r) { return img.copy(r.toQRect()); };
    const Rect title{cell(0).left, cell(0).top, cell(0).right, cell(0).top + 22};
    const Rect bar = view.timeBarRect();
    auto frame = [&](const char* name, int second) {
        common::PlayFrameItem item = itemOf(0, 64, 48, name);
        item.frame.time = Spot(1, PackedTime(2024, 5, 6, 7, 8, second), 1000);
        view.drawPicture(picture.data(), item, true);
    };

    frame("Door", 9);
    const QImage first = composed();
    expectKeyed(title);
    expectKeyed(bar);
    frame("Door", 9);
    EXPECT_EQ(composed(), first) << "a frame that changes nothing";
    frame("Gate", 9);
    expectKeyed(title);
    EXPECT_NE(region(composed(), title), region(first, title)) << "the new title";
    EXPECT_EQ(region(composed(), bar), region(first, bar));
    frame("Gate", 10);
    expectKeyed(bar);
    EXPECT_NE(region(composed(), bar), region(first, bar)) << "the next second";
    frame("Door", 9);
    EXPECT_EQ(region(composed(), title), region(first, title)) << "the first title again";
    EXPECT_EQ(region(composed(), bar), region(first, bar)) << "the first time again";

    const Rect icon{view.area().width() - 19, view.area().height() - 19, view.area().width() - 3,
                    view.area().height() - 3};
    view.setStateIcon(0);
    frame("Door", 9);
    const QImage normal = region(composed(), icon);
    view.setStateIcon(1);
    frame("Door", 9);
    expectKeyed(icon);
    EXPECT_NE(region(composed(), icon), normal) << "the failed-check icon";
    // The layout redraw fills the OSD with the key; the next icon request paints the icon again.
    view.redrawLayout();
    view.setStateIcon(1);
    frame("Door", 9);
    expectKeyed(icon);
    view.setStateIcon(0);
    frame("Door", 9);
    EXPECT_EQ(region(composed(), icon), normal);
}

// Titles are "n. title" with the camera counted from 1; invalid UTF-8 is read as Latin-1.
TEST_F(ViewTest, TitleTextAndStateIconReachTheScreen) {
    view.screen().selectFormat(kFormat2x2, 0);
    view.redrawLayout();
    auto picture = flat(64, 48, 16);
    view.drawPicture(picture.data(), itemOf(2, 64, 48, "Caf\xE9"), true);
    QImage composed;
    view.renderer().readCompose([&](const QImage& img) { composed = img.copy(); });
    const Rect c = cell(2);
    int white = 0;
    for (int y = c.top + 1; y < c.top + 20; ++y)
        for (int x = c.left + 3; x < c.right - 3; ++x)
            white += composed.pixel(x, y) == 0xFFFFFFFF;
    EXPECT_GT(white, 20);
    view.setStateIcon(1);
    view.setStateIcon(1);
    view.setStateIcon(0);
    EXPECT_EQ(owner.invalidatePicture, 2);
}

} // namespace

namespace {

int whitePixels(CScreenView& view, const Rect& r) {
    QImage img;
    view.renderer().readCompose([&](const QImage& c) { img = c.copy(r.toQRect()); });
    int white = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            white += img.pixel(x, y) == 0xFFFFFFFF;
    return white;
}

} // namespace

// The time bar is drawn whenever a picture is: after a layout redraw erased it, a fill's picture of another
// camera, a blanked cell or the kept pictures drawn again bring back the shown frame's time (not the fill's).
TEST_F(ViewTest, TheTimeBarIsDrawnWheneverAPictureIs) {
    const auto picture = flat(64, 48, 16);
    const struct {
        const char* name;
        std::function<void()> draw;
    } cases[] = {
        {"a fill's picture",
         [&] {
             common::PlayFrameItem fill = itemOf(1, 64, 48);
             fill.frame.time = Spot(1, PackedTime(2024, 5, 6, 7, 8, 40), 1000);
             view.drawFill(&picture, fill);
         }},
        {"a blanked cell", [&] { view.blankCameraCell(3); }},
        {"the kept pictures", [&] { view.redrawKeptPictures(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.screen().selectFormat(kFormat4x4, 0);
        view.redrawLayout();
        view.drawPicture(picture.data(), itemOf(0, 64, 48), true);
        QImage shown;
        view.renderer().readCompose(
            [&](const QImage& img) { shown = img.copy(view.timeBarRect().toQRect()); });
        ASSERT_GT(whitePixels(view, view.timeBarRect()), 30);
        view.redrawLayout();
        ASSERT_EQ(whitePixels(view, view.timeBarRect()), 0);
        c.draw();
        QImage now;
        view.renderer().readCompose([&](const QImage& img) { now = img.copy(view.timeBarRect().toQRect()); });
        EXPECT_EQ(now, shown);
    }
}

// A text-in line that reaches the store after its picture was drawn (a step shows the picture, then
// sends its lines) is drawn over the single cell at once; one after the shown picture waits for it.
TEST_F(ViewTest, ATextInLineUpToTheShownPictureShowsWhenItArrives) {
    view.screen().selectFormat(kFormatFull, 0);
    view.redrawLayout();
    const auto picture = flat(64, 48, 16);
    common::PlayFrameItem item = itemOf(0, 64, 48);
    item.frame.time = Spot(1, PackedTime(2024, 5, 6, 7, 8, 9), 2505);
    view.drawPicture(picture.data(), item, true);
    const Rect c = cell(0);
    const Rect lines{c.left + 1, c.top + 40, c.right - 1, c.bottom - 70};
    ASSERT_EQ(whitePixels(view, lines), 0);
    auto arrive = [&](std::uint32_t tick, const char* text) {
        TextInRecord r;
        r.clear();
        r.carried0 = 0;
        r.time = Spot(1, PackedTime(2024, 5, 6, 7, 8, 9), tick);
        r.length = static_cast<std::uint32_t>(std::strlen(text));
        r.channelMask = 1;
        r.text = reinterpret_cast<const std::uint8_t*>(text);
        view.textInStore().addFrame(r);
        view.textInStore().setMarkers(tick);
        view.textInArrived(r.time);
    };
    arrive(2510, "LATER 0002  3.50");
    EXPECT_EQ(whitePixels(view, lines), 0) << "a line after the shown picture";
    arrive(2501, "SALE 0001  3.50");
    EXPECT_GT(whitePixels(view, lines), 30) << "the line before the shown picture";
}

namespace {

// The title band of a cell, its white (text) pixels as '#', a row a line.
std::string titleText(CScreenView& view, const Rect& cell) {
    QImage band;
    view.renderer().readCompose(
        [&](const QImage& c) { band = c.copy(QRect(cell.left, cell.top, cell.width(), 21)); });
    std::string mask;
    for (int y = 0; y < band.height(); ++y) {
        for (int x = 0; x < band.width(); ++x)
            mask += band.pixel(x, y) == 0xFFFFFFFF ? '#' : '.';
        mask += '\n';
    }
    return mask;
}

} // namespace

// A camera no frame has been drawn of yet is titled with the clip's name for it: a black cell shows its
// number and name, as the frame's own title would; once a frame is drawn its title wins.
TEST_F(ViewTest, ABlackCellIsTitledWithTheClipsNameOfItsCamera) {
    view.screen().selectFormat(kFormat2x2, 0);
    view.setClipTitle(2, "Gate\0junk", 9);
    view.setClipTitle(3, "A name longer than thirty-one bytes", 32);
    view.redrawLayout();
    const std::string named = titleText(view, cell(2));
    view.blankCameraCell(2);
    EXPECT_EQ(titleText(view, cell(2)), named) << "the blanked cell keeps the clip's name";

    // The reference: a frame of camera 2 titled with the same name, then a frame retitling the camera.
    const auto picture = flat(64, 48, 16);
    view.blankCameraCell(3);
    const std::string longName = titleText(view, cell(3));
    view.drawPicture(picture.data(), itemOf(3, 64, 48, "A name longer than thirty-one b"), true);
    EXPECT_EQ(titleText(view, cell(3)), longName) << "the name is cut to 31 bytes";
    view.drawPicture(picture.data(), itemOf(2, 64, 48, "Gate"), true);
    EXPECT_EQ(titleText(view, cell(2)), named);
    view.drawPicture(picture.data(), itemOf(2, 64, 48, "Door"), true);
    const std::string retitled = titleText(view, cell(2));
    EXPECT_NE(retitled, named);
    view.blankCameraCell(2);
    EXPECT_EQ(titleText(view, cell(2)), retitled) << "the frame's title wins over the clip's";
    view.redrawLayout();
    EXPECT_EQ(titleText(view, cell(2)), retitled);
}
