// The real program as a user runs it, on an X server of its own (Xvfb): build/ReelRunner on a 4-camera
// clip with -autoplay, and a Reelcast executable made with make-sample --exe, which plays its own image.
// Two screenshots of the window a second apart (ImageMagick's import): every cell of the 2 x 2 layout
// shows its own camera, compared with ffmpeg's decode of that camera scaled to the cell, and a later
// picture in the second shot. Then the window is closed as a user closes it (SIGTERM, handled as a close;
// or the window manager's WM_DELETE_WINDOW) and the process ends within 5 s with exit code 0.

#include "AppTestTools.h"
#include "support/CameraPictures.h"
#include "support/RealProgram.h"
#include "support/WindowClose.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The window: 720 x 540 of pictures above the tool bar; 2 x 2 cells of 360 x 270, each showing its
// picture 358 x 268 at the cell's top left (the rest is the cell's frame).
constexpr int kWindowW = 720, kWindowH = 568;
constexpr int kCellW = 360, kCellH = 270, kPictureW = 358, kPictureH = 268;
// The part of a picture compared: clear of the cell title at the top left and the time and status along
// the bottom, but holding the frame number the sample burns in, which tells frames apart.
constexpr apptest::Crop kInner{12, 14, 334, 226};
// The burnt-in camera and frame numbers with the picture around them: small, so a cell is told from a
// black one quickly; its own camera's frames match it at 13 dB or more (a black cell stays far below).
constexpr apptest::Crop kCounter{12, 12, 90, 52};
constexpr double kCounterDb = 13.0;

apptest::Crop cellInner(int cell) {
    return {(cell % 2) * kCellW + kInner.x, (cell / 2) * kCellH + kInner.y, kInner.width, kInner.height};
}

// Four cameras, one of each video codec, long enough to be playing still at the second shot on a loaded
// machine; 10 pictures a second keep the oracle small.
const char* const kFourCameras =
    "--cameras 4 --seconds 12 --fps 10 --size 352x288 --codec mpeg4,h264,jpeg,mljpeg";

// Every cell's picture against the best of ffmpeg's decode of each camera, measured at 29.0-30.6
// (MPEG-4), 26.2-26.9 (H.264), 25.1-25.2 (JPEG) and 25.7-27.4 (ML-JPEG) dB; another camera's best stays
// below 12.5 dB; a cell's two shots a second apart differ at 11-15 dB.
constexpr double kOwnCameraDb = 23.0, kOtherCameraMarginDb = 6.0;

enum class CloseBy { Signal, WindowManager };

// Runs the program under its own X server, checks the two shots against the clip's cameras, then closes
// it and checks its end.
void playAndClose(const std::vector<std::string>& argv, const std::string& image, const apptest::TempDir& dir,
                  CloseBy close) {
    std::map<int, apptest::CameraStream> streams;
    ASSERT_EQ(apptest::cameraStreams(image, streams), "");
    ASSERT_EQ(streams.size(), 4u);
    std::vector<std::vector<apptest::RgbPicture>> decoded;  // by camera: every picture's inner part
    std::vector<std::vector<apptest::RgbPicture>> counters; // and its counter
    for (const auto& [camera, stream] : streams) {
        std::string error;
        decoded.push_back(apptest::ffmpegPictures(dir.file("camera" + std::to_string(camera)), stream,
                                                  kPictureW, kPictureH, kInner, error));
        ASSERT_FALSE(decoded.back().empty()) << error;
        counters.push_back(apptest::ffmpegPictures(dir.file("counter" + std::to_string(camera)), stream,
                                                   kPictureW, kPictureH, kCounter, error));
        ASSERT_FALSE(counters.back().empty()) << error;
    }

    apptest::XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, argv, dir.path().string(), log);
    auto programLog = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window\n" << programLog();

    // Whether a cell of a shot shows a picture of its own camera (a black cell with its title and the time
    // is not one): its counter against its own camera's, cheap enough to ask often; the checks below hold
    // the whole shot to every camera.
    auto showsOwnCamera = [&](const apptest::RgbPicture& shot, int cell) {
        const apptest::Crop counter{(cell % 2) * kCellW + kCounter.x, (cell / 2) * kCellH + kCounter.y,
                                    kCounter.width, kCounter.height};
        return apptest::showsPicture(apptest::cropOf(shot, cellInner(cell))) &&
               apptest::bestMatch(apptest::cropOf(shot, counter), counters[std::size_t(cell)]).db >=
                   kCounterDb;
    };
    // The first shot once every cell shows a picture of its own camera; the second a second later.
    apptest::RgbPicture shot1;
    bool allShown = false;
    for (const auto deadline = Clock::now() + 30s; !allShown && Clock::now() < deadline;) {
        shot1 = apptest::captureWindow(x, window, kWindowW, kWindowH, dir.file("shot1.rgb"));
        allShown = !shot1.rgb.empty();
        for (int cell = 0; cell < 4 && allShown; ++cell)
            allShown = showsOwnCamera(shot1, cell);
        if (!allShown)
            std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(allShown) << "the cells show no pictures of their cameras\n" << programLog();
    std::this_thread::sleep_for(1s);
    const apptest::RgbPicture shot2 =
        apptest::captureWindow(x, window, kWindowW, kWindowH, dir.file("shot2.rgb"));
    ASSERT_FALSE(shot2.rgb.empty());

    const apptest::RgbPicture* shots[] = {&shot1, &shot2};
    for (const apptest::RgbPicture* shot : shots) {
        for (int cell = 0; cell < 4; ++cell) {
            SCOPED_TRACE((shot == &shot1 ? "first shot, cell " : "second shot, cell ") +
                         std::to_string(cell));
            const apptest::RgbPicture shown = apptest::cropOf(*shot, cellInner(cell));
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
    // The pictures moved on: each cell's two shots differ by far more than a cell differs from its match.
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE("cell " + std::to_string(cell));
        EXPECT_LT(
            apptest::psnr(apptest::cropOf(shot1, cellInner(cell)), apptest::cropOf(shot2, cellInner(cell))),
            kOwnCameraDb - 3);
    }

    const auto closeStart = Clock::now();
    if (close == CloseBy::Signal)
        ::kill(program.pid(), SIGTERM);
    else
        EXPECT_TRUE(apptest::closeAsWindowManager(x.display(), window));
    const int code = program.waitForEnd(10s);
    const double seconds = std::chrono::duration<double>(Clock::now() - closeStart).count();
    EXPECT_EQ(code, 0) << programLog();
    EXPECT_LT(seconds, 5.0) << programLog();
}

TEST(RealProgram, PlaysAClipFileAndClosesOnSigterm) {
    apptest::TempDir dir("real-zvd");
    const std::string clip = dir.file("four.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip + "' " + kFourCameras + " 2>&1"), "");
    playAndClose({apptest::player(), clip, "-autoplay"}, clip, dir, CloseBy::Signal);
}

TEST(RealProgram, AReelcastExecutablePlaysItsOwnImageAndClosesByTheWindowManager) {
    apptest::TempDir dir("real-exe");
    const std::string exe = dir.file("CAM-01.exe");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + exe + "' --exe '" + apptest::player() +
                             "' " + kFourCameras + " 2>&1"),
              "");
    // The executable's appended image is the clip ffmpeg's pictures come from.
    playAndClose({exe, "-autoplay"}, exe, dir, CloseBy::WindowManager);
}

} // namespace
