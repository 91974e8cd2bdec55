#pragma once

#include <atomic>

namespace Vorel {

// Process-wide picture-area sizes: the window-mode size (from the ScreenResolution setting) and the
// full-screen size (set on entering full screen). Read by the renderer, the screen view and the main window.
struct PictureArea {
    std::atomic<int> viewWidth{720};
    std::atomic<int> viewHeight{540};
    std::atomic<int> fullScreenWidth{800};
    std::atomic<int> fullScreenHeight{600};
};

PictureArea& pictureArea();

} // namespace Vorel
