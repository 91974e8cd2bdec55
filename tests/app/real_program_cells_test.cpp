// What every cell shows after a jump, as a user meets it: build/ReelRunner under Xvfb with a window manager.
// First a 4-camera clip played with -autoplay; then End (the last frame), "Go to time" while stopped (the
// tool bar's button, then OK) and Home (the first frame): every cell shows a picture of its own camera.
// Then, on 4 and 16 cameras opened without -autoplay, each jump while not playing (the opening, End, Home,
// the slider, a go-to, a layout and a page change, full screen in and out): every cell shows its own
// camera's picture at the time of the shown frame, not a picture of another time. Each cell is compared
// with ffmpeg's decode of every camera scaled to the cell. Last, on clips whose cameras are spread over the
// field clock as recorders write them: every cell lit with the time line at each jump, every frame step
// changes a cell, and a camera enlarged by a double click after steps keeps the picture its cell showed.

#include "AppTestTools.h"
#include "support/RealProgram.h"

#include <signal.h>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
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
// Time for a jump to begin before its result is looked for (the looks then wait for the state).
constexpr auto kSettle = 1500ms;
// A guard against a hang while a test waits for what the window shows: never the point of the test.
constexpr auto kStateLimit = 120s;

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

// Whether every cell of shot shows a picture of its own camera, as expectEveryCellShowsItsCamera checks.
bool everyCellShowsItsCamera(const apptest::RgbPicture& shot,
                             const std::vector<std::vector<apptest::RgbPicture>>& decoded) {
    if (shot.rgb.empty())
        return false;
    for (int cell = 0; cell < 4; ++cell) {
        const apptest::RgbPicture shown = apptest::cropOf(shot, cellInner(cell));
        const double own = apptest::bestMatch(shown, decoded[std::size_t(cell)]).db;
        if (!apptest::showsPicture(shown) || own < kOwnCameraDb)
            return false;
        for (int other = 0; other < 4; ++other)
            if (other != cell &&
                apptest::bestMatch(shown, decoded[std::size_t(other)]).db >= own - kOtherCameraMarginDb)
                return false;
    }
    return true;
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
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window\n" << apptest::textOf(log);
    const std::string file = dir.file("shot.rgb");
    auto shoot = [&] { return apptest::captureWindow(x, window, kWindowW, kWindowH, file); };

    // Playing: every cell has had a picture.
    bool allShown = false;
    for (const auto deadline = Clock::now() + kStateLimit; !allShown && Clock::now() < deadline;) {
        const apptest::RgbPicture shot = shoot();
        allShown = !shot.rgb.empty();
        for (int cell = 0; cell < 4 && allShown; ++cell)
            allShown = apptest::showsPicture(apptest::cropOf(shot, cellInner(cell)));
        if (!allShown)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(allShown) << "the cells show no pictures\n" << apptest::textOf(log);
    // Once a jump has begun: the shot in which every cell shows its camera again (however long the
    // machine takes to fill them), else the last one taken.
    auto settled = [&] {
        std::this_thread::sleep_for(kSettle);
        apptest::RgbPicture shot = shoot();
        for (const auto deadline = Clock::now() + kStateLimit;
             !everyCellShowsItsCamera(shot, decoded) && Clock::now() < deadline;) {
            std::this_thread::sleep_for(200ms);
            shot = shoot();
        }
        return shot;
    };

    {
        SCOPED_TRACE("after End");
        x.run("xdotool key --window " + window + " End");
        expectEveryCellShowsItsCamera(settled(), decoded);
    }
    {
        SCOPED_TRACE("after a go-to while stopped");
        x.run("xdotool mousemove --window " + window + " " + std::to_string(kGotoX) + " " +
              std::to_string(kGotoY) + " click 1");
        const std::string dialog = apptest::findWindow(x, "Goto", 10s);
        ASSERT_FALSE(dialog.empty()) << "no Goto dialog";
        x.run("xdotool key --window " + dialog + " Return");
        expectEveryCellShowsItsCamera(settled(), decoded);
    }
    {
        SCOPED_TRACE("after Home");
        x.run("xdotool key --window " + window + " Home");
        expectEveryCellShowsItsCamera(settled(), decoded);
    }

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0) << apptest::textOf(log);
}

