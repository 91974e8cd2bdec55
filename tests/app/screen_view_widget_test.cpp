// The picture-area widget offscreen: it shows what the renderer composed, repaints presented rectangles
// queued from another thread, and hands double clicks to the view's layout commands.
#include "app/ScreenViewWidget.h"
#include "display/CScreenView.h"
#include "display/NullPlaybackOwner.h"
#include "media/model/SetupManager.h"
#include "media/picture/YuvPicture.h"
#include "platform/Yv12Layout.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace Vorel {
namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "app_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt must outlive every static of the test program.
    static QApplication* instance = std::make_unique<QApplication>(argc, argv).release();
    return *instance;
}

struct Owner : NullPlaybackOwner {
    std::uint32_t visible = 0;
    void visibleChannels(std::uint32_t mask) override { visible = mask; }
};

class ScreenViewWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        setup.setIniPath("");
        setup.load();
        ASSERT_TRUE(view.create(Rect{0, 0, 320, 240}, &owner));
        view.screen().assignCameras(0xF);
        view.screen().selectFormat(kFormat2x2, 0);
        view.redrawLayout();
        widget.resize(320, 240);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    QApplication& application = app(); // before any widget
    SetupManager setup;
    Owner owner;
    FixedDisplayInfo display{4};
    CScreenView view{display, setup};
    ScreenViewWidget widget{view};
};

TEST_F(ScreenViewWidgetTest, ShowsTheComposeSurfacePresentedFromAnotherThread) {
    std::vector<std::uint8_t> grey(yv12Size(64, 48), 128);
    std::fill(grey.begin(), grey.begin() + 64 * 48, std::uint8_t(200));
    std::thread video([&] {
        std::lock_guard lock(view.viewLock());
        view.renderer().drawPicture(grey.data(), 64, 48, Rect{20, 30, 84, 78}, Rect{0, 0, 64, 48});
        view.renderer().present(Rect{20, 30, 84, 78});
    });
    video.join();
    QApplication::processEvents();
    QTest::qWait(20);
    const QImage shown = widget.grab().toImage();
    QImage composed;
    view.renderer().readCompose([&](const QImage& img) { composed = img.copy(0, 0, 320, 240); });
    ASSERT_EQ(shown.size(), composed.size());
    int differing = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            differing += (shown.pixel(x, y) & 0xFFFFFF) != (composed.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(qRed(shown.pixel(50, 50)), 214); // the grey picture: 1.164 x (200 - 16)
}

TEST_F(ScreenViewWidgetTest, DoubleClickOnACellShowsThatCameraAlone) {
    const ScreenRect cell = view.screen().current->cells[3].rect;
    QTest::mouseDClick(&widget, Qt::LeftButton, {},
                       QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
    EXPECT_EQ(view.screen().current->id, kFormatFull);
    EXPECT_EQ(owner.visible, 1u << view.screen().current->cells[0].camera);
    EXPECT_EQ(view.screen().current->cells[0].camera, 3);
}

// A mouse event at a point of the widget, with the buttons held, as the window system delivers it.
void send(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(w.mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// The cursor tells a zoomed picture: an open hand over it, a closed one while it is dragged, the default
// again once the zoom is off.
TEST_F(ScreenViewWidgetTest, CursorOverAZoomedPictureAndWhileDraggingIt) {
    view.screen().selectFormat(kFormatFull, 0);
    send(widget, QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
    for (bool actualSize : {false, true}) {
        SCOPED_TRACE(actualSize ? "actual size" : "double");
        view.setZoom(true, actualSize);
        send(widget, QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(widget.cursor().shape(), Qt::OpenHandCursor);
        send(widget, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
        send(widget, QEvent::MouseMove, {110, 105}, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(widget.cursor().shape(), Qt::ClosedHandCursor);
        send(widget, QEvent::MouseButtonRelease, {110, 105}, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(widget.cursor().shape(), Qt::OpenHandCursor);
    }
    view.setZoom(false, false);
    widget.refreshCursor(); // as the window does after a zoom command
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
}

// The left button on a picture that is not zoomed drags the window; on a zoomed one it drags the picture
// and the window stays.
TEST_F(ScreenViewWidgetTest, DraggingAPictureMovesTheWindowUnlessZoomed) {
    widget.move(200, 150);
    QApplication::processEvents();
    const QPoint start = widget.pos();
    send(widget, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
    // The window follows the pointer: each move is from the press, not from the last move.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 50),
                     QPointF(widget.mapToGlobal(QPoint(50, 50)) + QPoint(30, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
    EXPECT_EQ(widget.pos(), start + QPoint(30, 20));
    send(widget, QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
    const QPoint moved = widget.pos();
    send(widget, QEvent::MouseMove, {90, 90}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(widget.pos(), moved) << "no button: no drag";

    view.screen().selectFormat(kFormatFull, 0);
    view.setZoom(true, false);
    send(widget, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
    send(widget, QEvent::MouseMove, {80, 70}, Qt::NoButton, Qt::LeftButton);
    send(widget, QEvent::MouseButtonRelease, {80, 70}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(widget.pos(), moved);
}

} // namespace
} // namespace Vorel
