#pragma once
// Shared helpers of the video export's tests.

#include <string>

namespace exporttest {

// The Qt application the composer's fonts need; made once, never destroyed.
void ensureGuiApp();

// Runs a shell command; its standard output (and error, with withErrors).
std::string capture(const std::string& command, bool withErrors = false);

// A path quoted for the shell.
std::string shellQuoted(const std::string& path);

// What ffmpeg says decoding the whole file (stops at the first error): "" for a clean file.
std::string decodeErrors(const std::string& file);

} // namespace exporttest
