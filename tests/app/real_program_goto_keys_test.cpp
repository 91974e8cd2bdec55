// Go To's date and time typed as a user types them: build/ReelRunner under Xvfb with a window manager, each
// field clicked (on its first section, or anywhere and then Ctrl+A or Home), the keys sent through the X
// server to the focused field (a ':' comes as Shift with ';', the Shift key's own press and release around
// it). The picture shown afterwards, read by its burnt-in frame counter against ffmpeg's decode, tells the
// time the view went to.

#include "AppTestTools.h"
#include "support/RealProgram.h"

#include <signal.h>

#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The window: 720 x 540 of pictures above the tool bar; 2 x 2 cells of 360 x 270, each showing its
// picture 358 x 268 one pixel in from the cell's top left, the frame counter in its top left corner.
constexpr int kWindowW = 720, kWindowH = 568;
constexpr int kPictureW = 358, kPictureH = 268;
constexpr apptest::Crop kCounter{12, 12, 90, 52};
constexpr apptest::Crop kCounterOnScreen{1 + 12, 1 + 12, 90, 52};
// The counter against ffmpeg's decode of its frame, as the cells test measured it.
constexpr double kCounterDb = 13.0;
// The tool bar's "Goto" button, and the dialog's date and time fields: their middles, and their first
// sections (the year, the hour).
constexpr int kGotoX = 333, kGotoY = 554;
constexpr int kDateX = 130, kDateY = 22, kTimeX = 130, kTimeY = 52;
constexpr int kYearX = 110, kHourX = 107;
// How the cursor is put into a field before typing: the field clicked and Ctrl+A, a click on its first
// section alone, or that click and Home.
enum class Cursor { SelectAll, Click, ClickHome };

// One picture a second; from its sixth second on the recording jumps to 23:59:05, so that seconds 50-69
// are 23:59:50 to 00:00:09 of the next day.
constexpr int kFrames = 70;
int frameAt(int hour, int minute, int second, bool nextDay) {
    const int fromJump =
        (nextDay ? 24 * 3600 : 0) + hour * 3600 + minute * 60 + second - (23 * 3600 + 59 * 60 + 5);
    return 5 + fromJump;
}

