/*
 * Copies a shown frame's values out of its queue item, so they stay valid without the item.
 */
#include "display/PlaybackOwner.h"

#include "media/model/PlayFrameItem.h"
#include "storage/records/Frame.h"

#include <cstring>

namespace Vorel {

ShownFrameInfo ShownFrameInfo::of(const common::PlayFrameItem& item) {
    const Frame& frame = item.frame;
    ShownFrameInfo info;
    info.camera = frame.channel;
    // The text may fill its whole array without a NUL.
    info.title.assign(frame.extText, strnlen(frame.extText, Frame::extTextLength));
    info.time = frame.time.time;
    info.flags = frame.flags;
    info.dataSize = frame.size;
    info.resolution = item.resolution();
    return info;
}

} // namespace Vorel
