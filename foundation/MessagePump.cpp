/*
 * Keeps one hook per thread, so pump() does nothing on a thread that has installed none.
 */
#include "foundation/MessagePump.h"

namespace Vorel {

namespace {

thread_local MessagePump::Hook threadHook;

} // namespace

void MessagePump::install(Hook hook) {
    threadHook = std::move(hook);
}

bool MessagePump::installed() {
    return static_cast<bool>(threadHook);
}

void MessagePump::pump() {
    if (threadHook)
        threadHook();
}

} // namespace Vorel