// A layout of the 720 x 540 picture area: columns x rows of cells, each showing its picture one pixel in
// from the cell's top left. Two parts of a picture are looked at: a large one, clear of the title and of
// the time along the bottom, must hold a picture; the burnt-in camera number and frame counter with the
// picture around them tell the camera and the frame (elsewhere pictures a few frames apart, or of two
// cameras in a small cell, differ too little).
struct Grid {
    int columns, rows, pictureW, pictureH;
    apptest::Crop inner, counter;
    int cellW() const { return 720 / columns; }
    int cellH() const { return 540 / rows; }
    apptest::Crop onScreen(int index, const apptest::Crop& part) const {
        return {(index % columns) * cellW() + 1 + part.x, (index / columns) * cellH() + 1 + part.y,
                part.width, part.height};
    }
};
// The counter's part against ffmpeg's decode: its own camera's frame well above any other camera's.
constexpr double kCounterDb = 13.0, kCounterMarginDb = 2.0;
// The clips' picture size, as recorded.
constexpr int kSourceW = 352, kSourceH = 288;
constexpr Grid kGrid2x2{2, 2, 358, 268, {12, 14, 240, 120}, {12, 12, 90, 52}};
constexpr Grid kGrid4x4{4, 4, 178, 133, {4, 18, 150, 88}, {5, 6, 46, 27}};

// The cells of a layout, numbered from 1 (" 3 7"), whose large part shows no picture in shot; empty when
// every cell holds one.
std::string darkCells(const apptest::RgbPicture& shot, const Grid& grid, int cells) {
    std::string dark;
    for (int cell = 0; cell < cells; ++cell)
        if (!apptest::showsPicture(apptest::cropOf(shot, grid.onScreen(cell, grid.inner))))
            dark += " " + std::to_string(cell + 1);
    return dark;
}

// Every camera's pictures as ffmpeg decodes them, scaled for a layout and cut to both parts; by camera.
struct Decoded {
    std::vector<std::vector<apptest::RgbPicture>> inner, counter;
    bool empty() const { return inner.empty(); }
};

Decoded decodeCameras(const apptest::TempDir& dir, const std::map<int, apptest::CameraStream>& streams,
                      const Grid& grid, const std::string& tag, std::size_t cameras, std::string& error) {
    Decoded decoded;
    for (const auto& [camera, stream] : streams) {
        if (decoded.inner.size() == cameras)
            break;
        const std::string stem = dir.file(tag + std::to_string(camera));
        decoded.inner.push_back(
            apptest::ffmpegPictures(stem, stream, grid.pictureW, grid.pictureH, grid.inner, error));
        decoded.counter.push_back(
            apptest::ffmpegPictures(stem, stream, grid.pictureW, grid.pictureH, grid.counter, error));
        if (decoded.inner.back().empty() || decoded.counter.back().empty())
            return {};
    }
    return decoded;
}

// What the cells of a shot show: for each cell (showing camera firstCamera + cell) the frame of its own
// camera it shows, -1 where the cell is blank or shows another camera. The camera is told by the counter's
// part against ffmpeg's decode and by the burnt-in camera number; the frame by the burnt-in frame number
// (neighbouring frames differ in one glyph cell, too little for a comparison of the whole part).
std::vector<int> framesShown(const apptest::RgbPicture& shot, const Grid& grid, int cells, int firstCamera,
                             const Decoded& decoded, std::string& why) {
    std::vector<int> frames;
    for (int cell = 0; cell < cells; ++cell) {
        const std::size_t camera = std::size_t(firstCamera + cell);
        const bool picture = apptest::showsPicture(apptest::cropOf(shot, grid.onScreen(cell, grid.inner)));
        const apptest::CellView view =
            apptest::viewCell(shot, grid.onScreen(cell, grid.counter), decoded.counter, camera);
        const apptest::BurntNumbers burnt = apptest::readBurntNumbers(
            shot, grid.onScreen(cell, {0, 0, grid.pictureW, grid.pictureH}), kSourceW, kSourceH);
        const bool own = picture && view.own.db >= kCounterDb &&
                         view.otherDb < view.own.db - kCounterMarginDb && burnt.camera == int(camera) + 1 &&
                         burnt.frame >= 0;
        if (!own)
            why += " cell " + std::to_string(cell + 1) + ": picture " + std::to_string(picture) + ", own " +
                   std::to_string(view.own.db) + " dB, other " + std::to_string(view.otherDb) +
                   " dB, camera " + std::to_string(burnt.camera) + " frame " + std::to_string(burnt.frame) +
                   ";";
        frames.push_back(own ? burnt.frame : -1);
    }
    return frames;
}

std::string listed(const std::vector<int>& frames) {
    std::string s;
    for (int f : frames)
        s += (s.empty() ? "" : " ") + std::to_string(f);
    return s;
}

