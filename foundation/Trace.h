#pragma once

namespace Vorel {

// Diagnostic trace texts. They go to a process-wide hook, which is unset (so traces cost a check and
// nothing more) unless a debugging build or a test installs one.
class Trace {
public:
    using Hook = void (*)(const char* text);

    static void setHook(Hook hook);
    [[gnu::format(printf, 1, 2)]] static void print(const char* format, ...);
    // A condition the user's support must be able to see in any build: written to standard error and
    // to the hook.
    [[gnu::format(printf, 1, 2)]] static void warn(const char* format, ...);
};

} // namespace Vorel
