/*
 * Emits the frame instantiation that the header declares extern for its includers.
 */
#include "playback/ScopeFinder.h"

namespace Vorel {

template class ScopeFinder<Frame, FrameTracker>;

} // namespace Vorel
