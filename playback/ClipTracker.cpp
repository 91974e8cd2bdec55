#include "playback/ClipTracker.h"

namespace Vorel {

ClipTracker::~ClipTracker() = default;

} // namespace Vorel
