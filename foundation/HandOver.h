#pragma once

// Marks a hand-over between threads made through a channel the race checker cannot see into (Qt's event
// queue and its blocking queued calls wait on futexes of an uninstrumented library): what a thread wrote
// before handOver(key) is seen by the thread that calls takeOver(key) after it. Nothing outside the
// ThreadSanitizer build.

#if defined(__SANITIZE_THREAD__)
#define REEL_RACE_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define REEL_RACE_CHECKED 1
#endif
#endif

#if defined(REEL_RACE_CHECKED)
#include <sanitizer/tsan_interface.h>
#endif

namespace Vorel {

inline void handOver([[maybe_unused]] const void* key) {
#if defined(REEL_RACE_CHECKED)
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void takeOver([[maybe_unused]] const void* key) {
#if defined(REEL_RACE_CHECKED)
    __tsan_acquire(const_cast<void*>(key));
#endif
}

} // namespace Vorel
