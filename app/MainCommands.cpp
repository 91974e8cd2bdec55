/*
 * Translates menu items to display settings and back, keys to actions, and slider pixels to
 * positions and seconds. The functions keep no state, so each result depends on the arguments
 * alone. In each pair of item functions the fallbacks match: an unknown item gives the value whose
 * item is the fallback for an unknown value.
 */
#include "app/MainCommands.h"

#include <algorithm>

namespace Vorel {

namespace {

struct ItemValue {
    int item;
    std::uint32_t value;
};

// The draw-mode bits of items 4001..4011, in the order the radio mark tests them.
constexpr ItemValue drawModes[] = {{4001, 0x200}, {4002, 0x100}, {4004, 0x400}, {4003, 0x800},
                                   {4005, 4},     {4006, 2},     {4007, 1},     {4008, 0x40},
                                   {4009, 0x20},  {4010, 0x10},  {4011, 8}};
constexpr ItemValue screenSizes[] = {{4029, 0}, {4023, 1}, {4024, 2}, {4025, 3}, {4026, 4},
                                     {4027, 5}, {4028, 6}, {4030, 7}, {4031, 8}};

} // namespace

std::uint32_t drawModeOfItem(int item) {
    for (const ItemValue& e : drawModes)
        if (e.item == item)
            return e.value;
    return 0x40;
}

// Several bits may be set, and the table order then decides: 0x300 gives 4001, because 0x200 is
// tested before 0x100. Reordering the table would move the radio mark.
int itemOfDrawMode(std::uint32_t mode) {
    for (const ItemValue& e : drawModes)
        if (mode & e.value)
            return e.item;
    return 4008;
}

int screenSizeOfItem(int item) {
    for (const ItemValue& e : screenSizes)
        if (e.item == item)
            return int(e.value);
    return 0;
}

// The index has to match exactly, unlike the bit test for draw modes; an index outside 0..8 gives
// 4029.
int itemOfScreenSize(int index) {
    for (const ItemValue& e : screenSizes)
        if (int(e.value) == index)
            return e.item;
    return 4029;
}

int deinterlaceOfItem(int item) {
    switch (item) {
    case 4032:
        return 0;
    case 4034:
        return 5;
    case 4035:
        return 3;
    default:
        // Item 4033 has no case of its own and gets its 1 here, together with unknown items.
        return 1;
    }
}

int itemOfDeinterlace(int filter) {
    switch (filter) {
    case 0:
        return 4032;
    case 3:
        return 4035;
    case 5:
        return 4034;
    default:
        return 4033;
    }
}

int aspectOfItem(int item) {
    switch (item) {
    case 4040:
        return 5;
    case 4041:
        return 1;
    default:
        // This serves item 4039 as well as unknown items.
        return 4;
    }
}

int itemOfAspect(int mode) {
    switch (mode) {
    case 1:
        return 4041;
    case 5:
        return 4040;
    default:
        return 4039;
    }
}

// alt matters for Enter alone and leftShift for the three keypad keys alone. Consume swallows a
// key that has nothing to do in the present state, whereas Key::Other returns the result as
// constructed.
KeyResult keyAction(Key key, bool alt, bool leftShift, bool fullScreen, bool playing) {
    KeyResult r;
    auto command = [&](Cmd c) {
        r.action = KeyAction::Command;
        r.command = c;
    };
    switch (key) {
    case Key::Enter:
        if (alt) {
            if (!fullScreen)
                command(Cmd::FullScreen);
            else
                r.action = KeyAction::Consume;
        } else {
            r.action = fullScreen ? KeyAction::ToggleBar : KeyAction::Consume;
        }
        break;
    case Key::Escape:
        // Leaving full screen uses the same command as entering it, so Escape may send it only
        // while full screen is on.
        if (fullScreen)
            command(Cmd::FullScreen);
        else
            r.action = KeyAction::Consume;
        break;
    case Key::Space:
        command(playing ? Cmd::Stop : Cmd::Play);
        break;
    case Key::End:
        command(Cmd::GotoLast);
        break;
    case Key::Home:
        command(Cmd::GotoFirst);
        break;
    case Key::Left:
        command(Cmd::PreviousFrame);
        // Set for the two frame-step keys only, so that the caller can tell them from other
        // commands.
        r.stepKey = true;
        break;
    case Key::Right:
        command(Cmd::NextFrame);
        r.stepKey = true;
        break;
    case Key::PadPlus:
        if (leftShift)
            r.action = KeyAction::StepUp;
        else
            command(Cmd::Double);
        break;
    case Key::PadMinus:
        if (leftShift)
            r.action = KeyAction::StepDown;
        else
            command(Cmd::Normal);
        break;
    case Key::PadDivide:
        r.action = leftShift ? KeyAction::ResetSpeeds : KeyAction::Consume;
        break;
    case Key::Other:
        break;
    }
    return r;
}

int sliderPosition(std::int64_t seconds, std::int64_t total) {
    if (total <= 0)
        return 0;
    // Multiplying before dividing keeps the fraction: 30 of 60 seconds gives half of sliderRange,
    // while 30 / 60 in whole numbers would give 0. Seconds outside 0..total end at the nearer end.
    return int(std::clamp<std::int64_t>(seconds * sliderRange / total, 0, sliderRange));
}

// Both conversions drop the fraction, so a second turned into a position and back can come out
// earlier than it was.
std::int64_t sliderSecond(int position, std::int64_t total) {
    return std::int64_t(position) * total / sliderRange;
}

// A press gives -1 above or below the track's rows 2..14, and -2 when it has no position along the
// track. The track leaves 10 pixels free at each side: with a width of 220, x = 110 gives 100 *
// sliderRange / 200, the middle. A press left of the track counts as its start, but a result
// beyond sliderRange on the right is refused.
int sliderPressPosition(int x, int y, int widthPx) {
    if (y < 2 || y > 14)
        return -1;
    x = std::max(x, 10);
    // Without this test a width of 20 would divide by zero below.
    if (widthPx <= 20)
        return -2;
    const int p = (x - 10) * sliderRange / (widthPx - 20);
    return p >= 0 && p <= sliderRange ? p : -2;
}

int steppedSpeed(int value, int step, bool fastPlay) {
    // Fast play has no negative speeds: a step of -10 from 5 stops at 0 there and gives -5
    // otherwise.
    return fastPlay ? std::clamp(value + step, 0, 100) : std::clamp(value + step, -100, 100);
}

} // namespace Vorel
