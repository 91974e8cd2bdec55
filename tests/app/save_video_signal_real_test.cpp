// A quit signal during "Save as Video", as a session's end or a kill meets an export: build/ReelRunner
// under Xvfb with openbox exports a one-camera clip (Motion JPEG or Cinepak) and gets SIGTERM or SIGINT
// some seconds into it, once while Stop's question is open. The writer's gate holds the export at that
// second, so the signal meets a running export however fast the machine is. The program ends, with exit
// code 0, within 2 s of the signal; no hidden temporary is left in the folder; the file of the name is the
// part written (as long as the seconds written), a playable AVI of the chosen compressor, or, where an
// older file had that name (replaced at Start), the older file, byte for byte.

#include "AppTestTools.h"
#include "support/RealProgram.h"
#include "support/SaveVideoSteps.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kQuitLimit = 6s; // the sanitizers' slower program
#else
constexpr auto kQuitLimit = 2s;
#endif

using apptest::hiddenIn;
using apptest::md5Of;

TEST(SaveVideoSignal, AQuitDuringTheExportEndsTheProgramAndLeavesNoHiddenFile) {
    apptest::TempDir dir("save-video-signal");
    const std::string clip = dir.file("clip.zvd");
    ASSERT_EQ(apptest::makeJpegClip(clip, 60), "");
    struct Run {
        int signal;
        const char* codec; // its FourCC, as ffprobe tells it
        int heldAt;        // the seconds written when the signal comes
        bool older;        // a file of the name is there before (and replaced at Start)
        bool asking;       // Stop's question is open when the signal comes
    };
    const Run runs[] = {{SIGTERM, "MJPG", 1, false, true},
                        {SIGINT, "MJPG", 5, true, false},
                        {SIGTERM, "cvid", 1, true, false}, // Cinepak encodes a picture in a second or so
                        {SIGINT, "cvid", 1, false, false}};

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x.windowManagerRuns()) << "openbox did not start";
    int serial = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.signal == SIGTERM ? "SIGTERM" : "SIGINT") + ", " + run.codec + ", " +
                     std::to_string(run.heldAt) + " s" + (run.older ? ", over an older file" : "") +
                     (run.asking ? ", Stop's question open" : ""));
        const apptest::RunFolder runDir = apptest::runFolder(dir.path(), ++serial, run.older);
        const std::filesystem::path& folder = runDir.folder;
        const std::string& target = runDir.target;
        const std::string log =
            (folder.parent_path() / ("program" + std::to_string(serial) + ".log")).string();
        // The writer waits once it has written heldAt seconds, for as long as the gate file is there.
        const std::string gate = (folder.parent_path() / ("gate" + std::to_string(serial))).string();
        std::ofstream(gate) << run.heldAt;
        apptest::Program program(x, {apptest::gatedPlayer(), clip}, folder.string(), log, false,
                                 {{"REEL_VIDEO_GATE", gate}});
        const std::string main = apptest::findWindow(x, "Reel Runner", 30s);
        ASSERT_FALSE(main.empty()) << apptest::textOf(log);
        std::this_thread::sleep_for(1s);
        const apptest::SaveVideoWindow dialog = apptest::openSaveVideo(x, main);
        ASSERT_FALSE(dialog.id.empty()) << "no export dialog\n" << apptest::textOf(log);
        if (std::string(run.codec) == "cvid") {
            // The compressor list: chosen by name once its list shows, and closed again after.
            const std::size_t windows = apptest::programWindows(x).size();
            ASSERT_TRUE(apptest::openMenu(x,
                                          "xdotool mousemove --sync " + std::to_string(dialog.x + 293) + " " +
                                              std::to_string(dialog.y + 155) + " click 1",
                                          10s))
                << "no compressor list";
            x.run("xdotool type Cinepak");
            x.run("xdotool key Return");
            ASSERT_TRUE(apptest::waitFor([&] { return apptest::programWindows(x).size() == windows; }, 10s))
                << "the compressor list stayed open";
        }
        apptest::clickAt(x, dialog.x + 180, dialog.y + 76); // All cameras
        apptest::clickAt(x, dialog.x + apptest::kStartX, dialog.y + apptest::kStartY);
        ASSERT_TRUE(apptest::chooseTarget(x, dialog, target, run.older)) << "the save dialog\n"
                                                                         << apptest::textOf(log);
        // The export runs, its file a hidden temporary until the end, and waits at the gate.
        const std::string held = "held at the gate after " + std::to_string(run.heldAt) + " s";
        ASSERT_TRUE(
            apptest::waitFor([&] { return apptest::textOf(log).find(held) != std::string::npos; }, 300s))
            << "the export did not reach the gate\n"
            << apptest::textOf(log);
        ASSERT_FALSE(hiddenIn(folder).empty()) << "no temporary while the export runs";
        if (run.asking) {
            x.run("xdotool click 1"); // the pointer is still on Start, now Stop
            ASSERT_TRUE(
                apptest::waitFor([&] { return apptest::findWindows(x, "Save as Video").size() == 2; }, 30s))
                << "no question";
        }

        const auto sent = Clock::now();
        ASSERT_EQ(::kill(program.pid(), run.signal), 0);
        const int code = program.waitForEnd(20s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        std::fprintf(stderr, "%s %s %d s: ended after %lld ms\n",
                     run.signal == SIGTERM ? "SIGTERM" : "SIGINT", run.codec, run.heldAt,
                     static_cast<long long>(took.count()));
        EXPECT_EQ(code, 0) << apptest::textOf(log);
        EXPECT_LT(took, kQuitLimit);
        EXPECT_EQ(hiddenIn(folder), std::vector<std::string>{}) << "a temporary is left";
        if (run.older) {
            EXPECT_EQ(md5Of(target), runDir.olderMd5) << "the older file of the name changed";
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(target)) << "the part written is not kept";
        EXPECT_EQ(apptest::shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string "
                                 "-of csv=p=0 '" +
                                 target + "'"),
                  std::string(run.codec) + "\n");
        EXPECT_EQ(apptest::shell("ffmpeg -nostdin -v error -i '" + target + "' -f null - 2>&1"), "");
        EXPECT_NEAR(
            std::stod("0" + apptest::shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                           target + "'")),
            run.heldAt, 0.5);
    }
}

} // namespace
