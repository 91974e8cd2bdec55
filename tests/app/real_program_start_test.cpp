// The start with "-autoplay" as a user meets it, on a busy machine: build/ReelRunner started again and again
// on a 32-camera clip under Xvfb with a window manager, while three processes spin. A moment after the first
// picture, the enlarged cell (camera 1 in the 32-camera layout) shows a picture from the clip's first
// seconds, compared with ffmpeg's decode of that camera: play began at the start of the clip. (A play posted
// while the go-to-first still waited for the worker took its place and started at the last frame, where the
// Player opens: camera 32's, the other cells black; 12 of 20 starts on a loaded 8-core machine.) Each start
// then ends on SIGTERM with exit code 0.

#include "AppTestTools.h"
#include "support/RealProgram.h"

#include <signal.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWindowW = 720, kWindowH = 568;
// 10 pictures a second for 6 s, less than the 6.4 s after which camera 1's moving bands repeat, so each of
// its pictures is told from the others. Camera 1 repeats large in the centre of the 6 x 6 grid of 120 x 90
// cells, its picture 238 x 178 at the top left of the 240 x 180 cell.
constexpr int kFps = 10, kSeconds = 6;
constexpr int kEnlargedX = 240, kEnlargedY = 180, kPictureW = 238, kPictureH = 178;
// Clear of the cell title; holding the frame number the sample burns in.
constexpr apptest::Crop kInner{10, 22, 214, 146};
// A rectangle of the 6 x 6 grid, for the first picture whichever camera it is.
apptest::Crop gridCell(int index) {
    return {(index % 6) * 120 + 8, (index / 6) * 90 + 22, 100, 60};
}

// The shot is taken this long after the first picture; the picture then may trail the clock (a loaded
// machine decodes 32 cameras slowly) but never lead it by more than the slack.
constexpr auto kLook = 1500ms;
constexpr double kSlackSeconds = 1.5;
// How long camera 1 may take to show after the first picture, on a loaded machine.
constexpr auto kCamera1Limit = 12s;
// The own camera's best match, measured at 25-29 dB; at the clip's end the cell holds no picture at all.
constexpr double kOwnCameraDb = 20.0;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kStarts = 6;
#else
constexpr int kStarts = 20;
#endif

