// The real program's window under an X server of its own (Xvfb) with a window manager (openbox), driven
// as a user drives it with xdotool: full screen from a single view fills the screen with the camera's
// picture (against ffmpeg's decode scaled to the screen) and Esc returns the window; the right-button
// menu opens the About box; two Reelcasts of a series in one folder show their place in the caption and
// the first starts the second at its end, which plays its own camera.

#include "AppTestTools.h"
#include "support/CameraPictures.h"
#include "support/RealProgram.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kScreenW = 1280, kScreenH = 800;

// The window's size as xdotool reports it ("W H ").
std::string windowSize(const apptest::XServer& x, const std::string& id) {
    return x.run("xdotool getwindowgeometry --shell " + id +
                 " | sed -n 's/^WIDTH=//p;s/^HEIGHT=//p' | "
                 "tr '\\n' ' '");
}

// The screen's pixels; empty when the capture failed.
apptest::RgbPicture screenshot(const apptest::XServer& x, const std::string& file) {
    return apptest::captureWindow(x, "root", kScreenW, kScreenH, file);
}

std::string logOf(const std::string& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every picture of camera of image, decoded by ffmpeg, scaled to w x h, cropped.
std::vector<apptest::RgbPicture> decoded(const std::string& image, int camera, int w, int h,
                                         const apptest::Crop& crop, const apptest::TempDir& dir) {
    std::map<int, apptest::CameraStream> streams;
    EXPECT_EQ(apptest::cameraStreams(image, streams), "");
    if (streams.count(camera) == 0)
        return {};
    std::string error;
    auto pictures = apptest::ffmpegPictures(dir.file("oracle" + std::to_string(camera)), streams[camera], w,
                                            h, crop, error);
    EXPECT_FALSE(pictures.empty()) << error;
    return pictures;
}

// Matched at 23-30 dB by the codecs' own pictures (the real-program test's margins); another camera's
// picture stays far below.
constexpr double kOwnPictureDb = 23.0;

// Double-click a camera of the 2 x 2 view, then Alt+Enter: the camera's picture covers the screen. The
// clip stays paused on its first frame, whose picture and time must survive the switch; Esc returns the
// window at its size. The right-button menu's last item opens the About box.
TEST(WindowRealProgram, FullScreenFillsTheScreenAndAboutOpensFromTheMenu) {
    apptest::TempDir dir("window-real-full");
    const std::string clip = dir.file("four.zvd");
    ASSERT_EQ(
        apptest::shell(apptest::makeSample() + " --out '" + clip +
                       "' --cameras 4 --seconds 6 --fps 10 --size 352x288 --codec mpeg4,h264,jpeg,mljpeg "
                       "2>&1"),
        "");
    // The full-screen picture: stretched into the screen's one cell, whose right and bottom edges are its
    // frame; compared clear of the title, the tool bar and the time bar.
    const apptest::Crop inner{40, 40, 1200, 660};
    const auto camera1 = decoded(clip, 0, kScreenW - 2, kScreenH - 2, inner, dir);
    const auto camera2 = decoded(clip, 1, kScreenW - 2, kScreenH - 2, inner, dir);
    ASSERT_FALSE(camera1.empty());

    apptest::XServer x(true);
    ASSERT_TRUE(!x.display().empty() && x.windowManagerRuns()) << "Xvfb or openbox did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << logOf(log);
    EXPECT_EQ(windowSize(x, window), "720 568 ");

    // The single view of camera 1 once the clip is loaded and its first picture drawn (a double-click
    // before it would come early).
    EXPECT_TRUE(apptest::waitFor(
        [&] {
            return apptest::showsPicture(apptest::cropOf(
                apptest::captureWindow(x, window, 720, 568, dir.file("opened.rgb")), {20, 20, 320, 230}));
        },
        120s))
        << logOf(log);
    x.run("xdotool mousemove --window " + window + " 180 135 click --repeat 2 --delay 80 1");
    std::this_thread::sleep_for(1s);
    x.run("xdotool key --window " + window + " alt+Return");

    apptest::RgbPicture shot;
    double db = 0;
    for (const auto deadline = Clock::now() + 20s; db < kOwnPictureDb && Clock::now() < deadline;) {
        std::this_thread::sleep_for(300ms);
        shot = screenshot(x, dir.file("full.rgb"));
        if (!shot.rgb.empty())
            db = apptest::bestMatch(apptest::cropOf(shot, inner), camera1).db;
    }
    EXPECT_GE(db, kOwnPictureDb) << logOf(log);
    EXPECT_LT(apptest::bestMatch(apptest::cropOf(shot, inner), camera2).db, db - 6.0);
    EXPECT_EQ(windowSize(x, window), std::to_string(kScreenW) + " " + std::to_string(kScreenH) + " ");
    // The paused clip's time stays drawn below the full-screen tool bar: white text in the time bar.
    const apptest::RgbPicture timeBar = apptest::cropOf(shot, {kScreenW / 2 - 90, kScreenH - 23, 180, 16});
    int white = 0;
    for (std::size_t i = 0; i + 2 < timeBar.rgb.size(); i += 3)
        white += timeBar.rgb[i] > 200 && timeBar.rgb[i + 1] > 200 && timeBar.rgb[i + 2] > 200;
    EXPECT_GT(white, 50) << "no time drawn";

    x.run("xdotool key --window " + window + " Escape");
    std::string size;
    for (const auto deadline = Clock::now() + 10s; size != "720 568 " && Clock::now() < deadline;) {
        std::this_thread::sleep_for(200ms);
        size = windowSize(x, window);
    }
    EXPECT_EQ(size, "720 568 ");

    // About: the right-button menu of the single view holds only it.
    ASSERT_TRUE(apptest::openMenu(x, "xdotool mousemove --window " + window + " 300 200 click 3", 10s))
        << "no menu\n"
        << logOf(log);
    x.run("xdotool mousemove --window " + window + " 330 210 click 1");
    const std::string about = apptest::findWindow(x, "^About Reel Runner$", 10s);
    EXPECT_FALSE(about.empty()) << logOf(log);
    if (!about.empty())
        x.run("xdotool key --window " + about + " Return");

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0) << logOf(log);
}

