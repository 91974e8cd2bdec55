/*
 * Turns the command line into a clip path and an auto-play flag, and works out the program's own
 * path and name. initInstance() has to run before clipPath, autoPlay and iniPath of the shared
 * object mean anything.
 */
#include "app/CReelRunnerApp.h"

#include "platform/IniFile.h"

#include <cctype>
#include <climits>
#include <unistd.h>

namespace Vorel {

void CReelRunnerApp::parseArguments(const std::vector<std::string>& args, std::string& clipPath,
                                    bool& autoPlay) {
    if (args.size() > 1) {
        const std::string& first = args[1];
        for (const char* ext : {".exe", ".zvd"}) {
            // The search starts at index 1, so a bare ".exe" names no clip while "a.exe" does.
            const auto at = first.find(ext, 1);
            if (at != std::string::npos) {
                clipPath = first;
                break;
            }
        }
    }
    std::string joined;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i > 1)
            joined += ' ';
        joined += args[i];
    }
    // toupper() is undefined for negative values, which bytes above 127 would be where char is
    // signed; hence the cast.
    for (char& c : joined)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (joined.find("-AUTOPLAY") != std::string::npos)
        autoPlay = true;
}

void CReelRunnerApp::initInstance(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    parseArguments(args, clipPath, autoPlay);
    iniPath = IniFile::userSettingsPath();
}

std::string CReelRunnerApp::executablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink() adds no terminating zero and cuts silently, so a result that fills the buffer may
    // be incomplete and is refused.
    if (n <= 0 || std::size_t(n) >= sizeof buffer)
        return {};
    return std::string(buffer, std::size_t(n));
}

std::string CReelRunnerApp::applicationName(const std::string& executablePath) {
    const std::size_t slash = executablePath.find_last_of('/');
    std::string name = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A dot in first place starts a hidden file's name, not an extension, and stays.
    if (dot != std::string::npos && dot != 0)
        name.resize(dot);
    return name.empty() ? std::string("ReelRunner") : name;
}

CReelRunnerApp& theApp() {
    static CReelRunnerApp app;
    return app;
}

} // namespace Vorel
