// The real program's picture area under the mouse, as a user meets it on a desktop of its own (Xvfb with
// openbox): dragging a picture that is not zoomed moves the window; a double click shows the camera alone;
// a zoomed picture shows its own cursor (read back from the X server through XFIXES), another one while it
// is dragged, and dragging it leaves the window in place; the zoom off gives the first cursor back.

#include "AppTestTools.h"
#include "support/CameraPictures.h"
#include "support/RealProgram.h"
#include "support/WindowClose.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A guard against a hang while a test waits for what the window shows: never the point of the test.
constexpr auto kStateLimit = 120s;
constexpr int kWindowW = 720, kWindowH = 568;

struct Position {
    int x = -1, y = -1;
    bool operator==(const Position&) const = default;
};

// Where the window is on the screen.
Position positionOf(const apptest::XServer& x, const std::string& window) {
    Position p;
    const std::string shell = x.run("xdotool getwindowgeometry --shell " + window);
    const std::size_t at = shell.find("X="), yAt = shell.find("\nY=");
    if (at == std::string::npos || yAt == std::string::npos)
        return p;
    p.x = std::atoi(shell.c_str() + at + 2);
    p.y = std::atoi(shell.c_str() + yAt + 3);
    return p;
}

// The pointer's cursor as the server shows it (size, hot spot and a digest of its pixels).
std::string cursor(const apptest::XServer& x) {
    return x.run("python3 '" + std::string(REEL_SOURCE_DIR) + "/tests/app/support/cursor_image.py'");
}

// The first cell of the 2 x 2 layout shows a picture (the clip's first one, camera 1): its middle part is
// not one flat colour.
bool firstCellShowsPicture(const apptest::XServer& x, const std::string& window, const std::string& file) {
    x.run("import -window " + window + " -depth 8 'rgb:" + file + "'");
    const apptest::RgbPicture shot{kWindowW, kWindowH, apptest::readFile(file)};
    if (shot.rgb.size() != std::size_t(kWindowW) * kWindowH * 3)
        return false;
    {
        const apptest::RgbPicture part = apptest::cropOf(shot, {40, 40, 280, 180});
        double sum = 0, squares = 0;
        for (const std::uint8_t v : part.rgb) {
            sum += v;
            squares += double(v) * v;
        }
        const double n = double(part.rgb.size()), mean = sum / n;
        if (squares / n - mean * mean <= 100)
            return false;
    }
    return true;
}

// Waits until the cursor differs from (or, with same, equals) the given one.
std::string cursorAfter(const apptest::XServer& x, const std::string& given, bool same) {
    std::string now;
    for (const auto deadline = Clock::now() + kStateLimit; Clock::now() < deadline;) {
        now = cursor(x);
        if ((now == given) == same)
            break;
        std::this_thread::sleep_for(50ms);
    }
    return now;
}

TEST(RealWindow, DragsTheWindowByThePictureAndShowsTheZoomCursor) {
    apptest::TempDir dir("real-window");
    const std::string clip = dir.file("four.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip +
                             "' --cameras 4 --seconds 4 --fps 5 --size 352x288 --codec mpeg4,jpeg 2>&1"),
              "");
    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x.windowManagerRuns()) << "openbox did not start";
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
    auto programLog = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window\n" << programLog();
    bool shown = false;
    for (const auto deadline = Clock::now() + kStateLimit; !shown && Clock::now() < deadline;) {
        shown = firstCellShowsPicture(x, window, dir.file("shot.rgb"));
        if (!shown)
            std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(shown) << "no picture in the first cell\n" << programLog();
    x.run("xdotool windowactivate --sync " + window);

    // The left button on a picture drags the window with the pointer.
    const Position before = positionOf(x, window);
    ASSERT_GE(before.x, 0);
    x.run("xdotool mousemove --window " + window + " 100 100");
    const std::string plain = cursor(x);
    ASSERT_FALSE(plain.empty());
    x.run("xdotool mousedown 1");
    for (int step = 1; step <= 4; ++step)
        x.run("xdotool mousemove_relative -- 15 10 sleep 0.05");
    x.run("xdotool mouseup 1");
    Position after;
    for (const auto deadline = Clock::now() + kStateLimit; Clock::now() < deadline;) {
        after = positionOf(x, window);
        if (after == Position{before.x + 60, before.y + 40})
            break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(after.x - before.x, 60) << programLog();
    EXPECT_EQ(after.y - before.y, 40);

    // A double click shows the camera alone; numpad + zooms it (Double), and the cursor over it changes.
    x.run("xdotool mousemove --window " + window + " 100 100 click --repeat 2 --delay 100 1");
    std::this_thread::sleep_for(300ms);
    x.run("xdotool key KP_Add");
    const std::string zoomed = cursorAfter(x, plain, false);
    EXPECT_NE(zoomed, plain) << "no cursor of its own over the zoomed picture\n" << programLog();
    // Dragging the zoomed picture: another cursor while the button is down, the window stays.
    const Position still = positionOf(x, window);
    x.run("xdotool mousedown 1 mousemove_relative -- 20 10");
    const std::string dragging = cursorAfter(x, zoomed, false);
    EXPECT_NE(dragging, zoomed);
    EXPECT_NE(dragging, plain);
    x.run("xdotool mousemove_relative -- 20 10 mouseup 1");
    EXPECT_EQ(cursorAfter(x, zoomed, true), zoomed) << "released: the zoom cursor again";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(positionOf(x, window), still) << "a zoomed picture drags the picture, not the window";
    // Zoom off (numpad -): the first cursor again.
    x.run("xdotool key KP_Subtract");
    EXPECT_EQ(cursorAfter(x, plain, true), plain);

    EXPECT_TRUE(apptest::closeAsWindowManager(x.display(), window));
    EXPECT_EQ(program.waitForEnd(10s), 0) << programLog();
}

} // namespace
