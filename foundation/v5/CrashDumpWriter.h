#pragma once

// Writes the text crash reports (".dmz") of failed assertions: the system, the process and the call
// stack. Reports go to the user's state folder, never next to the executable (which may be the read-only
// evidence medium itself).

#include "foundation/v5/V5String.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Vorel {

class CrashDumpWriter {
public:
    // Longest report name part of a file name, and the characters it may hold.
    static constexpr std::size_t maxNameLength = 64;
    static constexpr std::size_t maxReportLength = 8000;
    static constexpr int maxFrames = 20;

    // The process-wide writer. It is never destroyed, so reports still work while the process exits.
    static CrashDumpWriter& instance();

    // name with every character outside [A-Za-z0-9._-] replaced by '_', cut to maxNameLength.
    static std::string safeName(const V5String& name);
    // $XDG_STATE_HOME/ReelRunner/crash, or ~/.local/state/ReelRunner/crash; empty when there is no home.
    static std::string crashFolder();

    // Writes one report; returns its path, or empty when nothing could be written (or a report is being
    // written by this thread already).
    std::string writeDump(const V5String& name);

    V5String buildReport(const void* const* frames, int frameCount) const;
    static V5String formatOsVersion();
    static V5String formatCallStack(const void* const* frames, int frameCount);

    struct Module {
        std::string path;
        uintptr_t base = 0;
    };
    // The loaded object holding address; false when none does.
    static bool findModule(const void* address, Module& module);

    CrashDumpWriter(const CrashDumpWriter&) = delete;
    CrashDumpWriter& operator=(const CrashDumpWriter&) = delete;

private:
    CrashDumpWriter() = default;
    ~CrashDumpWriter() = default;
    template <class T>
    friend class NeverDestroyed;

    std::mutex mutex_;
    int counter_ = 0;
};

} // namespace Vorel
