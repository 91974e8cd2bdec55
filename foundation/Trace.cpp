/*
 * Formats printf-style texts into a fixed stack buffer and hands them to one atomic hook; warn()
 * also writes to standard error, hook or not. Texts are cut to 511 bytes.
 */
#include "foundation/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Vorel {

namespace {

std::atomic<Trace::Hook> traceHook{nullptr};

} // namespace

void Trace::setHook(Hook hook) {
    traceHook.store(hook);
}

void Trace::print(const char* format, ...) {
    // Loaded once, so the check and the call use the same pointer even if setHook() runs in
    // between.
    const Hook hook = traceHook.load();
    if (hook == nullptr)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hook(text);
}

void Trace::warn(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stderr);
    if (const Hook hook = traceHook.load())
        hook(text);
}

} // namespace Vorel