TEST(RealProgramGotoKeys, TheTimeTypedWithItsColonsIsTheTimeGoneTo) {
    apptest::TempDir dir("real-goto-keys");
    const std::string clip = dir.file("midnight.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip + "' --cameras 4 --seconds " +
                             std::to_string(kFrames) +
                             " --fps 1 --size 352x288 --codec jpeg --gap 5,899 2>&1"),
              "");
    std::map<int, apptest::CameraStream> streams;
    ASSERT_EQ(apptest::cameraStreams(clip, streams), "");
    ASSERT_FALSE(streams.empty());
    std::string error;
    const std::vector<apptest::RgbPicture> counters = apptest::ffmpegPictures(
        dir.file("camera0"), streams.begin()->second, kPictureW, kPictureH, kCounter, error);
    ASSERT_EQ(counters.size(), std::size_t(kFrames)) << error;

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x.windowManagerRuns());
    const std::string log = dir.file("program.log");
    apptest::Program program(x, {apptest::player(), clip}, dir.path().string(), log);
    const std::string window = apptest::findWindow(x, "Reel Runner", 30s);
    ASSERT_FALSE(window.empty()) << "no window\n" << apptest::textOf(log);
    const std::string file = dir.file("shot.rgb");

    // The frame the first cell shows, -1 while it shows none the decode knows.
    auto frameShown = [&] {
        const apptest::RgbPicture shot = apptest::captureWindow(x, window, kWindowW, kWindowH, file);
        if (shot.rgb.empty())
            return -1;
        const apptest::Match m = apptest::bestMatch(apptest::cropOf(shot, kCounterOnScreen), counters);
        return m.db >= kCounterDb ? m.frame : -1;
    };
    // Waits (bounded) for the frame; false with what was shown.
    auto waitForFrame = [&](int expected, std::string& seen) {
        int shown = -1;
        const bool ok = apptest::waitFor([&] { return (shown = frameShown()) == expected; }, 20s);
        seen = "frame " + std::to_string(shown) + ", expected " + std::to_string(expected);
        return ok;
    };
    auto clickIn = [&](const std::string& w, int px, int py) {
        x.run("xdotool mousemove --window " + w + " " + std::to_string(px) + " " + std::to_string(py) +
              " click 1");
    };
    // Keys typed through the X server's keyboard into whatever has the focus.
    auto type = [&](const std::string& text) { x.run("xdotool type --delay 50 '" + text + "'"); };
    // Go To, each field clicked, the cursor put as asked and the text typed over it, then Return.
    auto goTo = [&](Cursor cursor, const char* date, const char* time) {
        clickIn(window, kGotoX, kGotoY);
        const std::string dialog = apptest::findWindow(x, "Goto", 10s);
        if (dialog.empty())
            return false;
        x.run("xdotool windowactivate --sync " + dialog);
        auto put = [&](int middleX, int firstX, int y) {
            clickIn(dialog, cursor == Cursor::SelectAll ? middleX : firstX, y);
            if (cursor == Cursor::SelectAll)
                x.run("xdotool key ctrl+a");
            else if (cursor == Cursor::ClickHome)
                x.run("xdotool key Home");
        };
        if (date != nullptr) {
            put(kDateX, kYearX, kDateY);
            type(date);
        }
        put(kTimeX, kHourX, kTimeY);
        type(time);
        x.run("xdotool key Return");
        // The dialog closes on OK.
        return apptest::waitFor([&] { return apptest::findWindows(x, "Goto").empty(); }, 10s);
    };

    std::string seen;
    ASSERT_TRUE(waitForFrame(0, seen)) << "opened: " << seen << "\n" << apptest::textOf(log);
    const struct {
        const char* what;
        Cursor cursor;
        const char* date;
        const char* time;
        int expected;
    } steps[] = {
        {"over 09:00:00", Cursor::SelectAll, nullptr, "23:59:50", frameAt(23, 59, 50, false)},
        {"over 23:59:50", Cursor::SelectAll, nullptr, "23:59:57", frameAt(23, 59, 57, false)},
        {"over the time typed", Cursor::SelectAll, nullptr, "23:59:57", frameAt(23, 59, 57, false)},
        {"one-digit parts", Cursor::SelectAll, nullptr, "23:59:6", frameAt(23, 59, 6, false)},
        {"across midnight with the date", Cursor::SelectAll, "2026-03-15", "00:00:03",
         frameAt(0, 0, 3, true)},
        {"over the time typed, next day", Cursor::SelectAll, nullptr, "00:00:03", frameAt(0, 0, 3, true)},
        {"back over midnight", Cursor::SelectAll, "2026-03-14", "23:59:59", frameAt(23, 59, 59, false)},
        // A click on the hour, as a person clicks, then the time typed (the hour typed was lost).
        {"a click on the hour", Cursor::Click, nullptr, "09:00:03", 3},
        {"a click on the hour, digits alone", Cursor::Click, nullptr, "235955", frameAt(23, 59, 55, false)},
        {"a click and Home, with the date", Cursor::ClickHome, "2026-03-15", "00:00:04",
         frameAt(0, 0, 4, true)},
        {"a click on the year and the hour", Cursor::Click, "2026-03-14", "23:59:51",
         frameAt(23, 59, 51, false)},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(goTo(s.cursor, s.date, s.time)) << "the Goto dialog did not open or close";
        EXPECT_TRUE(waitForFrame(s.expected, seen))
            << "typed " << (s.date ? s.date : "") << " " << s.time << ": " << seen;
    }

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0) << apptest::textOf(log);
}

} // namespace