// The clip's cameras record at the same ticks, so at any shown time every cell shows the same frame number.
// Waits (bounded) until the cells agree; the frame they show, or -1 with what they showed.
// With expected (>= 0) it waits for that frame; without, the jump is given time to be drawn first.
int commonFrame(const std::function<apptest::RgbPicture()>& shoot, const Grid& grid, int cells,
                int firstCamera, const Decoded& decoded, int expected, std::string& seen) {
    if (expected < 0)
        std::this_thread::sleep_for(kSettle);
    for (const auto deadline = Clock::now() + kStateLimit;;) {
        std::string why;
        const std::vector<int> frames = framesShown(shoot(), grid, cells, firstCamera, decoded, why);
        const std::set<int> distinct(frames.begin(), frames.end());
        if (distinct.size() == 1 && *distinct.begin() >= 0 && (expected < 0 || frames.front() == expected))
            return frames.front();
        seen = "frames " + listed(frames) + why;
        if (Clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(200ms);
    }
}

struct CellsCase {
    int cameras;
};

class RealProgramCellsAtTime : public ::testing::TestWithParam<CellsCase> {};

TEST_P(RealProgramCellsAtTime, EveryCellShowsItsCameraAtTheShownTimeAfterEachJump) {
    const CellsCase c = GetParam();
    const int cells = c.cameras;
    constexpr int kFrames = 60; // 6 s at 10 pictures a second, a key frame every 7th
    apptest::TempDir dir("real-cells-time");
    const std::string clip = dir.file("clip.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip + "' --cameras " +
                             std::to_string(c.cameras) +
                             " --seconds 6 --fps 10 --key-interval 7 --size 352x288"
                             " --codec mpeg4,h264,jpeg,mljpeg 2>&1"),
              "");
    std::map<int, apptest::CameraStream> streams;
    ASSERT_EQ(apptest::cameraStreams(clip, streams), "");
    ASSERT_EQ(streams.size(), std::size_t(c.cameras));
    std::string error;
    // The checks run in the 2 x 2 layout (a cell of the 4 x 4 one is too small to read its counter).
    const Decoded decoded =
        decodeCameras(dir, streams, kGrid2x2, "a", std::size_t(std::min(8, cells)), error);
    ASSERT_FALSE(decoded.empty()) << error;
    ASSERT_EQ(decoded.inner.front().size(), std::size_t(kFrames));

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window\n" << apptest::textOf(log);
    const std::string file = dir.file("shot.rgb");
    std::function<apptest::RgbPicture()> shoot = [&] {
        return apptest::captureWindow(x, window, kWindowW, kWindowH, file);
    };
    auto key = [&](const std::string& k) { x.run("xdotool key --window " + window + " " + k); };
    auto click = [&](int px, int py) {
        x.run("xdotool mousemove --window " + window + " " + std::to_string(px) + " " + std::to_string(py) +
              " click 1");
    };
    int firstCamera = 0; // of the 2 x 2 page shown
    std::string seen;
    auto expectFrame = [&](const char* step, int expected) {
        SCOPED_TRACE(step);
        const int frame = commonFrame(shoot, kGrid2x2, 4, firstCamera, decoded, expected, seen);
        EXPECT_GE(frame, 0) << seen;
        if (expected >= 0) {
            EXPECT_EQ(frame, expected) << seen;
        }
        return frame;
    };

    if (c.cameras == 16) {
        // The 4 x 4 layout it opens in: every cell holds a picture.
        bool allShown = false;
        for (const auto deadline = Clock::now() + kStateLimit; !allShown && Clock::now() < deadline;) {
            const apptest::RgbPicture shot = shoot();
            allShown = !shot.rgb.empty() && darkCells(shot, kGrid4x4, 16).empty();
            if (!allShown)
                std::this_thread::sleep_for(200ms);
        }
        EXPECT_TRUE(allShown) << "opened without -autoplay: a cell of the 4 x 4 layout is blank";
        click(194, 554); // "#": the 2 x 2 layout, cameras 1-4
        expectFrame("opened without -autoplay, then a layout change", 0);
    } else {
        expectFrame("opened without -autoplay", 0);
    }
    key("End");
    expectFrame("End", kFrames - 1);
    key("Home");
    expectFrame("Home", 0);

    // The slider's middle: a whole second, not a key frame (one every 7th).
    click(525, 554);
    const int middle = expectFrame("the slider", -1);
    EXPECT_EQ(middle % 10, 0) << middle;
    EXPECT_GT(middle, 0);
    EXPECT_LT(middle, kFrames - 1);

    click(kGotoX, kGotoY);
    const std::string dialog = apptest::findWindow(x, "Goto", 10s);
    ASSERT_FALSE(dialog.empty()) << "no Goto dialog";
    x.run("xdotool key --window " + dialog + " Return");
    expectFrame("a go-to", -1);

    // Paused between whole seconds: play a little, stop. The shown time is the latest picture on screen.
    key("Home");
    expectFrame("Home again", 0);
    key("space");
    // Playing until every cell is past the first second (a little over a second of play), then stopped;
    // stopped once two shots in a row show the same frames.
    std::string why;
    std::vector<int> paused;
    for (const auto deadline = Clock::now() + kStateLimit; Clock::now() < deadline;) {
        why.clear();
        paused = framesShown(shoot(), kGrid2x2, 4, firstCamera, decoded, why);
        if (*std::min_element(paused.begin(), paused.end()) > 10)
            break;
        std::this_thread::sleep_for(100ms);
    }
    key("space");
    for (const auto deadline = Clock::now() + kStateLimit; Clock::now() < deadline;) {
        std::this_thread::sleep_for(300ms);
        why.clear();
        const std::vector<int> now = framesShown(shoot(), kGrid2x2, 4, firstCamera, decoded, why);
        if (now == paused && *std::min_element(now.begin(), now.end()) >= 0)
            break;
        paused = now;
    }
    const int pausedAt = *std::max_element(paused.begin(), paused.end());
    ASSERT_GT(*std::min_element(paused.begin(), paused.end()), 0) << listed(paused) << why;
    ASSERT_LE(pausedAt - *std::min_element(paused.begin(), paused.end()), 2) << listed(paused);

    if (c.cameras == 16) {
        click(216, 554); // the next group: cameras 5-8
        firstCamera = 4;
        expectFrame("a page change", pausedAt);
    }
    key("alt+Return");
    std::this_thread::sleep_for(kSettle);
    key("Escape");
    expectFrame("full screen in and out", pausedAt);
    key("End");
    expectFrame("End after all", kFrames - 1);

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0) << apptest::textOf(log);
}

