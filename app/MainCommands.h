#pragma once
// The main window's command identifiers and the tables that map menu items, keys and the seek slider to
// what they do. Pure functions, so the window's rules are tested without a window.

#include <cstdint>

namespace Vorel {

// WM_COMMAND identifiers of the tool bars and menus.
enum class Cmd : int {
    Normal = 2000,
    Double = 2001,
    FullScreen = 2002,
    ImageProcessing = 2003,
    ControlPlayback = 2004,
    GotoFirst = 2005,
    FastBackward = 2006,
    PreviousFrame = 2007,
    Play = 2008,
    Stop = 2009,
    NextFrame = 2010,
    FastForward = 2011,
    GotoLast = 2012,
    PreviousGroup = 2013,
    ScreenFormat = 2014,
    NextGroup = 2015,
    Property = 2016,
    Save = 2017,
    Zoom = 2018,
    Print = 2021,
    Info = 2022,
    Goto = 2084,
    DrawModeFirst = 4001,
    DrawModeLast = 4011,
    AntiAliasing = 4013,
    ShowTextIn = 4014,
    OsdSetup = 4015,
    SaveImage = 4016,
    SaveImageActualSize = 4017,
    SaveReelcast = 4018,
    SaveVideo = 4019,
    SaveReelcastLog = 4020,
    EnableAudio = 4021,
    ScreenSizeFirst = 4023,
    ScreenSizeLast = 4031,
    DeinterlaceFirst = 4032,
    DeinterlaceLast = 4035,
    AspectFirst = 4039,
    AspectLast = 4041,
    ActualSize = 4066,
    ShowTextInData = 4068,
    Minimise = 8192,
    FullScreenAlt = 8193,
    Close = 8194,
    About = 16, // the system menu's ids 16..31
    AboutLast = 31,
};

constexpr int id(Cmd c) {
    return static_cast<int>(c);
}

// Play states of the tool bar: the offset of the transport command just run from 2005.
constexpr int playStateOf(Cmd c) {
    return id(c) - id(Cmd::GotoFirst);
}

// Menu items to values and back.
std::uint32_t drawModeOfItem(int item);
int itemOfDrawMode(std::uint32_t drawMode);
int screenSizeOfItem(int item);
int itemOfScreenSize(int index);
int deinterlaceOfItem(int item);
int itemOfDeinterlace(int filter);
int aspectOfItem(int item);
int itemOfAspect(int mode);

// What a key does in the main window.
enum class KeyAction {
    None,      // default handling
    Consume,   // swallowed, nothing done
    Command,   // run command
    ToggleBar, // full screen: show or hide the full-screen tool bar
    StepUp,    // speed step +5
    StepDown,  // speed step -5
    ResetSpeeds,
};

struct KeyResult {
    KeyAction action = KeyAction::None;
    Cmd command = Cmd::Play;
    bool stepKey = false; // Left or Right: remember the time of the step
};

enum class Key { Other, Enter, Escape, Space, End, Home, Left, Right, PadPlus, PadMinus, PadDivide };

KeyResult keyAction(Key key, bool alt, bool leftShift, bool fullScreen, bool playing);

// The seek slider runs from 0 to 400 over the recorded time; 64-bit so that long clips do not overflow.
constexpr int sliderRange = 400;
int sliderPosition(std::int64_t seconds, std::int64_t total);
std::int64_t sliderSecond(int position, std::int64_t total);
// A press on the slider at (x, y) of a slider widthPx wide: the position it jumps to, or -1 when the press
// lies outside the channel's rows (ignored), or -2 when it lies beyond the range (left to the slider).
int sliderPressPosition(int x, int y, int widthPx);

// Speed steps: play speed -100..100 while playing with sound, fast speed 0..100 during fast play.
int steppedSpeed(int value, int step, bool fastPlay);

} // namespace Vorel
