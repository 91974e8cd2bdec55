#pragma once

#include <atomic>

namespace Vorel {

// Process-wide values the view and the pipeline share with the main window: the interpolation flag, the
// Player's play command as last reported, and the Image Processing settings of the single-cell view (the
// main window copies them from its dialog).
struct ViewState {
    std::atomic<bool> interpolate{false};
    std::atomic<int> playCommand{0};
    std::atomic<bool> imageProcessing{false};
    std::atomic<int> brightness{127};
    std::atomic<bool> blur{false};
    std::atomic<bool> sharpen{false};
};

ViewState& viewState();

} // namespace Vorel