// 32 cameras open in the layout of 32 small cells around one enlarged cell (the middle 240 x 180). While
// not playing, the enlarged cell shows the camera of its small cell at the shown time; clicking another
// small cell enlarges that camera at once.
TEST(RealProgramCells, EnlargedCellShowsItsCameraWhilePaused) {
    apptest::TempDir dir("real-cells-32");
    const std::string clip = dir.file("clip.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 32 --seconds 4 --fps 10 --key-interval 7 --size 352x288"
                             " --codec mpeg4,h264,jpeg,mljpeg 2>&1"),
              "");
    std::map<int, apptest::CameraStream> streams;
    ASSERT_EQ(apptest::cameraStreams(clip, streams), "");
    ASSERT_EQ(streams.size(), 32u);
    // The enlarged cell's picture is 238 x 178 one pixel in from (240, 180).
    constexpr Grid kEnlarged{1, 1, 238, 178, {6, 40, 200, 100}, {8, 8, 60, 35}};
    // Cameras 1 and 10: what the cell must show, and what it showed before (camera 1's picture under
    // camera 10's title).
    std::map<int, apptest::CameraStream> two;
    for (const auto& [camera, stream] : streams)
        if (two.size() < 2 && (two.empty() ? true : std::next(streams.begin(), 9)->first == camera))
            two.emplace(camera, stream);
    ASSERT_EQ(two.size(), 2u);
    std::string error;
    const Decoded decoded = decodeCameras(dir, two, kEnlarged, "e", 2, error);
    ASSERT_FALSE(decoded.empty()) << error;
    const int lastFrame = int(decoded.counter.front().size()) - 1;

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window";
    const std::string file = dir.file("shot.rgb");
    auto enlargedShows = [&](std::size_t camera, int frame) {
        apptest::CellView view;
        bool picture = false;
        for (const auto deadline = Clock::now() + kStateLimit; Clock::now() < deadline;) {
            const apptest::RgbPicture shot = apptest::captureWindow(x, window, kWindowW, kWindowH, file);
            const apptest::Crop counter{241 + kEnlarged.counter.x, 181 + kEnlarged.counter.y,
                                        kEnlarged.counter.width, kEnlarged.counter.height};
            const apptest::Crop inner{241 + kEnlarged.inner.x, 181 + kEnlarged.inner.y, kEnlarged.inner.width,
                                      kEnlarged.inner.height};
            picture = apptest::showsPicture(apptest::cropOf(shot, inner));
            view = apptest::viewCell(shot, counter, decoded.counter, camera);
            if (picture && view.own.frame == frame && view.own.db >= kCounterDb &&
                view.otherDb < view.own.db - kCounterMarginDb)
                return std::string();
            std::this_thread::sleep_for(200ms);
        }
        return "picture " + std::to_string(picture) + ", frame " + std::to_string(view.own.frame) + " at " +
               std::to_string(view.own.db) + " dB, another camera " + std::to_string(view.otherDb) + " dB";
    };
    auto key = [&](const std::string& k) { x.run("xdotool key --window " + window + " " + k); };

    EXPECT_EQ(enlargedShows(0, 0), "") << "opened: camera 1";
    key("End");
    EXPECT_EQ(enlargedShows(0, lastFrame), "") << "End: camera 1";
    // Camera 10's small cell: the second row (90-180), fourth column (360-480).
    x.run("xdotool mousemove --window " + window + " 420 135 click 1");
    EXPECT_EQ(enlargedShows(1, lastFrame), "") << "camera 10 clicked while paused";
    key("Home");
    EXPECT_EQ(enlargedShows(1, 0), "") << "Home: camera 10";

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0);
}

