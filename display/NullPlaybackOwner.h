#pragma once

#include "display/PlaybackOwner.h"

namespace Vorel {

// An owner that ignores every report: for benchmarks and for tests that record only a few reports (they
// override those).
class NullPlaybackOwner : public PlaybackOwner {
public:
    void playPosition(int, int) override {}
    void endOfClip(int) override {}
    void invalidFrame(bool) override {}
    void colorDepthLow(int) override {}
    void surfacesRestored() override {}
    void textInAppend(std::vector<std::string>) override {}
    void textInClear() override {}
    void showMessage(int, int) override {}
    void messageBox(int) override {}
    void closeWindow() override {}
    void visibleChannels(std::uint32_t) override {}
    void postRedrawLayout() override {}
    void postClearCellArea() override {}
    void invalidatePictureArea() override {}
};

} // namespace Vorel
