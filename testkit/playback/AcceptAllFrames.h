#pragma once
// A frame filter that takes every frame: walks over a whole clip in recorded order.

#include "playback/FrameTracker.h"

namespace Vorel::testkit {

struct AcceptAllFrames : FrameTracker::Plugin {
    using FrameTracker::Plugin::Plugin;
    bool accept(const Frame&) override { return true; }
};

} // namespace Vorel::testkit