// Dark pixels (text) in the middle of a window's capture: the Text-In window's page is white.
int darkPixels(const apptest::RgbPicture& shot) {
    int dark = 0;
    for (int y = shot.height / 8; y < shot.height * 7 / 8; ++y)
        for (int x = shot.width / 8; x < shot.width * 7 / 8; ++x) {
            const std::uint8_t* p =
                &shot.rgb[(std::size_t(y) * std::size_t(shot.width) + std::size_t(x)) * 3];
            dark += (p[0] < 100 && p[1] < 100 && p[2] < 100) ? 1 : 0;
        }
    return dark;
}

// "Show Text-In" from the camera menu of the text-in camera's cell (the sample's text-in lines are camera
// 1's, one every second), then Home and Play: the window, still named for that camera, shows its lines.
TEST(RealProgramCells, TextInWindowKeepsItsCameraAfterHome) {
    apptest::TempDir dir("real-cells-textin");
    const std::string clip = dir.file("textin.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 2 --seconds 6 --fps 5 --size 176x144 --codec jpeg --textin 2>&1"),
              "");
    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window";
    // The opening's first frame, in camera 1's cell.
    ASSERT_TRUE(apptest::waitFor(
        [&] {
            return apptest::showsPicture(apptest::cropOf(
                apptest::captureWindow(x, window, kWindowW, kWindowH, dir.file("opened.rgb")), cellInner(0)));
        },
        kStateLimit))
        << "no first picture";
    ASSERT_TRUE(apptest::openMenu(x, "xdotool mousemove --window " + window + " 180 135 click 3", 10s))
        << "no menu";
    x.run("xdotool key Down Return"); // the menu's first item: "Show Text-In"
    const std::string textIn = apptest::findWindow(x, "Text-In - 1", 10s);
    ASSERT_FALSE(textIn.empty()) << "no Text-In window";
    const std::vector<apptest::Geometry> shown = apptest::windowsNamed(x, "Text-In - 1");
    ASSERT_FALSE(shown.empty());
    const int w = shown.front().w, h = shown.front().h;
    const std::string file = dir.file("textin.rgb");

    // The tool bar's buttons: the Text-In window holds the keyboard.
    x.run("xdotool mousemove --window " + window + " 13 554 click 1"); // Home
    std::this_thread::sleep_for(kSettle);
    const int before = darkPixels(apptest::captureWindow(x, textIn, w, h, file));
    x.run("xdotool mousemove --window " + window + " 79 554 click 1"); // Play
    int after = before;
    for (const auto deadline = Clock::now() + kStateLimit; after <= before + 50 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(250ms);
        after = darkPixels(apptest::captureWindow(x, textIn, w, h, file));
    }
    EXPECT_GT(after, before + 50) << "no text-in line in the window";
    EXPECT_FALSE(apptest::findWindow(x, "Text-In - 1", 1s).empty()) << "the window is named for its camera";

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0);
}

// The time line along the bottom of the picture area: white text (the pictures hold no white there).
bool showsTime(const apptest::RgbPicture& shot) {
    const apptest::RgbPicture bar = apptest::cropOf(shot, {270, 517, 180, 16});
    int white = 0;
    for (std::size_t i = 0; i + 2 < bar.rgb.size(); i += 3)
        white += bar.rgb[i] >= 235 && bar.rgb[i + 1] >= 235 && bar.rgb[i + 2] >= 235;
    return white >= 30;
}

struct SpreadCase {
    int cameras;
    const char* spread;
};

class RealProgramSpreadCameras : public ::testing::TestWithParam<SpreadCase> {};

