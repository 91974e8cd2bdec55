// What every cell shows after a jump, as a user meets it: build/ReelRunner under Xvfb with a window manager
// plays a 4-camera clip with -autoplay; then End (the last frame), "Go to time" while stopped (the tool
// bar's button, then OK) and Home (the first frame). The Player sends one camera's frame for each; every
// other cell keeps its camera's last picture rather than going black. Each cell of the 2 x 2 layout is
// compared with ffmpeg's decode of every camera scaled to the cell.

#include "AppTestTools.h"
#include "support/RealProgram.h"

#include <signal.h>

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The window: 720 x 540 of pictures above the tool bar; 2 x 2 cells of 360 x 270, each showing its
// picture 358 x 268 at the cell's top left.
constexpr int kWindowW = 720, kWindowH = 568;
constexpr int kCellW = 360, kCellH = 270, kPictureW = 358, kPictureH = 268;
// Clear of the cell title and the time along the bottom, holding the burnt-in frame number.
constexpr apptest::Crop kInner{12, 14, 334, 226};
// The tool bar's "Goto" button.
constexpr int kGotoX = 333, kGotoY = 554;
// Long enough for a jump's frame to be decoded and drawn on a loaded machine.
constexpr auto kSettle = 1500ms;

// As the real-program test measured: 25-30 dB against the own camera, below 12.5 dB against another.
constexpr double kOwnCameraDb = 23.0, kOtherCameraMarginDb = 6.0;

apptest::Crop cellInner(int cell) {
    return {(cell % 2) * kCellW + kInner.x, (cell / 2) * kCellH + kInner.y, kInner.width, kInner.height};
}

// Every cell shows a picture of its own camera.
void expectEveryCellShowsItsCamera(const apptest::RgbPicture& shot,
                                   const std::vector<std::vector<apptest::RgbPicture>>& decoded) {
    ASSERT_FALSE(shot.rgb.empty()) << "no capture";
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE("cell " + std::to_string(cell));
        const apptest::RgbPicture shown = apptest::cropOf(shot, cellInner(cell));
        EXPECT_TRUE(apptest::showsPicture(shown)) << "the cell is blank";
        const apptest::Match own = apptest::bestMatch(shown, decoded[std::size_t(cell)]);
        EXPECT_GE(own.db, kOwnCameraDb) << "frame " << own.frame;
        for (int other = 0; other < 4; ++other) {
            if (other != cell) {
                EXPECT_LT(apptest::bestMatch(shown, decoded[std::size_t(other)]).db,
                          own.db - kOtherCameraMarginDb)
                    << "camera " << other;
            }
        }
    }
}

TEST(RealProgramCells, EveryCellKeepsItsPictureAfterEndGotoAndHome) {
    apptest::TempDir dir("real-cells");
    const std::string clip = dir.file("four.zvd");
    ASSERT_EQ(apptest::shell(
                  apptest::makeSample() + " --out '" + clip +
                  "' --cameras 4 --seconds 8 --fps 10 --size 352x288 --codec mpeg4,h264,jpeg,mljpeg 2>&1"),
              "");
    std::map<int, apptest::CameraStream> streams;
    ASSERT_EQ(apptest::cameraStreams(clip, streams), "");
    ASSERT_EQ(streams.size(), 4u);
    std::vector<std::vector<apptest::RgbPicture>> decoded; // by camera: every picture's inner part
    for (const auto& [camera, stream] : streams) {
        std::string error;
        decoded.push_back(apptest::ffmpegPictures(dir.file("camera" + std::to_string(camera)), stream,
                                                  kPictureW, kPictureH, kInner, error));
        ASSERT_FALSE(decoded.back().empty()) << error;
    }

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip, "-autoplay"}, dir.path().string(), log);
    auto programLog = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window\n" << programLog();
    const std::string file = dir.file("shot.rgb");
    auto shoot = [&] { return apptest::captureWindow(x, window, kWindowW, kWindowH, file); };

    // Playing: every cell has had a picture.
    bool allShown = false;
    for (const auto deadline = Clock::now() + 30s; !allShown && Clock::now() < deadline;) {
        const apptest::RgbPicture shot = shoot();
        allShown = !shot.rgb.empty();
        for (int cell = 0; cell < 4 && allShown; ++cell)
            allShown = apptest::showsPicture(apptest::cropOf(shot, cellInner(cell)));
        if (!allShown)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(allShown) << "the cells show no pictures\n" << programLog();

    {
        SCOPED_TRACE("after End");
        x.run("xdotool key --window " + window + " End");
        std::this_thread::sleep_for(kSettle);
        expectEveryCellShowsItsCamera(shoot(), decoded);
    }
    {
        SCOPED_TRACE("after a go-to while stopped");
        x.run("xdotool mousemove --window " + window + " " + std::to_string(kGotoX) + " " +
              std::to_string(kGotoY) + " click 1");
        const std::string dialog = apptest::findWindow(x, "Goto", 10s);
        ASSERT_FALSE(dialog.empty()) << "no Goto dialog";
        x.run("xdotool key --window " + dialog + " Return");
        std::this_thread::sleep_for(kSettle);
        expectEveryCellShowsItsCamera(shoot(), decoded);
    }
    {
        SCOPED_TRACE("after Home");
        x.run("xdotool key --window " + window + " Home");
        std::this_thread::sleep_for(kSettle);
        expectEveryCellShowsItsCamera(shoot(), decoded);
    }

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0) << programLog();
}

} // namespace
