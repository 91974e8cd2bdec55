// The picture-area widget offscreen: it shows what the renderer composed, repaints presented rectangles
// queued from another thread, and hands double clicks to the view's layout commands.
#include "app/ScreenViewWidget.h"
#include "display/CScreenView.h"
#include "display/NullPlaybackOwner.h"
#include "media/model/SetupManager.h"
#include "media/picture/YuvPicture.h"
#include "platform/Yv12Layout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

// Counts what reaches the widget: wake-ups of the UI thread for it (queued calls and timers) and paints.
struct EventCounter : QObject {
    int wakeUps = 0;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall || event->type() == QEvent::Timer)
            ++wakeUps;
        else if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A video thread presenting far faster than the screen refreshes wakes the UI thread and repaints the
// widget at most about once a refresh, and what the window finally shows is the last picture presented.
TEST_F(ScreenViewWidgetTest, PresentsFasterThanTheScreenAreRepaintedOnceARefreshEndingOnTheLast) {
    QApplication::processEvents();
    EventCounter counter;
    widget.installEventFilter(&counter);
    constexpr int frames = 1500;
    auto lumaOf = [](int frame) { return 40 + frame % 170; };
    std::atomic<bool> done = false;
    QElapsedTimer clock;
    clock.start();
    std::thread video([&] {
        std::vector<std::uint8_t> picture(yv12Size(64, 48), 128);
        for (int i = 0; i < frames; ++i) {
            std::fill(picture.begin(), picture.begin() + 64 * 48, std::uint8_t(lumaOf(i)));
            std::lock_guard lock(view.viewLock());
            view.renderer().drawPicture(picture.data(), 64, 48, Rect{20, 30, 84, 78}, Rect{0, 0, 64, 48});
            view.renderer().present(Rect{20, 30, 84, 78});
        }
        done = true;
    });
    while (!done)
        QTest::qWait(2);
    video.join();
    const double seconds = clock.nsecsElapsed() / 1e9;
    QTest::qWait(100); // the last request waits at most one refresh
    widget.removeEventFilter(&counter);

    const double hz = widget.screen()->refreshRate() >= 1.0 ? widget.screen()->refreshRate() : 60.0;
    const int refreshes = int(seconds * hz) + 3;
    SCOPED_TRACE(testing::Message() << frames << " presents in " << seconds << " s");
    EXPECT_LE(counter.wakeUps, 2 * refreshes); // a queued call, then the timer of the rest of the refresh
    EXPECT_LE(counter.paints, refreshes);
    EXPECT_LT(counter.paints, frames / 10);
    EXPECT_GE(counter.paints, 1);

    // What the window system was handed (the window's backing store), not a fresh paint.
    const QImage shown = widget.screen()->grabWindow(widget.winId()).toImage();
    ASSERT_FALSE(shown.isNull());
    const int expected = int(1.164 * (lumaOf(frames - 1) - 16) + 0.5);
    EXPECT_NEAR(qRed(shown.pixel(50, 50)), expected, 1);
    EXPECT_NEAR(qGreen(shown.pixel(83, 77)), expected, 1);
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
