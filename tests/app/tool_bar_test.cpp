// The tool bar as the user drives it: the Play/Stop item, the fast buttons, the slider's press-to-jump
// and its reports, the tips.

#include "app/PlayerToolBar.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace Vorel;

namespace {

// Widgets need a QApplication, so the suite shares one, made before its first test and destroyed
// after its last rather than during static destruction.
class ToolBar : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "tool_bar_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            app_ = std::make_unique<QApplication>(argc, argv);
    }
    static void TearDownTestSuite() { app_.reset(); }
    static std::unique_ptr<QApplication> app_;
};
std::unique_ptr<QApplication> ToolBar::app_;

// One bar goes through the rows in order, so each row also checks that the state before it leaves
// nothing behind: after 6 has greyed and checked button 6, state 2 must release it. State 3 comes
// first and last to show that it gives the same result after the others.
TEST_F(ToolBar, PlayStateTable) {
    CPlayerToolBarDlg bar(nullptr, false, 720);
    const struct {
        int state;
        int item3;   // command shown at item 3
        int checked; // index of the checked and greyed fast button, -1 none
    } rows[] = {{3, 2009, -1}, {4, 2008, -1}, {6, 2009, 6},  {2, 2008, -1}, {1, 2009, 1},
                {5, 2008, -1}, {0, 2008, -1}, {7, 2008, -1}, {3, 2009, -1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.state);
        bar.setPlayState(r.state);
        EXPECT_EQ(bar.itemAt(3)->objectName().toInt(), r.item3);
        // Switching item 3 between its two commands must neither add nor drop an action.
        EXPECT_EQ(bar.toolBar()->actions().size(), 18);
        for (int i : {0, 1, 2, 5, 6}) {
            const bool fast = i == r.checked;
            EXPECT_EQ(bar.action(i)->isEnabled(), !fast) << i;
            // Buttons that cannot be checked are held to the enabled rule alone.
            if (bar.action(i)->isCheckable()) {
                EXPECT_EQ(bar.action(i)->isChecked(), fast) << i;
            }
        }
    }
}

TEST_F(ToolBar, TipsAndButtonsSendTheirCommands) {
    CPlayerToolBarDlg bar(nullptr, false, 720);
    EXPECT_EQ(bar.action(15)->toolTip(), QStringLiteral("Goto"));
    EXPECT_EQ(bar.action(14)->toolTip(), QStringLiteral("Fullscreen"));
    QSignalSpy spy(&bar, &CPlayerToolBarDlg::command);
    bar.action(12)->trigger();
    // No play state has been set on this bar, so item 3 sends the command it starts with, 2008.
    bar.action(3)->trigger();
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 2017);
    EXPECT_EQ(spy[1][0].toInt(), 2008);
    bar.enableButton(8, false);
    EXPECT_FALSE(bar.action(8)->isEnabled());
}

// The presses at height 8 move the slider and the one at height 15 does not. Positions near the
// two ends are used because they must give exactly 400 and 0, whatever the width.
TEST_F(ToolBar, SliderJumpsToThePressAndReportsTheRelease) {
    CPlayerToolBarDlg bar(nullptr, false, 720);
    bar.show();
    ArkSimpleSliderCtrl* slider = bar.slider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->maximum(), 400);
    const int w = slider->width();
    QSignalSpy spy(slider, &ArkSimpleSliderCtrl::scrolled);

    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(w - 10, 8));
    // Checked before the release, so the jump has to come from the press itself.
    EXPECT_EQ(slider->value(), 400);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(w - 10, 8));
    // The press may send reports of its own, so only the last two are pinned: the thumb's final
    // position, then the end of tracking with the value 400.
    ASSERT_GE(spy.size(), 2);
    EXPECT_EQ(spy[spy.size() - 2][0].toInt(), int(SliderCode::ThumbPosition));
    EXPECT_EQ(spy.last()[0].toInt(), int(SliderCode::EndTrack));
    EXPECT_EQ(spy.last()[1].toInt(), 400);

    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(5, 8));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_EQ(slider->value(), 0);

    // Emptied so that the final check sees only the ignored press. The value is 0 by now, so a
    // jump to the middle would show as well.
    spy.clear();
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(w / 2, 15)); // below the channel: ignored
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(w / 2, 15));
    EXPECT_EQ(slider->value(), 0);
    EXPECT_TRUE(spy.isEmpty());
}

TEST_F(ToolBar, FullScreenWindowOpacity) {
    CFullScreenToolBarDlg translucent(nullptr, 800, false);
    CFullScreenToolBarDlg opaque(nullptr, 800, true);
    // 190 / 255 is about 0.745; the tolerance leaves room for rounding of the stored opacity.
    EXPECT_NEAR(translucent.windowOpacity(), 190.0 / 255.0, 0.01);
    EXPECT_DOUBLE_EQ(opaque.windowOpacity(), 1.0);
    // QRect::right() is the last column inside the rectangle, so 757 means the slider stops 42
    // pixels short of the 800 pixel width.
    EXPECT_EQ(translucent.toolBar()->slider()->geometry().right(), 800 - 42 - 1);
}

} // namespace

namespace {

// The layout, property, zoom and go-to buttons show pictures, not letters, at the bar's icon size, each
// its own and none blank, with their tips as before.
TEST_F(ToolBar, EveryButtonOfTheSecondGroupShowsAPicture) {
    CPlayerToolBarDlg bar(nullptr, false, 720);
    const QSize size = bar.toolBar()->iconSize();
    const struct {
        int index;
        const char* tip;
    } buttons[] = {{9, "Screen Format Change"}, {11, "Player Property"}, {13, "Zoom"}, {15, "Goto"}};
    std::vector<QImage> pictures;
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.tip);
        QAction* a = bar.action(b.index);
        EXPECT_EQ(a->toolTip(), QString::fromLatin1(b.tip));
        ASSERT_FALSE(a->icon().isNull()) << "shows " << a->text().toStdString();
        // One fixed format gives the pixels an alpha to read and makes the comparison between
        // pictures one of pixels alone.
        const QImage image = a->icon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_LE(image.width(), size.width());
        EXPECT_LE(image.height(), size.height());
        // Counts the pixels that are more than half opaque. In a 16 x 16 picture, for example,
        // from 16 to 127 of the 256 would pass.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 15) << "a blank picture";
        EXPECT_LT(inked, image.width() * image.height() / 2) << "a filled block";
        for (const QImage& other : pictures)
            EXPECT_NE(image, other) << "two buttons share a picture";
        // Added after the comparison, so a picture is never compared with itself and each pair is
        // compared once.
        pictures.push_back(image);
    }
}

} // namespace
