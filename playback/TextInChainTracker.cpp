/*
 * Reads text only with a buffer and a reader hung on.
 */
#include "playback/TextInChainTracker.h"

namespace Vorel {

bool TextInChainTracker::readText(uint8_t* buffer, uint32_t bufferSize) {
    return buffer != nullptr && reader().isHungOn() && reader().readData(buffer, bufferSize);
}

} // namespace Vorel
