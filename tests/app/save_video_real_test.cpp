// "Save as Video" as a user does it: build/ReelRunner on a 4-camera clip under its own X server (Xvfb) with
// a window manager (openbox); the Save button of the tool bar, "Save as Video" in its menu, All cameras,
// Start, a file name typed into the save dialog, Enter. The AVI written is probed and decoded clean by
// ffmpeg, and its last picture shows each camera in its own cell (against ffmpeg's decode of the clip's
// cameras).

#include "AppTestTools.h"
#include "support/CameraPictures.h"
#include "support/RealProgram.h"
#include "support/SaveVideoSteps.h"

#include "display/CellFit.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

using apptest::waitFor;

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
    // Screenshots stay after the test (beside its folder) to show what went wrong.
    auto shot = [&](const std::string& name) {
        const std::string file = std::string(REEL_BINARY_DIR) + "/test-tmp/save-video-real-" + name;
        x.run("import -window root '" + file + "'");
        return file;
    };

    const std::string main = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(main.empty()) << apptest::textOf(log);
    std::this_thread::sleep_for(1s);
    const apptest::SaveVideoWindow dialog = apptest::openSaveVideo(x, main);
    ASSERT_FALSE(dialog.id.empty()) << "no export dialog; see " << shot("no-dialog.png") << "\n"
                                    << apptest::textOf(log);
    apptest::clickAt(x, dialog.x + 99, dialog.y + 76); // All cameras
    apptest::clickAt(x, dialog.x + apptest::kStartX, dialog.y + apptest::kStartY);
    const std::string target = dir.file("export.avi");
    ASSERT_TRUE(apptest::chooseTarget(x, dialog, target))
        << "no save dialog; see " << shot("no-file-dialog.png");
    // The export runs; its end message comes up beside the dialog.
    ASSERT_TRUE(waitFor([&] { return apptest::findWindows(x, "Save as Video").size() == 2; }, 120s))
        << "no end message; see " << shot("no-end.png") << "\n"
        << apptest::textOf(log);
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

// Stop while the export runs: the question holds the export (nothing more is written, no end message
// comes over it, the file is not finished) for as long as it is open; Yes then keeps the part written, a
// playable AVI shorter than the range, and a message about it comes.
TEST(SaveVideoRealProgram, StopsQuestionHoldsTheExportUntilItIsAnswered) {
    apptest::TempDir dir("save-video-stop");
    const std::string clip = dir.file("clip.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 1 --seconds 20 --fps 10 --size 352x288 --codec jpeg 2>&1"),
              "");
    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x.windowManagerRuns()) << "openbox did not start";
    const std::string folder = dir.file("out");
    std::filesystem::create_directory(folder);
    const std::string log = dir.file("program.log");
    // The writer waits once it has written a second, for as long as the gate file is there: the export
    // is still under way when Stop comes, however fast the machine is.
    const std::string gate = dir.file("gate");
    std::ofstream(gate) << 1;
    apptest::Program program(x, {apptest::gatedPlayer(), clip}, folder, log, false,
                             {{"REEL_VIDEO_GATE", gate}});
    const std::string main = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(main.empty()) << apptest::textOf(log);
    std::this_thread::sleep_for(1s);
    const apptest::SaveVideoWindow dialog = apptest::openSaveVideo(x, main);
    ASSERT_FALSE(dialog.id.empty()) << apptest::textOf(log);
    apptest::clickAt(x, dialog.x + 180, dialog.y + 76); // All cameras (of one)
    apptest::clickAt(x, dialog.x + apptest::kStartX, dialog.y + apptest::kStartY);
    const std::string target = folder + "/export.avi";
    ASSERT_TRUE(apptest::chooseTarget(x, dialog, target)) << apptest::textOf(log);
    // The export runs while its file is a hidden temporary, and waits at the gate; then Stop (Start's
    // button).
    auto temporaries = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            n += e.path().filename().string().starts_with(".") ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(waitFor(
        [&] { return apptest::textOf(log).find("held at the gate after 1 s") != std::string::npos; }, 120s))
        << apptest::textOf(log);
    ASSERT_EQ(temporaries(), 1) << apptest::textOf(log);
    x.run("xdotool click 1"); // the pointer is still on Start, now Stop
    std::string question;
    ASSERT_TRUE(waitFor([&] { return !(question = apptest::boxOver(x, dialog)).empty(); }, 30s))
        << "no question";
    // From here only the question holds the export.
    std::filesystem::remove(gate);
    // Longer than the rest of the export takes: no end comes and the file stays unfinished.
    EXPECT_FALSE(waitFor(
        [&] {
            return apptest::findWindows(x, "Save as Video").size() != 2 || std::filesystem::exists(target);
        },
        8s))
        << "the export went on under the question";
    ASSERT_TRUE(apptest::pressUntilGone(x, question, "Return")); // Yes, the default
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(target) && temporaries() == 0; }, 10s));
    // The message about the part kept comes in the question's place.
    EXPECT_TRUE(waitFor([&] { return apptest::findWindows(x, "Save as Video").size() == 2; }, 10s));
    EXPECT_EQ(apptest::shell("ffmpeg -nostdin -v error -i '" + target + "' -f null - 2>&1"), "");
    const double seconds = std::stod(
        "0" + apptest::shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + target + "'"));
    EXPECT_GT(seconds, 0.0);
    EXPECT_LT(seconds, 19.0);
}

} // namespace