// CAM-01.exe and CAM-02.exe, made from the player, in one folder: the first shows its place in the series
// and, at its end, starts the second with "-autoplay", which plays its own camera (a single one, where the
// first had two) and shows its place.
TEST(WindowRealProgram, ASeriesShowsItsPlaceAndChainsToTheNextMember) {
    apptest::TempDir dir("window-real-series");
    const std::string first = dir.file("CAM-01.exe"), second = dir.file("CAM-02.exe");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + first + "' --exe '" + apptest::player() +
                             "' --cameras 2 --seconds 3 --fps 10 --size 352x288 --codec mpeg4 2>&1"),
              "");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + second + "' --exe '" + apptest::player() +
                             "' --cameras 1 --seconds 30 --fps 10 --size 352x288 --codec jpeg 2>&1"),
              "");
    // The second member's one camera fills the 720 x 540 picture area (less its frame's edges).
    const apptest::Crop inner{40, 40, 600, 420};
    const auto own = decoded(second, 0, 718, 538, inner, dir);
    ASSERT_FALSE(own.empty());

    apptest::XServer x(true);
    ASSERT_TRUE(!x.display().empty() && x.windowManagerRuns()) << "Xvfb or openbox did not start";
    const std::string log = dir.file("first.log");
    apptest::Program program(x, {first, "-autoplay"}, dir.path().string(), log);
    // The caption is set before the window shows: the window is found by it.
    const std::string window = apptest::findWindow(x, "^CAM-01 - Reel Runner \\[1/2\\]$", 30s);
    ASSERT_FALSE(window.empty()) << x.run("xdotool search --onlyvisible --name . getwindowname %@")
                                 << logOf(log);

    // At the end of its three seconds the first closes, after starting the second.
    EXPECT_EQ(program.waitForEnd(30s), 0) << logOf(log);
    // It carries the same player, so it ran itself and names itself.
    const std::string next = apptest::findWindow(x, "^CAM-02 - Reel Runner \\[2/2\\]$", 30s);
    ASSERT_FALSE(next.empty()) << "the second member did not start\n"
                               << x.run("xdotool search --onlyvisible --name . getwindowname %@")
                               << logOf(log);
    // It runs detached, in a session of its own, yet carries the first one's mark: the harness ends it.
    const std::vector<pid_t> chained = program.started();
    EXPECT_FALSE(chained.empty()) << "the second member is not known as started by the first";

    // It plays its own camera: the picture area, at the window's place on the screen, matches it.
    double db = 0;
    std::string place;
    for (const auto deadline = Clock::now() + 20s; db < kOwnPictureDb && Clock::now() < deadline;) {
        std::this_thread::sleep_for(300ms);
        place =
            x.run("xwininfo -id " + next + " | sed -n 's/^ *Absolute upper-left [XY]: *//p' | tr '\\n' ' '");
        int left = 0, top = 0;
        const apptest::RgbPicture shot = screenshot(x, dir.file("second.rgb"));
        if (std::sscanf(place.c_str(), "%d %d", &left, &top) == 2 && !shot.rgb.empty())
            db = apptest::bestMatch(
                     apptest::cropOf(shot, {left + inner.x, top + inner.y, inner.width, inner.height}), own)
                     .db;
    }
    EXPECT_GE(db, kOwnPictureDb) << "window at " << place << "\n" << logOf(log);
    program.endAll();
    for (const pid_t pid : chained)
        EXPECT_NE(::kill(pid, 0), 0) << "the chained member " << pid << " still runs";
}

} // namespace