// A clip whose cameras are spread over the field clock, as recorders write them (each camera, or each group
// of eight, a tick after the one before), opened without -autoplay: every cell lit with its own camera and
// the time line shown at the opening and after End, Home, a go-to, a layout and a page change; with four
// cameras every press of a frame step after End and after Home changes a cell.
TEST_P(RealProgramSpreadCameras, EveryCellLitAndEveryStepChangesACell) {
    const SpreadCase c = GetParam();
    constexpr int kFrames = 40; // 4 s at 10 pictures a second
    apptest::TempDir dir("real-cells-spread");
    const std::string clip = dir.file("clip.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip + "' --cameras " +
                             std::to_string(c.cameras) + " --spread " + c.spread +
                             " --seconds 4 --fps 10 --key-interval 7 --size 352x288"
                             " --codec mpeg4,h264,jpeg,mljpeg 2>&1"),
              "");
    std::map<int, apptest::CameraStream> streams;
    ASSERT_EQ(apptest::cameraStreams(clip, streams), "");
    ASSERT_EQ(streams.size(), std::size_t(c.cameras));
    std::string error;
    const Decoded decoded =
        decodeCameras(dir, streams, kGrid2x2, "s", std::size_t(std::min(8, c.cameras)), error);
    ASSERT_FALSE(decoded.empty()) << error;
    ASSERT_EQ(decoded.inner.front().size(), std::size_t(kFrames));

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window\n" << apptest::textOf(log);
    const std::string file = dir.file("shot.rgb");
    auto shoot = [&] { return apptest::captureWindow(x, window, kWindowW, kWindowH, file); };
    auto key = [&](const std::string& k) { x.run("xdotool key --window " + window + " " + k); };
    auto click = [&](int px, int py) {
        x.run("xdotool mousemove --window " + window + " " + std::to_string(px) + " " + std::to_string(py) +
              " click 1");
    };
    int firstCamera = 0; // of the 2 x 2 page shown
    // Waits (bounded, generously for a loaded machine) until the 2 x 2 page's cells all show their own
    // camera, with the time line, and accept(frames) holds; the frames, or empty with what was seen.
    auto waitForCells = [&](const char* step, const std::function<bool(const std::vector<int>&)>& accept) {
        SCOPED_TRACE(step);
        std::string seen;
        for (const auto deadline = Clock::now() + kStateLimit; Clock::now() < deadline;) {
            const apptest::RgbPicture shot = shoot();
            std::string why;
            const std::vector<int> frames = framesShown(shot, kGrid2x2, 4, firstCamera, decoded, why);
            const bool time = showsTime(shot);
            if (time && std::find(frames.begin(), frames.end(), -1) == frames.end() && accept(frames))
                return frames;
            seen = "frames " + listed(frames) + (time ? "" : ", no time line;") + why;
            std::this_thread::sleep_for(200ms);
        }
        ADD_FAILURE() << seen << "\n" << apptest::textOf(log);
        return std::vector<int>();
    };
    auto allAt = [](int frame) {
        return [frame](const std::vector<int>& f) {
            return std::all_of(f.begin(), f.end(), [frame](int v) { return v == frame; });
        };
    };
    auto any = [](const std::vector<int>&) { return true; };

    if (c.cameras == 16) {
        // The 4 x 4 layout it opens in: cameras 9-16, a tick after 1-8, are lit too.
        bool lit = false;
        std::string dark;
        for (const auto deadline = Clock::now() + kStateLimit; !lit && Clock::now() < deadline;) {
            const apptest::RgbPicture shot = shoot();
            dark = darkCells(shot, kGrid4x4, 16);
            lit = !shot.rgb.empty() && showsTime(shot) && dark.empty();
            if (!lit)
                std::this_thread::sleep_for(200ms);
        }
        EXPECT_TRUE(lit) << "opened in 4 x 4: dark cells" << dark;
        click(194, 554); // "#": the 2 x 2 layout, cameras 1-4
        waitForCells("a layout change", allAt(0));
    } else {
        waitForCells("opened", allAt(0));
    }
    key("End");
    waitForCells("End", allAt(kFrames - 1));
    key("Home");
    waitForCells("Home", allAt(0));
    click(kGotoX, kGotoY);
    const std::string dialog = apptest::findWindow(x, "Goto", 10s);
    ASSERT_FALSE(dialog.empty()) << "no Goto dialog";
    x.run("xdotool key --window " + dialog + " Return");
    waitForCells("a go-to", any);

    if (c.cameras == 16) {
        click(216, 554); // the next group: cameras 5-8
        firstCamera = 4;
        waitForCells("a page change", any);
    } else {
        // Each press shows one camera's next picture in the step's direction; none leaves every cell as
        // it was.
        const struct {
            const char* from;
            const char* press;
            int at;
        } runs[] = {{"End", "Left", kFrames - 1}, {"Home", "Right", 0}};
        for (const auto& r : runs) {
            key(r.from);
            std::vector<int> before = waitForCells(r.from, allAt(r.at));
            for (int press = 1; press <= 6 && !before.empty(); ++press) {
                const std::string step =
                    std::string(r.press) + " press " + std::to_string(press) + " after " + r.from;
                key(r.press);
                before = waitForCells(step.c_str(), [&](const std::vector<int>& f) { return f != before; });
            }
        }
    }

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0) << apptest::textOf(log);
}

