// The main window closed during "Save as Video", as a user quits the player while an export runs:
// build/ReelRunner under Xvfb with openbox exports a one-camera clip, and the main window gets the window
// manager's close once the export's hidden temporary is there. The question whether to keep the part
// written comes over the export dialog and holds the export. No ends the export without a file (the
// temporary removed, an older file of the name kept byte for byte), and Escape is No; Yes keeps the part
// written up to the quit, a playable AVI, says so; either way the program then ends with exit code 0.

#include "AppTestTools.h"
#include "support/RealProgram.h"
#include "support/SaveVideoSteps.h"
#include "support/WindowClose.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using apptest::hiddenIn;
using apptest::md5Of;
using apptest::waitFor;

TEST(SaveVideoQuit, ClosingTheMainWindowAsksAndTheProgramFollowsTheAnswer) {
    apptest::TempDir dir("save-video-quit");
    const std::string clip = dir.file("clip.zvd");
    ASSERT_EQ(apptest::makeJpegClip(clip, 120), "");
    struct Run {
        bool keep;       // the answer: Yes keeps the part written
        bool older;      // a file of the name is there before (and replaced at Start)
        const char* key; // how it is given
    };
    // Escape is No.
    const Run runs[] = {
        {false, true, "n"}, {false, false, "n"}, {true, false, "Return"}, {false, false, "Escape"}};

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x.windowManagerRuns()) << "openbox did not start";
    int serial = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.keep ? "Yes" : "No") + " by " + run.key +
                     (run.older ? ", over an older file" : ""));
        const apptest::RunFolder runDir = apptest::runFolder(dir.path(), ++serial, run.older);
        const std::filesystem::path& folder = runDir.folder;
        const std::string& target = runDir.target;
        const std::string log = (dir.path() / ("program" + std::to_string(serial) + ".log")).string();
        apptest::Program program(x, {apptest::player(), clip}, folder.string(), log);
        const std::string main = apptest::findWindow(x, "Reel Runner", 30s);
        ASSERT_FALSE(main.empty()) << apptest::textOf(log);
        std::this_thread::sleep_for(1s);
        const apptest::SaveVideoWindow dialog = apptest::openSaveVideo(x, main);
        ASSERT_FALSE(dialog.id.empty()) << "no export dialog\n" << apptest::textOf(log);
        apptest::clickAt(x, dialog.x + 180, dialog.y + 76); // All cameras
        apptest::clickAt(x, dialog.x + apptest::kStartX, dialog.y + apptest::kStartY);
        ASSERT_TRUE(apptest::chooseTarget(x, dialog, target, run.older)) << apptest::textOf(log);
        // The export runs and has written some pictures (its hidden temporary holds more than its header).
        auto written = [&] {
            std::error_code e;
            for (const std::string& h : hiddenIn(folder))
                if (std::filesystem::file_size(folder / h, e) > 256 * 1024)
                    return true;
            return std::filesystem::exists(target) && !run.older;
        };
        ASSERT_TRUE(waitFor(written, 30s)) << "the export did not start";

        ASSERT_TRUE(apptest::closeAsWindowManager(x.display(), main));
        std::string question;
        ASSERT_TRUE(waitFor([&] { return !(question = apptest::boxOver(x, dialog)).empty(); }, 10s))
            << "no question\n"
            << apptest::textOf(log);
        ASSERT_EQ(hiddenIn(folder).size(), 1u) << "the export ended before the quit";
        // The question holds the export: the part written stays as it was while it is open.
        const auto heldSize = std::filesystem::file_size(folder / hiddenIn(folder).front());
        ASSERT_TRUE(apptest::pressUntilGone(x, question, run.key));
        if (run.keep) {
            // What was kept is said before the program ends.
            std::string told;
            ASSERT_TRUE(waitFor([&] { return !(told = apptest::boxOver(x, dialog)).empty(); }, 10s))
                << "no message about the part kept\n"
                << apptest::textOf(log);
            ASSERT_TRUE(apptest::pressUntilGone(x, told, "Return"));
        }
        EXPECT_EQ(program.waitForEnd(20s), 0) << "the program did not end\n" << apptest::textOf(log);
        EXPECT_EQ(hiddenIn(folder), std::vector<std::string>{}) << "a temporary is left";
        if (run.older) {
            EXPECT_EQ(md5Of(target), runDir.olderMd5) << "the older file of the name changed";
            continue;
        }
        if (!run.keep) {
            EXPECT_FALSE(std::filesystem::exists(target)) << "No kept a file";
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(target)) << "the part written is not kept";
        EXPECT_EQ(apptest::shell("ffmpeg -nostdin -v error -i '" + target + "' -f null - 2>&1"), "");
        const double seconds =
            std::stod("0" + apptest::shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                           target + "'"));
        EXPECT_GT(seconds, 0.0);
        EXPECT_LT(seconds, 119.0) << "the export went on after the quit";
        // The file holds what was written when the question came, and its index and trailer, no more.
        EXPECT_LT(std::filesystem::file_size(target), heldSize + 64 * 1024 + heldSize / 20);
    }
}

} // namespace
