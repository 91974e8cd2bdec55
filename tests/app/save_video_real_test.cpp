// "Save as Video" as a user does it: build/ReelRunner on a 4-camera clip under its own X server (Xvfb) with
// a window manager (openbox); the Save button of the tool bar, "Save as Video" in its menu, All cameras,
// Start, a file name typed into the save dialog, Enter. The AVI written is probed and decoded clean by
// ffmpeg, and its last picture shows each camera in its own cell (against ffmpeg's decode of the clip's
// cameras).

#include "AppTestTools.h"
#include "support/CameraPictures.h"
#include "support/RealProgram.h"

#include "display/CellFit.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The screen position of a window's top left corner.
bool windowPosition(const apptest::XServer& x, const std::string& window, int& wx, int& wy) {
    const std::string g = x.run("xdotool getwindowgeometry " + window);
    const auto at = g.find("Position: ");
    return at != std::string::npos && std::sscanf(g.c_str() + at, "Position: %d,%d", &wx, &wy) == 2;
}

void clickAt(const apptest::XServer& x, int px, int py) {
    x.run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
    std::this_thread::sleep_for(300ms);
    x.run("xdotool click 1");
}

template <typename F>
bool waitFor(F condition, std::chrono::milliseconds limit) {
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

TEST(SaveVideoRealProgram, ExportsFourCamerasThroughTheMenuAndTheDialog) {
    apptest::TempDir dir("save-video-real");
    const std::string clip = dir.file("four.zvd");
    ASSERT_EQ(apptest::shell(
                  apptest::makeSample() + " --out '" + clip +
                  "' --cameras 4 --seconds 4 --fps 10 --size 352x288 --codec mpeg4,h264,jpeg,mljpeg 2>&1"),
              "");
    std::map<int, apptest::CameraStream> streams;
    ASSERT_EQ(apptest::cameraStreams(clip, streams), "");
    ASSERT_EQ(streams.size(), 4u);

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x.windowManagerRuns()) << "openbox did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
    auto programLog = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Screenshots stay after the test (beside its folder) to show what went wrong.
    auto shot = [&](const std::string& name) {
        const std::string file = std::string(REEL_BINARY_DIR) + "/test-tmp/save-video-real-" + name;
        x.run("import -window root '" + file + "'");
        return file;
    };

    const std::string main = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(main.empty()) << programLog();
    std::this_thread::sleep_for(1s);
    int wx = 0, wy = 0;
    ASSERT_TRUE(windowPosition(x, main, wx, wy));

    // The tool bar's Save button (the disk), then "Save as Video", the fourth item of its menu.
    const int saveX = wx + 266, saveY = wy + 535;
    std::vector<std::string> dialogs;
    for (int attempt = 0; attempt < 3 && dialogs.empty(); ++attempt) {
        clickAt(x, saveX, saveY);
        std::this_thread::sleep_for(700ms);
        clickAt(x, saveX + 58, saveY + 76);
        waitFor([&] { return !(dialogs = apptest::findWindows(x, "Save as Video")).empty(); }, 5s);
    }
    ASSERT_EQ(dialogs.size(), 1u) << "no export dialog; see " << shot("no-dialog.png") << "\n"
                                  << programLog();
    int dx = 0, dy = 0;
    ASSERT_TRUE(windowPosition(x, dialogs[0], dx, dy));
    std::fprintf(stderr, "main window at %d,%d, dialog at %d,%d\n", wx, wy, dx, dy);
    std::this_thread::sleep_for(500ms);
    clickAt(x, dx + 99, dy + 76);   // All cameras
    clickAt(x, dx + 368, dy + 384); // Start
    ASSERT_TRUE(waitFor([&] { return apptest::findWindows(x, "Save as Video").size() == 2; }, 10s))
        << "no save dialog; see " << shot("no-file-dialog.png");
    std::this_thread::sleep_for(700ms);
    const std::string target = dir.file("export.avi");
    x.run("xdotool type --delay 10 '" + target + "'");
    x.run("xdotool key Return");
    // The save dialog goes; the export runs; its end message comes up beside the dialog.
    ASSERT_TRUE(waitFor([&] { return apptest::findWindows(x, "Save as Video").size() == 1; }, 10s));
    ASSERT_TRUE(waitFor([&] { return apptest::findWindows(x, "Save as Video").size() == 2; }, 120s))
        << "no end message; see " << shot("no-end.png") << "\n"
        << programLog();
    const std::string endShot = shot("end.png");
    ASSERT_TRUE(std::filesystem::exists(target)) << endShot;

    EXPECT_EQ(
        apptest::shell(
            "ffprobe -v error -select_streams 0 -show_entries stream=codec_tag_string,r_frame_rate,"
            "width,height:stream_tags=title -of default=nw=1 '" +
            target + "'"),
        "codec_tag_string=MJPG\nwidth=640\nheight=480\nr_frame_rate=30/1\nTAG:title=ORB_Video_Stream\n");
    EXPECT_EQ(apptest::shell("ffmpeg -nostdin -v error -xerror -i '" + target + "' -f null - 2>&1"), "");

    // The file's last picture: each cell shows its own camera's last picture.
    const std::string last = dir.file("last.rgb");
    apptest::shell("ffmpeg -nostdin -v error -sseof -0.3 -i '" + target +
                   "' -f rawvideo -pix_fmt rgb24 -y '" + last + "'");
    auto bytes = apptest::readFile(last);
    ASSERT_GE(bytes.size(), 640u * 480u * 3u);
    bytes.erase(bytes.begin(), bytes.end() - 640 * 480 * 3);
    const apptest::RgbPicture picture{640, 480, bytes};
    for (const auto& [camera, stream] : streams) {
        SCOPED_TRACE("camera " + std::to_string(camera));
        const Vorel::Rect cell{(camera % 2) * 320, (camera / 2) * 240, (camera % 2) * 320 + 320,
                               (camera / 2) * 240 + 240};
        const Vorel::Rect target2 = Vorel::fitPictureRect(288, 352, cell, false);
        const apptest::Crop inner{6, 20, target2.width() - 12, target2.height() - 44};
        std::string error;
        const auto pictures = apptest::ffmpegPictures(dir.file("camera" + std::to_string(camera)), stream,
                                                      target2.width(), target2.height(), inner, error);
        ASSERT_FALSE(pictures.empty()) << error;
        const apptest::RgbPicture shown = apptest::cropOf(
            picture, {target2.left + inner.x, target2.top + inner.y, inner.width, inner.height});
        const apptest::Match best = apptest::bestMatch(shown, pictures);
        std::fprintf(stderr, "camera %d: best match %.1f dB (picture %d)\n", camera, best.db, best.frame);
        EXPECT_GT(best.db, 25.0) << endShot;
    }
}

} // namespace