// White pixels (all three channels at 240 or more) in a part of a shot: the OSD's text and rules; the
// sample's pictures hold none.
int whitePixels(const apptest::RgbPicture& shot, const apptest::Crop& part) {
    const apptest::RgbPicture p = apptest::cropOf(shot, part);
    int white = 0;
    for (std::size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        white += p.rgb[i] >= 240 && p.rgb[i + 1] >= 240 && p.rgb[i + 2] >= 240;
    return white;
}

// One camera, in the single view, a text-in line at the start of each second: stepping from the first
// picture, the step onto the first picture of the next second sends that second's line, which shows with
// the picture, not one step later. (The line of the very first tick sets the text-in marker to 0, which
// draws nothing until the next line.)
TEST(RealProgramCells, AStepShowsTheTextInLinesUpToItsPicture) {
    apptest::TempDir dir("real-cells-step-textin");
    const std::string clip = dir.file("one.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 1 --seconds 3 --fps 10 --size 352x288 --codec mpeg4 --audio none"
                             " --textin 2>&1"),
              "");
    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window";
    const std::string file = dir.file("shot.rgb");
    auto shoot = [&] { return apptest::captureWindow(x, window, kWindowW, kWindowH, file); };
    // The overlay's lines from the cell's top left; a part of the picture they leave alone.
    constexpr apptest::Crop kLines{8, 45, 300, 80}, kPicture{400, 300, 290, 160};
    auto same = [&](const apptest::RgbPicture& a, const apptest::RgbPicture& b) {
        return apptest::psnr(apptest::cropOf(a, kPicture), apptest::cropOf(b, kPicture)) > 40;
    };
    // The shot once the picture differs from before (any picture when before is empty) and two shots
    // agree; empty when that did not come.
    auto nextPicture = [&](const apptest::RgbPicture& before) {
        apptest::RgbPicture last;
        for (const auto deadline = Clock::now() + kStateLimit; Clock::now() < deadline;) {
            const apptest::RgbPicture shot = shoot();
            const bool moved = apptest::showsPicture(apptest::cropOf(shot, kPicture)) &&
                               (before.rgb.empty() || !same(shot, before));
            if (moved && !last.rgb.empty() && same(shot, last))
                return shot;
            last = moved ? shot : apptest::RgbPicture();
            std::this_thread::sleep_for(200ms);
        }
        return apptest::RgbPicture();
    };

    apptest::RgbPicture shown = nextPicture({});
    ASSERT_FALSE(shown.rgb.empty()) << "no picture";
    for (int press = 1; press <= 9; ++press) {
        x.run("xdotool key --window " + window + " Right");
        shown = nextPicture(shown);
        ASSERT_FALSE(shown.rgb.empty()) << "press " << press << " showed no new picture";
        ASSERT_LT(whitePixels(shown, kLines), 20) << "press " << press << ": a line";
    }
    // The first picture of the next second: its line comes with it.
    x.run("xdotool key --window " + window + " Right");
    shown = nextPicture(shown);
    ASSERT_FALSE(shown.rgb.empty()) << "the step showed no new picture";
    int lines = whitePixels(shown, kLines);
    for (const auto deadline = Clock::now() + kStateLimit; lines < 50 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(200ms);
        const apptest::RgbPicture shot = shoot();
        ASSERT_TRUE(same(shot, shown)) << "the picture changed again";
        lines = whitePixels(shot, kLines);
    }
    EXPECT_GE(lines, 50) << "the step's picture is shown without its text-in line";

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0);
}

// Two cameras 1.2 s apart (60 ticks), opened without -autoplay: the second has no picture in the first
// second, so its cell is black, and its title names it after the clip's information: the white text of
// "2. Loading Dock North", many times that of the first cell's "1. " (its frames carry no title).
TEST(RealProgramCells, ABlackCellIsTitledWithTheClipsNameOfItsCamera) {
    apptest::TempDir dir("real-cells-black-title");
    const std::string clip = dir.file("two.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 2 --spread 60 --seconds 3 --fps 10 --size 352x288 --codec mpeg4"
                             " --audio none --camera-names 'Front,Loading Dock North' 2>&1"),
              "");
    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window";
    const std::string file = dir.file("shot.rgb");
    // A cell's title line, clear of its frame.
    auto title = [](int cell) { return kGrid2x2.onScreen(cell, {2, 0, 300, 19}); };
    bool seen = false;
    std::string last;
    for (const auto deadline = Clock::now() + kStateLimit; !seen && Clock::now() < deadline;) {
        const apptest::RgbPicture shot = apptest::captureWindow(x, window, kWindowW, kWindowH, file);
        if (!shot.rgb.empty()) {
            const bool first =
                apptest::showsPicture(apptest::cropOf(shot, kGrid2x2.onScreen(0, kGrid2x2.inner)));
            const bool black =
                !apptest::showsPicture(apptest::cropOf(shot, kGrid2x2.onScreen(1, kGrid2x2.inner)));
            const int numberOnly = whitePixels(shot, title(0)), named = whitePixels(shot, title(1));
            seen = first && black && numberOnly > 0 && named >= 4 * numberOnly;
            last = "cell 1 lit " + std::to_string(first) + ", cell 2 black " + std::to_string(black) +
                   ", title text of cell 1 " + std::to_string(numberOnly) + " and cell 2 " +
                   std::to_string(named);
        }
        if (!seen)
            std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(seen) << last;

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Cameras, RealProgramSpreadCameras,
                         ::testing::Values(SpreadCase{4, "1"}, SpreadCase{16, "1,8"}),
                         [](const auto& info) { return std::to_string(info.param.cameras) + "Cameras"; });

