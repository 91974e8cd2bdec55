#pragma once

// The application object: the command line (clip path and auto-play), the settings file's path and the
// string loader every window takes its texts from.

#include "media/StringTable.h"

#include <atomic>
#include <string>
#include <vector>

namespace Vorel {

class CReelRunnerApp {
public:
    // The first argument after the program names the clip when ".exe" or ".zvd" (case as typed) occurs
    // in it after its first character; "-AUTOPLAY" anywhere in the upper-cased, space-joined arguments
    // (program name excluded) sets auto-play.
    static void parseArguments(const std::vector<std::string>& args, std::string& clipPath, bool& autoPlay);

    // Reads the arguments and fixes the settings path ("" without a home folder: defaults, no writes).
    void initInstance(int argc, char** argv);

    std::string clipPathCopy() const { return clipPath; }

    // The string table (English texts by id): a missing id leaves out unchanged / gives an empty text.
    static bool loadString(int id, std::string& out) { return Vorel::loadString(id, out); }
    static std::string loadStringCopy(int id) { return Vorel::loadStringCopy(id); }

    std::string clipPath;
    bool autoPlay = false;
    std::string iniPath;
};

// The process's one application object.
CReelRunnerApp& theApp();

} // namespace Vorel
