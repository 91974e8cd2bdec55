// The picture-area widget offscreen: it shows what the renderer composed, repaints presented rectangles
// queued from another thread, and hands double clicks to the view's layout commands.
#include "app/ScreenViewWidget.h"
#include "display/CScreenView.h"
#include "display/NullPlaybackOwner.h"
#include "media/SetupManager.h"
#include "media/YuvPicture.h"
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

} // namespace
} // namespace Vorel
