#pragma once

// The application object: the command line (clip path and auto-play), the settings file's path and the
// string loader every window takes its texts from.

#include "media/model/StringTable.h"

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

    // The running executable's path, resolved from /proc/self/exe; empty when the link cannot be read.
    // The file itself is read through the link, which stays right even when the file was moved: only its
    // names (the clip title, the caption, the series) come from the path.
    static std::string executablePath();
    // The application's name: the executable's base name without its extension ("CAM-01" for
    // /x/CAM-01.exe); "ReelRunner" when the path is empty.
    static std::string applicationName(const std::string& executablePath);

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
