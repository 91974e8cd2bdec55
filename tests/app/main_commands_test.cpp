// The window's rule tables: keys, menu items, the seek slider and the speed steps.

#include "app/MainCommands.h"

#include <gtest/gtest.h>

using namespace Vorel;

namespace {

TEST(MainCommands, KeyTable) {
    struct Row {
        Key key;
        bool alt, leftShift, fullScreen, playing;
        KeyAction action;
        // Compared only when action is Command; the other rows carry Cmd::Play as a filler.
        Cmd command;
    };
    // Rows for one key differ in the flags that decide its action: Space gives Play when stopped
    // and Stop when playing, and left Shift turns PadPlus from Double into StepUp.
    const Row rows[] = {
        {Key::Enter, true, false, false, false, KeyAction::Command, Cmd::FullScreen},
        {Key::Enter, true, false, true, false, KeyAction::Consume,
         Cmd::Play}, // Alt+Enter in full screen: nothing
        {Key::Enter, false, false, false, false, KeyAction::Consume, Cmd::Play}, // never closes the window
        {Key::Enter, false, false, true, false, KeyAction::ToggleBar, Cmd::Play},
        {Key::Escape, false, false, false, true, KeyAction::Consume, Cmd::Play},
        {Key::Escape, false, false, true, false, KeyAction::Command, Cmd::FullScreen},
        {Key::Space, false, false, false, false, KeyAction::Command, Cmd::Play},
        {Key::Space, false, false, false, true, KeyAction::Command, Cmd::Stop},
        {Key::End, false, false, false, false, KeyAction::Command, Cmd::GotoLast},
        {Key::Home, false, false, false, false, KeyAction::Command, Cmd::GotoFirst},
        {Key::Left, false, false, false, false, KeyAction::Command, Cmd::PreviousFrame},
        {Key::Right, false, false, false, false, KeyAction::Command, Cmd::NextFrame},
        {Key::PadPlus, false, true, false, true, KeyAction::StepUp, Cmd::Play},
        {Key::PadPlus, false, false, false, true, KeyAction::Command, Cmd::Double},
        {Key::PadMinus, false, true, false, true, KeyAction::StepDown, Cmd::Play},
        {Key::PadMinus, false, false, false, true, KeyAction::Command, Cmd::Normal},
        {Key::PadDivide, false, true, false, false, KeyAction::ResetSpeeds, Cmd::Play},
        {Key::PadDivide, false, false, false, false, KeyAction::Consume, Cmd::Play},
        {Key::Other, false, false, false, false, KeyAction::None, Cmd::Play},
    };
    for (const Row& r : rows) {
        // The trace holds only the key's number, so the four Enter rows print the same one.
        SCOPED_TRACE(int(r.key));
        const KeyResult got = keyAction(r.key, r.alt, r.leftShift, r.fullScreen, r.playing);
        EXPECT_EQ(got.action, r.action);
        if (r.action == KeyAction::Command) {
            EXPECT_EQ(got.command, r.command);
        }
        // Checked on every row, whatever its action: the flag must be set for Left and Right and
        // clear for the other keys.
        EXPECT_EQ(got.stepKey, r.key == Key::Left || r.key == Key::Right);
    }
}

TEST(MainCommands, MenuItemTablesRoundTrip) {
    // A round trip shows that the two tables undo each other, not which mode an item stands for.
    for (int item = 4001; item <= 4011; ++item)
        EXPECT_EQ(itemOfDrawMode(drawModeOfItem(item)), item);
    EXPECT_EQ(drawModeOfItem(4012), 0x40u);
    // With no mode bit set, the lookup falls back to 4008.
    EXPECT_EQ(itemOfDrawMode(0), 4008);
    EXPECT_EQ(itemOfDrawMode(0x200 | 1), 4001); // the first bit in the mark order wins
    for (int item = 4023; item <= 4031; ++item)
        EXPECT_EQ(itemOfScreenSize(screenSizeOfItem(item)), item);
    for (int item = 4032; item <= 4035; ++item)
        EXPECT_EQ(itemOfDeinterlace(deinterlaceOfItem(item)), item);
    // No deinterlace item uses filter 7, so the lookup falls back to 4033.
    EXPECT_EQ(itemOfDeinterlace(7), 4033);
    for (int item = 4039; item <= 4041; ++item)
        EXPECT_EQ(itemOfAspect(aspectOfItem(item)), item);
}

TEST(MainCommands, SliderArithmetic) {
    // The slider has 400 steps: 300 x 400 / 600 = 200.
    EXPECT_EQ(sliderPosition(300, 600), 200);
    // An empty clip has a total of 0, which must give position 0 and not a division by zero.
    EXPECT_EQ(sliderPosition(0, 0), 0);
    EXPECT_EQ(sliderSecond(100, 600), 150);
    // 70 days: seconds x 400 no longer fits in 32 bits.
    const std::int64_t total = 70LL * 86400;
    EXPECT_EQ(sliderPosition(total / 2, total), 200);
    // 6,048,000 x 400 = 2,419,200,000 is past the signed 32-bit limit of 2,147,483,647; the
    // half-way product above still fits.
    EXPECT_EQ(sliderPosition(total, total), 400);
    EXPECT_EQ(sliderSecond(400, total), total);
    EXPECT_EQ(sliderSecond(200, total), total / 2);

    const int width = 420; // the channel runs from x = 10 to x = 410
    EXPECT_EQ(sliderPressPosition(10, 8, width), 0);
    // Left of the channel the press is clamped to 0.
    EXPECT_EQ(sliderPressPosition(3, 8, width), 0);
    EXPECT_EQ(sliderPressPosition(width - 10, 8, width), 400);
    EXPECT_EQ(sliderPressPosition(210, 8, width), 200);
    // x = 415 is right of the channel: this side returns -2 and is not clamped to 400.
    EXPECT_EQ(sliderPressPosition(width - 5, 8, width), -2);
    // The height rules the press out with -1, although x = 100 lies within the channel.
    EXPECT_EQ(sliderPressPosition(100, 1, width), -1);
    EXPECT_EQ(sliderPressPosition(100, 15, width), -1);
    EXPECT_EQ(sliderPressPosition(100, 2, width), sliderPressPosition(100, 14, width));
}

TEST(MainCommands, SpeedSteps) {
    // 100 + 5 is held at 100, and the next line holds the same limit at -100.
    EXPECT_EQ(steppedSpeed(100, 5, false), 100);
    EXPECT_EQ(steppedSpeed(-100, -5, false), -100);
    // The third argument makes 0 the floor; without it the same step goes on to -5.
    EXPECT_EQ(steppedSpeed(0, -5, true), 0);
    EXPECT_EQ(steppedSpeed(0, -5, false), -5);
    EXPECT_EQ(steppedSpeed(95, 5, true), 100);
}

} // namespace
