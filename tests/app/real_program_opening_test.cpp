// Commands given while the window opens, as a user gives them: build/ReelRunner under Xvfb with a window
// manager on a machine made busy, End, Home, a go-to (the Goto dialog, the time typed) and a layout change
// sent through the X server at points of the first second after the first picture is drawn, while the
// opening's go-to-first and the fill after it run. Each is carried out: the picture it goes to is shown,
// read by its burnt-in frame counter against ffmpeg's decode.

#include "AppTestTools.h"
#include "support/RealProgram.h"

#include <signal.h>

#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The window: 720 x 540 of pictures above the tool bar; in the 2 x 2 layout each cell shows its picture
// 358 x 268 one pixel in from the cell's top left, the frame counter in its top left corner.
constexpr int kWindowW = 720, kWindowH = 568;
constexpr int kPictureW = 358, kPictureH = 268;
constexpr apptest::Crop kCounter{12, 12, 90, 52};
constexpr double kCounterDb = 13.0;
// The tool bar's "#" (the next layout: from the 4 x 4 one a 16-camera clip opens in to 2 x 2) and "Goto",
// and the Goto dialog's time field.
constexpr int kLayoutX = 194, kLayoutY = 554, kGotoX = 333, kGotoY = 554;
constexpr int kTimeX = 130, kTimeY = 52;
// Ten pictures a second for 3 s, a key frame every tenth: End's picture is rebuilt from its key frame.
constexpr int kFps = 10, kSeconds = 3, kFrames = kFps * kSeconds;

apptest::Crop counterOfCell(int cell) {
    return {(cell % 2) * 360 + 1 + kCounter.x, (cell / 2) * 270 + 1 + kCounter.y, kCounter.width,
            kCounter.height};
}

enum class Given { End, Home, GoTo, Layout };

TEST(RealProgramOpening, ACommandGivenWhileTheFirstPicturesFillIsCarriedOut) {
    apptest::TempDir dir("real-opening");
    // Four cameras open in the 2 x 2 layout; sixteen in 4 x 4, which "#" changes to 2 x 2.
    std::map<int, std::string> clips;
    std::map<int, std::vector<std::vector<apptest::RgbPicture>>> counters; // by clip, by camera of cells 1-4
    for (const int cameras : {4, 16}) {
        clips[cameras] = dir.file("clip" + std::to_string(cameras) + ".zvd");
        ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clips[cameras] + "' --cameras " +
                                 std::to_string(cameras) + " --seconds " + std::to_string(kSeconds) +
                                 " --fps " + std::to_string(kFps) +
                                 " --key-interval 10 --size 352x288 --codec mpeg4,h264 --audio none 2>&1"),
                  "");
        std::map<int, apptest::CameraStream> streams;
        ASSERT_EQ(apptest::cameraStreams(clips[cameras], streams), "");
        for (const auto& [camera, stream] : streams) {
            if (counters[cameras].size() == 4)
                break;
            std::string error;
            counters[cameras].push_back(apptest::ffmpegPictures(
                dir.file("c" + std::to_string(cameras) + "-" + std::to_string(camera)), stream, kPictureW,
                kPictureH, kCounter, error));
            ASSERT_EQ(counters[cameras].back().size(), std::size_t(kFrames)) << error;
        }
    }

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x.windowManagerRuns());
    const apptest::BusyLoad busy(6); // ended by their PIDs when the test ends

    const struct {
        const char* what;
        Given given;
        int cameras;
        int expected; // the frame every cell of the 2 x 2 layout shows afterwards
    } cases[] = {
        {"End", Given::End, 4, kFrames - 1},
        {"Home", Given::Home, 4, 0},
        {"a go-to", Given::GoTo, 4, 2 * kFps},
        {"a layout change", Given::Layout, 16, 0},
    };
    // When the command is sent, after the first picture was seen: the stimulus's moment over the first
    // second of the opening, not a wait for anything.
    const std::chrono::milliseconds points[] = {0ms, 50ms, 150ms, 300ms, 500ms, 800ms};
    int lost = 0, given = 0;
    for (const auto& c : cases) {
        for (const auto point : points) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(point.count()) +
                         " ms after the first picture");
            const std::string log = dir.file("program.log");
            apptest::Program program(x, {apptest::player(), clips[c.cameras]}, dir.path().string(), log);
            const std::string window = apptest::findWindow(x, "Reel Runner", 60s);
            ASSERT_FALSE(window.empty()) << "no window\n" << apptest::textOf(log);
            const std::string file = dir.file("shot.rgb");
            auto shoot = [&] { return apptest::captureWindow(x, window, kWindowW, kWindowH, file); };
            auto clickIn = [&](const std::string& w, int px, int py) {
                x.run("xdotool mousemove --window " + w + " " + std::to_string(px) + " " +
                      std::to_string(py) + " click 1");
            };
            // The first picture drawn (the clip is listed by then).
            ASSERT_TRUE(apptest::waitFor(
                [&] {
                    const apptest::RgbPicture shot = shoot();
                    return !shot.rgb.empty() &&
                           apptest::showsPicture(apptest::cropOf(shot, counterOfCell(0)));
                },
                60s))
                << apptest::textOf(log);
            std::this_thread::sleep_for(point);
            switch (c.given) {
            case Given::End:
                x.run("xdotool key --window " + window + " End");
                break;
            case Given::Home:
                x.run("xdotool key --window " + window + " Home");
                break;
            case Given::Layout:
                clickIn(window, kLayoutX, kLayoutY);
                break;
            case Given::GoTo: {
                clickIn(window, kGotoX, kGotoY);
                const std::string dialog = apptest::findWindow(x, "Goto", 30s);
                ASSERT_FALSE(dialog.empty()) << "no Goto dialog";
                x.run("xdotool windowactivate --sync " + dialog);
                clickIn(dialog, kTimeX, kTimeY);
                x.run("xdotool key ctrl+a");
                x.run("xdotool type --delay 50 '09:00:02'");
                x.run("xdotool key Return");
                break;
            }
            }
            ++given;
            // Every cell of the 2 x 2 layout shows its camera's expected frame.
            std::string seen;
            const bool shown = apptest::waitFor(
                [&] {
                    const apptest::RgbPicture shot = shoot();
                    if (shot.rgb.empty())
                        return false;
                    seen.clear();
                    bool all = true;
                    for (int cell = 0; cell < 4; ++cell) {
                        const apptest::Match m =
                            apptest::bestMatch(apptest::cropOf(shot, counterOfCell(cell)),
                                               counters[c.cameras][std::size_t(cell)]);
                        seen += " " + std::to_string(m.db >= kCounterDb ? m.frame : -1);
                        all = all && m.db >= kCounterDb && m.frame == c.expected;
                    }
                    return all;
                },
                30s);
            EXPECT_TRUE(shown) << "frames" << seen << ", expected " << c.expected << "\n"
                               << apptest::textOf(log);
            lost += shown ? 0 : 1;
            ::kill(program.pid(), SIGTERM);
            EXPECT_EQ(program.waitForEnd(20s), 0) << apptest::textOf(log);
        }
    }
    EXPECT_EQ(lost, 0) << "of " << given << " commands";
}

} // namespace
