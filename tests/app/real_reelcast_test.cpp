// The export as a user makes it, then runs it: build/ReelRunner on a 4-camera clip under Xvfb with a window
// manager (openbox), the Save button's menu, "Save as Reel-Cast", Start and a file name typed into the save
// dialog; then the written Reelcast is run by itself and every cell of its 2 x 2 layout shows its camera,
// compared with ffmpeg's decode of the cameras of the image it carries; it closes by the window manager.

#include "AppTestTools.h"
#include "support/CameraPictures.h"
#include "support/RealProgram.h"
#include "support/WindowClose.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using apptest::Geometry;

// The window: 720 x 540 of pictures above the tool bar; 2 x 2 cells of 360 x 270, each showing its
// picture 358 x 268 at the cell's top left (the rest is the cell's frame).
constexpr int kWindowW = 720, kWindowH = 568;
constexpr int kCellW = 360, kCellH = 270, kPictureW = 358, kPictureH = 268;
// The part of a picture compared: clear of the cell title at the top left and the time and status along
// the bottom, but holding the frame number the sample burns in, which tells frames apart.
constexpr apptest::Crop kInner{12, 14, 334, 226};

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

template <class Ready>
bool waitFor(Ready ready, std::chrono::seconds limit) {
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
        if (ready())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return ready();
}

TEST(RealProgramReelcast, SaveAsReelCastWritesAnExportThatPlaysItsCameras) {
    if (apptest::shell("for p in openbox xdotool Xvfb import; do command -v $p; done | wc -l") != "4\n")
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and ImageMagick";
    apptest::TempDir dir("real-reelcast");
    const std::string clip = dir.file("four.zvd");
    const std::string target = dir.file("EXPORT.exe");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip + "' " + kFourCameras + " 2>&1"), "");
    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x.windowManagerRuns()) << "openbox did not start";
    auto logOf = [](const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    {
        const std::string log = dir.file("player.log");
        apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
        Geometry w;
        ASSERT_TRUE(waitFor(
            [&] {
                for (const Geometry& g : apptest::windowsNamed(x, "Reel Runner"))
                    if (g.w == kWindowW && g.h == kWindowH)
                        w = g;
                return !w.id.empty();
            },
            60s))
            << logOf(log);
        std::this_thread::sleep_for(1s);
        x.run("xdotool mousemove " + std::to_string(w.x + 266) + " " + std::to_string(w.y + 535) +
              " click 1");
        std::this_thread::sleep_for(1s);
        x.run("xdotool key Down Down Return");
        std::vector<Geometry> dialog;
        ASSERT_TRUE(
            waitFor([&] { return !(dialog = apptest::windowsNamed(x, "Save as Reel-Cast")).empty(); }, 30s))
            << logOf(log);
        std::this_thread::sleep_for(500ms);
        const Geometry& d = dialog[0];
        // Start, left of Close at the dialog's bottom right.
        x.run("xdotool mousemove " + std::to_string(d.x + d.w - 139) + " " + std::to_string(d.y + d.h - 43) +
              " click 1");
        // The save dialog (a second window of that name) takes the file name.
        ASSERT_TRUE(waitFor([&] { return apptest::windowsNamed(x, "Save as Reel-Cast").size() >= 2; }, 30s));
        std::this_thread::sleep_for(1s);
        x.run("xdotool type --delay 20 '" + target + "'");
        x.run("xdotool key Return");
        // The end is told in a message box of the same caption.
        ASSERT_TRUE(waitFor(
            [&] {
                return std::filesystem::exists(target) &&
                       apptest::windowsNamed(x, "Save as Reel-Cast").size() >= 2;
            },
            120s))
            << logOf(log);
        std::this_thread::sleep_for(500ms);
        x.run("xdotool key Return");
        std::this_thread::sleep_for(500ms);
        x.run("xdotool key Escape");
        ::kill(program.pid(), SIGTERM);
        EXPECT_EQ(program.waitForEnd(20s), 0) << logOf(log);
    }
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_NE(std::filesystem::status(target).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    EXPECT_EQ(apptest::shell("cmp -n " + std::to_string(std::filesystem::file_size(apptest::player())) +
                             " '" + apptest::player() + "' '" + target + "' && echo same"),
              "same\n");

    // The export by itself: its own image, every cell its own camera.
    std::map<int, apptest::CameraStream> streams;
    ASSERT_EQ(apptest::cameraStreams(target, streams), "");
    ASSERT_EQ(streams.size(), 4u);
    std::vector<std::vector<apptest::RgbPicture>> decoded;
    for (const auto& [camera, stream] : streams) {
        std::string error;
        decoded.push_back(apptest::ffmpegPictures(dir.file("camera" + std::to_string(camera)), stream,
                                                  kPictureW, kPictureH, kInner, error));
        ASSERT_FALSE(decoded.back().empty()) << error;
    }
    const std::string log = dir.file("export.log");
    apptest::Program exported(x, {target, "-autoplay"}, dir.path().string(), log);
    // The main window: the one of the player's size among those of its name.
    Geometry window;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const Geometry& g : apptest::windowsNamed(x, "Reel Runner"))
                if (g.w == kWindowW && g.h == kWindowH)
                    window = g;
            return !window.id.empty();
        },
        60s))
        << logOf(log);
    // Every cell shows a picture of its own camera, clearly unlike every other camera's. The cells are
    // judged shot by shot as the export plays (on a loaded machine the four are not always drawn by the
    // same shot): each cell's best own-camera shot counts, and every cell must have had one.
    std::vector<apptest::CellView> best(4);
    auto allSeen = [&] {
        for (const apptest::CellView& v : best)
            if (v.own.db < kOwnCameraDb)
                return false;
        return true;
    };
    for (const auto deadline = Clock::now() + 60s; !allSeen() && Clock::now() < deadline;) {
        const apptest::RgbPicture shot =
            apptest::captureWindow(x, window.id, kWindowW, kWindowH, dir.file("shot.rgb"));
        for (int cell = 0; cell < 4 && !shot.rgb.empty(); ++cell) {
            const apptest::CellView v = apptest::viewCell(shot, cellInner(cell), decoded, std::size_t(cell));
            if (v.picture && v.own.db > best[std::size_t(cell)].own.db)
                best[std::size_t(cell)] = v;
        }
        std::this_thread::sleep_for(100ms);
    }
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE("cell " + std::to_string(cell));
        const apptest::CellView& v = best[std::size_t(cell)];
        ::testing::Test::RecordProperty("cell" + std::to_string(cell) + "_db", std::to_string(v.own.db));
        EXPECT_TRUE(v.picture) << "the cell stayed blank\n" << logOf(log);
        EXPECT_GE(v.own.db, kOwnCameraDb) << "frame " << v.own.frame;
        EXPECT_LT(v.otherDb, v.own.db - kOtherCameraMarginDb);
    }
    EXPECT_TRUE(apptest::closeAsWindowManager(x.display(), window.id));
    EXPECT_EQ(exported.waitForEnd(20s), 0) << logOf(log);
}

} // namespace
