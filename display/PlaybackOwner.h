#pragma once

#include "foundation/PackedTime.h"
#include "media/frame/ResolutionClass.h"

#include <QRect>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorel {

namespace common {
class PlayFrameItem;
}

// The particulars of a frame on screen, copied out of it (the Frame Info window shows them).
struct ShownFrameInfo {
    int camera = 0; // from 0
    std::string title;
    PackedTime time;
    std::uint8_t flags = 0;
    std::uint32_t dataSize = 0;
    codec::ResolutionClass resolution;

    // The item's values; its resolution class by the facts read when it was queued and its decoded size.
    static ShownFrameInfo of(const common::PlayFrameItem& item);
};

// What the display path tells the window that owns it. Every call carries values only and may come from any
// thread (video, audio, "Search", UI); an implementation queues the work onto its UI thread and never blocks
// the caller, except where a call says it waits. The main window implements it; tests fake it.
class PlaybackOwner {
public:
    virtual ~PlaybackOwner() = default;

    // The Player's play state changed (its play command; 0 when none plays), as the pipeline's listener
    // heard it on the "Search" thread. The window keeps it and shows it on its tool bar.
    virtual void playState(int command) { (void)command; }
    // On the "Search" thread: the Player's command began (before anything else was done for it), and it
    // ended after its last other report.
    virtual void commandBegan(int command) { (void)command; }
    virtual void commandEnded(int command) { (void)command; }
    // Seconds from the start of the recorded spans, and their total seconds.
    virtual void playPosition(int seconds, int totalSeconds) = 0;
    // The video thread reached the end marker, with the scope edge the marker was queued with (-1: the
    // pipeline stopped while a play command ran).
    virtual void endOfClip(int scopeEdge) = 0;
    // A frame's fingerprint failed; the call itself only posts. With frameWaits (a video frame) the video
    // thread waits until the owner answers that this box was closed (CPlayClip::invalidFrameAnswered; stop
    // also releases it); an audio frame's box is answered by nobody.
    virtual void invalidFrame(bool frameWaits) = 0;
    // The display has fewer than 3 bytes a pixel.
    virtual void colorDepthLow(int bytesPerPixel) = 0;
    // Lost display surfaces were restored: the owner redraws the layout.
    virtual void surfacesRestored() = 0;
    // Lines for the Text-In window, each a complete text (a transaction's end adds a line "\r\n").
    virtual void textInAppend(std::vector<std::string> lines) = 0;
    virtual void textInClear() = 0;
    // A timed message (string-table id) in the picture area, and a message box (string-table id).
    virtual void showMessage(int textId, int milliseconds) = 0;
    virtual void messageBox(int textId) = 0;
    // The last fallback of a display change failed: the window closes.
    virtual void closeWindow() = 0;
    // A layout command changed which cameras are shown.
    virtual void visibleChannels(std::uint32_t cameraMask) = 0;
    // Repaints asked for off the UI thread: the owner calls the named CScreenView operation on its UI thread.
    virtual void postRedrawLayout() = 0;
    virtual void postClearCellArea() = 0;
    // The state icon changed: the picture area is repainted.
    virtual void invalidatePictureArea() = 0;
    // The video thread drew a frame. It asks first whether the owner wants the frame's values (a cheap
    // check, made for every frame) and only then copies them out.
    virtual bool wantsShownFrames() const { return false; }
    virtual void frameShown(ShownFrameInfo) {}
};

} // namespace Vorel
