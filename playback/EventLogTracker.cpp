/*
 * Keeps the tracker's defaulted destructor out of line; walking is inherited.
 */
#include "playback/EventLogTracker.h"

namespace Vorel {

EventLogTracker::~EventLogTracker() = default;

} // namespace Vorel
