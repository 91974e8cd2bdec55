#include "display/PlaybackOwner.h"

#include "storage/records/Frame.h"

#include <cstring>

namespace Vorel {

ShownFrameInfo ShownFrameInfo::of(const Frame& frame, bool wideD1) {
    ShownFrameInfo info;
    info.camera = frame.channel;
    info.title.assign(frame.extText, strnlen(frame.extText, Frame::extTextLength));
    info.time = frame.time.time;
    info.flags = frame.flags;
    info.dataSize = frame.size;
    codec::getResolutionClass(frame, info.resolution, wideD1);
    return info;
}

} // namespace Vorel