TEST(RealProgramStart, AutoplayStartsAtTheBeginningOfTheClipUnderLoad) {
    apptest::TempDir dir("real-start");
    const std::string clip = dir.file("thirty-two.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 32 --codec h264 --seconds " + std::to_string(kSeconds) + " --fps " +
                             std::to_string(kFps) + " --size 352x288 2>&1"),
              "");
    std::map<int, apptest::CameraStream> streams;
    ASSERT_EQ(apptest::cameraStreams(clip, streams), "");
    ASSERT_EQ(streams.size(), 32u);
    std::string error;
    const std::vector<apptest::RgbPicture> camera1 =
        apptest::ffmpegPictures(dir.file("camera0"), streams[0], kPictureW, kPictureH, kInner, error);
    ASSERT_EQ(camera1.size(), std::size_t(kFps * kSeconds)) << error;

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const apptest::BusyLoad load(3);

    int wrong = 0;
    for (int start = 1; start <= kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const std::string log = dir.file("program" + std::to_string(start) + ".log");
        apptest::Program program(x, {apptest::player(), clip, "-autoplay"}, dir.path().string(), log);
        const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
        ASSERT_FALSE(window.empty()) << "no window";

        const std::string file = dir.file("shot.rgb");
        auto shoot = [&] { return apptest::captureWindow(x, window, kWindowW, kWindowH, file); };
        auto enlarged = [](const apptest::RgbPicture& shot) {
            return apptest::cropOf(
                shot, {kEnlargedX + kInner.x, kEnlargedY + kInner.y, kInner.width, kInner.height});
        };
        // Play begins about when the first picture shows, in any cell.
        bool shown = false;
        for (const auto deadline = Clock::now() + 30s; !shown && Clock::now() < deadline;) {
            const apptest::RgbPicture shot = shoot();
            for (int cell = 0; cell < 36 && !shown; ++cell)
                shown = apptest::showsPicture(apptest::cropOf(shot, gridCell(cell)));
            if (!shown)
                std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(shown) << "no picture";
        const auto firstPicture = Clock::now();
        // Camera 1 shows once its frames come: at once when play starts at the beginning, never when it
        // starts at the last frame, which is another camera's.
        apptest::RgbPicture shot;
        bool camera1Shown = false;
        for (const auto deadline = firstPicture + kCamera1Limit; !camera1Shown && Clock::now() < deadline;) {
            std::this_thread::sleep_until(std::max(Clock::now(), firstPicture + kLook));
            shot = shoot();
            camera1Shown = apptest::showsPicture(enlarged(shot));
        }
        const double looked = std::chrono::duration<double>(Clock::now() - firstPicture).count();
        const apptest::Match m = apptest::bestMatch(enlarged(shot), camera1);
        const double second = double(m.frame) / kFps;
        const bool atStart = camera1Shown && m.db >= kOwnCameraDb && second <= looked + kSlackSeconds;
        if (!atStart)
            ++wrong;
        EXPECT_TRUE(atStart) << (camera1Shown ? "" : "camera 1 never shown; ") << "camera 1 shows second "
                             << second << " (" << m.db << " dB) " << looked << " s after the first picture";

        ::kill(program.pid(), SIGTERM);
        EXPECT_EQ(program.waitForEnd(20s), 0) << apptest::shell("cat '" + log + "'");
    }
    std::cout << "started away from the clip's beginning: " << wrong << " of " << kStarts << " starts\n";
}

// A settings file that is a folder ($XDG_CONFIG_HOME/ReelRunner/ReelRunner.ini made a folder), as a user's
// broken settings meet the program: it starts and plays with the defaults, and one message box comes over
// its window (its text, naming the file and the reason, is held by the offscreen window test). Enter
// closes the box, the window plays on, and SIGTERM ends it with exit code 0. (It ended at the start with
// an uncaught exception, exit code 134.)
TEST(RealProgramStart, ASettingsFileThatIsAFolderStartsWithTheDefaultsAndSaysSoOnce) {
    apptest::TempDir dir("real-settings");
    const std::string clip = dir.file("clip.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 2 --seconds 20 --fps 5 --size 176x144 --codec mpeg4 2>&1"),
              "");
    std::filesystem::create_directories(dir.path() / "ReelRunner" / "ReelRunner.ini");

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip, "-autoplay"}, dir.path().string(), log);
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window\n" << apptest::shell("cat '" + log + "'");
    // The box carries the program's name; the window's title holds it too.
    auto boxes = [&] {
        std::vector<std::string> found;
        for (const std::string& id : apptest::findWindows(x, "ReelRunner"))
            if (id != window)
                found.push_back(id);
        return found;
    };
    std::vector<std::string> box;
    for (const auto deadline = Clock::now() + 30s; box.empty() && Clock::now() < deadline;) {
        box = boxes();
        if (box.empty())
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(box.size(), 1u) << "no message box over the window";
    x.run("xdotool key --window " + box[0] + " Return");
    bool closed = false;
    for (const auto deadline = Clock::now() + 20s; !closed && Clock::now() < deadline;) {
        closed = boxes().empty();
        if (!closed)
            std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(closed) << "the box stayed";
    EXPECT_FALSE(apptest::findWindow(x, "Reel Runner", 1s).empty()) << "the window went";
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "ReelRunner" / "ReelRunner.ini"));

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(20s), 0) << apptest::shell("cat '" + log + "'");
    EXPECT_EQ(apptest::shell("grep -c terminate '" + log + "'"), "0\n");
}

} // namespace
