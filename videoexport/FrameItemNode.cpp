/*
 * Makes a queued item own its frame's bytes, so it no longer depends on the source buffer.
 */
#include "videoexport/FrameItemNode.h"

#include <cstring>
#include <new>

namespace Vorel::savevideo {

bool FrameItemNode::fill(const codec::FrameFacts& h, const Frame& f, std::uint16_t cam, bool target,
                         int verd) {
    frame.assign(f);
    frame.data = nullptr;
    data.clear();
    camera = cam;
    isTarget = target;
    // Checked before narrowing, since 257 would otherwise turn into 1.
    verdict = static_cast<std::uint8_t>(verd >= 0 && verd <= 2 ? verd : 0);
    facts = h;
    if (f.size > 0 && f.data) {
        // The data once, then zeros only for the slack.
        try {
            data.reserve(static_cast<std::size_t>(f.size) + kSlack);
            data.assign(f.data, f.data + f.size);
            data.resize(static_cast<std::size_t>(f.size) + kSlack, 0);
        } catch (const std::bad_alloc&) {
            frame.size = 0;
            return false;
        }
        // Set after the last resize, as a reallocation would leave the pointer dangling.
        frame.data = data.data();
    } else {
        // A size without data becomes 0, matching the null pointer.
        frame.size = f.data ? f.size : 0;
    }
    return true;
}

} // namespace Vorel::savevideo