INSTANTIATE_TEST_SUITE_P(Cameras, RealProgramCellsAtTime, ::testing::Values(CellsCase{4}, CellsCase{16}),
                         [](const auto& info) { return std::to_string(info.param.cameras) + "Cameras"; });

} // namespace

namespace {

// Four cameras a tick apart, stepped on from the first picture with Right while not playing: each camera
// enlarged in turn by a double click on its cell shows the picture its cell showed (its last picture at or
// before the shown spot), and a double click back shows every cell as before. (The enlarged camera went
// back to the first picture of the shown second, and the cells after it with it.)
TEST(RealProgramCells, EnlargingACameraKeepsItsPictureAtTheShownSpot) {
    constexpr int kFrames = 30; // 3 s at 10 pictures a second
    apptest::TempDir dir("real-cells-enlarge");
    const std::string clip = dir.file("clip.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 4 --spread 1 --seconds 3 --fps 10 --key-interval 7 --size 352x288"
                             " --codec mpeg4,jpeg --audio none 2>&1"),
              "");
    std::map<int, apptest::CameraStream> streams;
    ASSERT_EQ(apptest::cameraStreams(clip, streams), "");
    ASSERT_EQ(streams.size(), 4u);
    std::string error;
    const Decoded decoded = decodeCameras(dir, streams, kGrid2x2, "e", 4, error);
    ASSERT_FALSE(decoded.empty()) << error;
    ASSERT_EQ(decoded.inner.front().size(), std::size_t(kFrames));

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x.windowManagerRuns());
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window\n" << apptest::textOf(log);
    const std::string file = dir.file("shot.rgb");
    auto shoot = [&] { return apptest::captureWindow(x, window, kWindowW, kWindowH, file); };
    auto doubleClick = [&](int px, int py) {
        x.run("xdotool mousemove --window " + window + " " + std::to_string(px) + " " + std::to_string(py) +
              " click --repeat 2 --delay 80 1");
    };
    // Waits (bounded) until the 2 x 2 cells all show their own camera and accept(frames) holds.
    auto waitForCells = [&](const std::string& step,
                            const std::function<bool(const std::vector<int>&)>& accept) {
        SCOPED_TRACE(step);
        std::string seen;
        for (const auto deadline = Clock::now() + kStateLimit; Clock::now() < deadline;) {
            std::string why;
            const std::vector<int> frames = framesShown(shoot(), kGrid2x2, 4, 0, decoded, why);
            if (std::find(frames.begin(), frames.end(), -1) == frames.end() && accept(frames))
                return frames;
            seen = "frames " + listed(frames) + why;
            std::this_thread::sleep_for(200ms);
        }
        ADD_FAILURE() << seen << "\n" << apptest::textOf(log);
        return std::vector<int>();
    };

    std::vector<int> cells =
        waitForCells("opened", [](const std::vector<int>& f) { return f == std::vector<int>(4, 0); });
    // Steps until every camera is a few pictures into the second: none then shows its second's first.
    for (int press = 1; press <= 24 && !cells.empty() && *std::min_element(cells.begin(), cells.end()) < 4;
         ++press) {
        x.run("xdotool key --window " + window + " Right");
        const std::vector<int> before = cells;
        cells = waitForCells("Right press " + std::to_string(press),
                             [&](const std::vector<int>& f) { return f != before; });
    }
    ASSERT_FALSE(cells.empty());
    ASSERT_GE(*std::min_element(cells.begin(), cells.end()), 4) << listed(cells);

    for (int camera = 0; camera < 4; ++camera) {
        SCOPED_TRACE("camera " + std::to_string(camera + 1) + " enlarged");
        doubleClick((camera % 2) * 360 + 180, (camera / 2) * 270 + 135);
        apptest::BurntNumbers alone;
        const bool shown = apptest::waitFor(
            [&] {
                alone = apptest::readBurntNumbers(shoot(), {1, 1, 718, 538}, kSourceW, kSourceH);
                return alone.camera == camera + 1 && alone.frame == cells[std::size_t(camera)];
            },
            kStateLimit);
        EXPECT_TRUE(shown) << "the single view shows camera " << alone.camera << " frame " << alone.frame
                           << ", its cell showed frame " << cells[std::size_t(camera)];
        doubleClick(360, 270);
        waitForCells("back to the cells", [&](const std::vector<int>& f) { return f == cells; });
    }

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0) << apptest::textOf(log);
}

} // namespace
