// Linked into the gated player only (gated/ReelRunner): the video writer's test gate at the file that
// REEL_VIDEO_GATE names, set before main.
#include "testkit/WriterGate.h"

#include <cstdlib>

namespace {

[[maybe_unused]] const bool gateSet = [] {
    const char* file = std::getenv("REEL_VIDEO_GATE");
    Vorel::testkit::setWriterGate(file != nullptr ? file : "");
    return true;
}();

} // namespace
