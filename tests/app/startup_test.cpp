// Start-up: which argument names the clip and when auto-play is on.
#include "app/CReelRunnerApp.h"

#include <gtest/gtest.h>

#include <cstdlib>

using Vorel::CReelRunnerApp;

TEST(Startup, Arguments) {
    struct Case {
        std::vector<std::string> args;
        const char* clip;
        bool autoPlay;
    } cases[] = {
        {{"player", "/clips/x.zvd", "-autoplay"}, "/clips/x.zvd", true},
        {{"player", ".exe"}, "", false},         // at the first character: no clip
        {{"player", "/clips/X.ZVD"}, "", false}, // the search is case-sensitive
        {{"player", "-AUTOPLAY"}, "", true},
        {{"player", "/clips/my-autoplay dir/a.exe"}, "/clips/my-autoplay dir/a.exe", true},
        {{"player", "a.exe-AutoPlayX"}, "a.exe-AutoPlayX", true}, // glued to other text
        {{"player", "-autoplay", "b.zvd"}, "", true},             // only the first argument can be the clip
        {{"player", "x.zvdata"}, "x.zvdata", false},
        {{"player"}, "", false},
        {{"player-autoplay.exe"}, "", false}, // the program's own name counts for neither
    };
    for (const Case& c : cases) {
        std::string clip;
        bool autoPlay = false;
        CReelRunnerApp::parseArguments(c.args, clip, autoPlay);
        EXPECT_EQ(clip, c.clip) << c.args.back();
        EXPECT_EQ(autoPlay, c.autoPlay) << c.args.back();
    }
}

TEST(Startup, SettingsPathFromTheEnvironment) {
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    CReelRunnerApp app;
    char prog[] = "player";
    char clip[] = "/c/a.zvd";
    char* argv[] = {prog, clip, nullptr};
    app.initInstance(2, argv);
    EXPECT_EQ(app.iniPath, "/tmp/cfg/ReelRunner/ReelRunner.ini");
    EXPECT_EQ(app.clipPathCopy(), "/c/a.zvd");
    EXPECT_FALSE(app.autoPlay);
    unsetenv("XDG_CONFIG_HOME");
}
