#pragma once

// What the playback dialogs ask of the main window, which implements it (tests fake it).

#include "foundation/PackedTime.h"

namespace Vorel {

class PlaybackDialogOwner {
public:
    virtual ~PlaybackDialogOwner() = default;
    // Go to Time confirmed (the time may be invalid when a field could not be read).
    virtual void gotoTime(PackedTime time) = 0;
    // Speed sliders moved: the owner keeps its copies and passes them to the pipeline.
    virtual void playSpeedChanged(int value) = 0;
    virtual void fastSpeedChanged(int value) = 0;
    // Shift + numpad keys in the speed dialog.
    virtual void stepSpeed(bool up) = 0;
    virtual void resetSpeeds() = 0;
    // Image processing changed while stopped: the picture on screen is drawn again.
    virtual bool isPlaying() const = 0;
    virtual void redrawPicture() = 0;
};

} // namespace Vorel
