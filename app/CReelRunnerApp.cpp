#include "app/CReelRunnerApp.h"

#include "platform/IniFile.h"

#include <cctype>

namespace Vorel {

void CReelRunnerApp::parseArguments(const std::vector<std::string>& args, std::string& clipPath,
                                    bool& autoPlay) {
    if (args.size() > 1) {
        const std::string& first = args[1];
        for (const char* ext : {".exe", ".zvd"}) {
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

CReelRunnerApp& theApp() {
    static CReelRunnerApp app;
    return app;
}

} // namespace Vorel
