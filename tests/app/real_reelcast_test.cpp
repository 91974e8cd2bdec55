// The export as a user makes it, then runs it: build/ReelRunner on a 4-camera clip under Xvfb with a window
// manager (openbox), the Save button's menu, "Save as Reel-Cast", Start and a file name typed into the save
// dialog; then the written Reelcast is run by itself and every cell of its 2 x 2 layout shows its camera,
// compared with ffmpeg's decode of the cameras of the image it carries; it closes by the window manager.
// Over an existing file (checked by MD5, the folder listed for temporaries, hidden ones too): SIGTERM and
// SIGINT at several moments of an export and after it end the program at once, and a late Stop holds the
// export, old file untouched, until its question is answered.

#include "AppTestTools.h"
#include "support/CameraPictures.h"
#include "support/RealProgram.h"
#include "support/WindowClose.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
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

using apptest::textOf;
using apptest::waitFor;

// The folder's entries whose names end in ".part" (the exports' temporaries, hidden by their dot).
std::vector<std::string> temporariesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".part")
            found.push_back(e.path().filename().string());
    return found;
}

std::string md5Of(const std::string& path) {
    return apptest::shell("md5sum < '" + path + "' | cut -d' ' -f1");
}

// A box of the dialog's caption (the dialog itself and the save dialog are the large windows).
int boxesOpen(const apptest::XServer& x) {
    int n = 0;
    for (const Geometry& g : apptest::windowsNamed(x, "Save as Reel-Cast"))
        if (g.h < 200)
            ++n;
    return n;
}

// The player on clip, its "Save as Reel-Cast" dialog opened and Start pressed, target typed into the save
// dialog and the question whether to replace the existing file answered Yes: the export runs.
struct ExportRun {
    apptest::Program program;
    Geometry dialog;
    std::string log;
    ExportRun(const apptest::XServer& x, const std::string& clip, const std::string& folder,
              const std::string& logFile)
        : program(x, {apptest::player(), clip}, folder, logFile), log(logFile) {}
};

::testing::AssertionResult startExport(const apptest::XServer& x, ExportRun& run, const std::string& target) {
    Geometry w;
    if (!waitFor(
            [&] {
                for (const Geometry& g : apptest::windowsNamed(x, "Reel Runner"))
                    if (g.w == kWindowW && g.h == kWindowH)
                        w = g;
                return !w.id.empty();
            },
            60s))
        return ::testing::AssertionFailure() << "no main window\n" << textOf(run.log);
    std::this_thread::sleep_for(1s);
    if (!apptest::openMenu(x,
                           "xdotool mousemove " + std::to_string(w.x + 266) + " " +
                               std::to_string(w.y + 535) + " click 1",
                           30s))
        return ::testing::AssertionFailure() << "no Save menu\n" << textOf(run.log);
    x.run("xdotool key Down Down Return");
    std::vector<Geometry> dialog;
    if (!waitFor([&] { return !(dialog = apptest::windowsNamed(x, "Save as Reel-Cast")).empty(); }, 30s))
        return ::testing::AssertionFailure() << "no dialog\n" << textOf(run.log);
    std::this_thread::sleep_for(500ms);
    run.dialog = dialog[0];
    x.run("xdotool mousemove " + std::to_string(run.dialog.x + run.dialog.w - 139) + " " +
          std::to_string(run.dialog.y + run.dialog.h - 43) + " click 1");
    if (!waitFor([&] { return apptest::windowsNamed(x, "Save as Reel-Cast").size() >= 2; }, 30s))
        return ::testing::AssertionFailure() << "no save dialog";
    std::this_thread::sleep_for(1s);
    x.run("xdotool type --delay 20 '" + target + "'");
    x.run("xdotool key Return");
    // "T.exe already exists. Do you want to replace it?": Yes, its default button.
    if (!waitFor([&] { return boxesOpen(x) == 1; }, 30s))
        return ::testing::AssertionFailure() << "no replace question";
    std::this_thread::sleep_for(300ms);
    x.run("xdotool key Return");
    return ::testing::AssertionSuccess();
}

// A whole export: the player's own bytes first (the image after them is checked by the first test).
bool wholeExport(const std::string& path) {
    return apptest::shell("cmp -n " + std::to_string(std::filesystem::file_size(apptest::player())) + " '" +
                          apptest::player() + "' '" + path + "' && echo same") == "same\n";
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
            << textOf(log);
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(apptest::openMenu(x,
                                      "xdotool mousemove " + std::to_string(w.x + 266) + " " +
                                          std::to_string(w.y + 535) + " click 1",
                                      30s))
            << "no Save menu\n"
            << textOf(log);
        x.run("xdotool key Down Down Return");
        std::vector<Geometry> dialog;
        ASSERT_TRUE(
            waitFor([&] { return !(dialog = apptest::windowsNamed(x, "Save as Reel-Cast")).empty(); }, 30s))
            << textOf(log);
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
            << textOf(log);
        std::this_thread::sleep_for(500ms);
        x.run("xdotool key Return");
        std::this_thread::sleep_for(500ms);
        x.run("xdotool key Escape");
        ::kill(program.pid(), SIGTERM);
        EXPECT_EQ(program.waitForEnd(20s), 0) << textOf(log);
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
        << textOf(log);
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
        EXPECT_TRUE(v.picture) << "the cell stayed blank\n" << textOf(log);
        EXPECT_GE(v.own.db, kOwnCameraDb) << "frame " << v.own.frame;
        EXPECT_LT(v.otherDb, v.own.db - kOtherCameraMarginDb);
    }
    EXPECT_TRUE(apptest::closeAsWindowManager(x.display(), window.id));
    EXPECT_EQ(exported.waitForEnd(20s), 0) << textOf(log);
}

// Four cameras of D1 pictures: an export of about 50 MB, whose copy lasts long enough to be met.
const char* const kLargeClip =
    "--cameras 4 --seconds 20 --fps 25 --size 704x576 --codec mpeg4,h264,jpeg,mljpeg";
// The program ends within 2 s of a signal (measured 0.1-0.2 s); the limit leaves room for a loaded
// machine and the sanitizer build, and stays far below the 10 s that a job left waiting took.
constexpr auto kQuitLimit = 5s;

// Where the tests of an export over an existing file begin: the large clip, the folder for the export T.exe
// and a server with its window manager.
struct OverAnEarlierExport {
    apptest::TempDir dir;
    const std::string clip = dir.file("large.zvd");
    const std::string folder = dir.file("out");
    const std::string target = folder + "/T.exe";
    std::optional<apptest::XServer> x;

    explicit OverAnEarlierExport(const std::string& name) : dir(name) {}
    // Makes the clip and the folder, then starts the server.
    ::testing::AssertionResult start() {
        const std::string made =
            apptest::shell(apptest::makeSample() + " --out '" + clip + "' " + kLargeClip + " 2>&1");
        if (!made.empty())
            return ::testing::AssertionFailure() << "make-sample: " << made;
        std::filesystem::create_directories(folder);
        x.emplace(true);
        if (x->display().empty())
            return ::testing::AssertionFailure() << "Xvfb did not start";
        if (!x->windowManagerRuns())
            return ::testing::AssertionFailure() << "openbox did not start";
        return ::testing::AssertionSuccess();
    }
    // The target as an earlier export left it, before a run; its MD5.
    std::string writeEarlierExport() const {
        std::ofstream(target, std::ios::trunc) << "an earlier export\n";
        return md5Of(target);
    }
};

// SIGTERM or SIGINT while an export over an existing file runs (as the file is made, during the copy) or
// after it (its completion box open, then the dialog alone): exit 0 at once, no temporary left, and the
// old file either untouched or replaced by a whole export.
TEST(RealProgramReelcast, ASignalDuringOrAfterAnExportEndsTheProgramAndLeavesNoTemporary) {
    if (apptest::shell("for p in openbox xdotool Xvfb; do command -v $p; done | wc -l") != "3\n")
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
    OverAnEarlierExport setup("real-reelcast-signal");
    ASSERT_TRUE(setup.start());
    const apptest::XServer& x = *setup.x;
    const std::string& folder = setup.folder;
    const std::string& target = setup.target;
    enum Moment { FileMade, Copying, CompletionBox, DialogAfter };
    struct Case {
        const char* name;
        Moment moment;
        int signal;
    };
    const Case cases[] = {{"SIGTERM as the file is made", FileMade, SIGTERM},
                          {"SIGINT during the copy", Copying, SIGINT},
                          {"SIGINT with the completion box open", CompletionBox, SIGINT},
                          {"SIGTERM with the dialog open after the export", DialogAfter, SIGTERM}};
    int keptOld = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string old = setup.writeEarlierExport();
        const std::string log = setup.dir.file("player.log");
        ExportRun run(x, setup.clip, setup.dir.path().string(), log);
        ASSERT_TRUE(startExport(x, run, target));
        bool temporaryAtSignal = false;
        if (c.moment == FileMade || c.moment == Copying) {
            ASSERT_TRUE(waitFor([&] { return !temporariesIn(folder).empty() || md5Of(target) != old; }, 60s));
            if (c.moment == Copying)
                std::this_thread::sleep_for(150ms);
            temporaryAtSignal = !temporariesIn(folder).empty();
        } else {
            // "Reel-Cast saving is completed." over the dialog.
            ASSERT_TRUE(waitFor([&] { return md5Of(target) != old && boxesOpen(x) == 1; }, 120s))
                << textOf(log);
            if (c.moment == DialogAfter) {
                x.run("xdotool key Return");
                ASSERT_TRUE(waitFor([&] { return boxesOpen(x) == 0; }, 30s));
            }
        }
        const auto signalled = Clock::now();
        ::kill(run.program.pid(), c.signal);
        EXPECT_EQ(run.program.waitForEnd(30s), 0) << textOf(log);
        const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
        ::testing::Test::RecordProperty(std::string("seconds_") + std::to_string(int(c.moment)),
                                        std::to_string(took));
        EXPECT_LT(took, std::chrono::duration<double>(kQuitLimit).count()) << textOf(log);
        EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
        const bool old_ = md5Of(target) == old;
        EXPECT_TRUE(old_ || wholeExport(target));
        if (c.moment == CompletionBox || c.moment == DialogAfter) {
            EXPECT_FALSE(old_);
        }
        if (temporaryAtSignal && old_)
            ++keptOld;
    }
    ::testing::Test::RecordProperty("signals_that_kept_the_old_file", std::to_string(keptOld));
}

// Stop pressed late over an existing file, right after the replace question was answered (the scope
// search or the measure runs) or as the new file is being made: its question holds the export (the old
// file untouched, nothing told) for as long as it is open; Yes then cancels, and SIGINT meanwhile ends the
// program at once; either way no temporary stays and the old file is kept. Had the export already ended,
// nothing is asked.
TEST(RealProgramReelcast, ALateStopHoldsTheExportUntilItsQuestionIsAnswered) {
    if (apptest::shell("for p in openbox xdotool Xvfb; do command -v $p; done | wc -l") != "3\n")
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
    OverAnEarlierExport setup("real-reelcast-stop");
    ASSERT_TRUE(setup.start());
    const apptest::XServer& x = *setup.x;
    const std::string& folder = setup.folder;
    const std::string& target = setup.target;
    int held = 0;
    for (const bool atOnce : {true, false}) {
        bool ended = false;
        SCOPED_TRACE(atOnce ? "Stop right after the replace question" : "Stop as the file is made");
        const std::string old = setup.writeEarlierExport();
        const std::string log = setup.dir.file("player.log");
        ExportRun run(x, setup.clip, setup.dir.path().string(), log);
        ASSERT_TRUE(startExport(x, run, target));
        if (!atOnce) {
            ASSERT_TRUE(waitFor([&] { return !temporariesIn(folder).empty() || md5Of(target) != old; }, 60s));
        }
        // Stop, where Start was.
        x.run("xdotool mousemove " + std::to_string(run.dialog.x + run.dialog.w - 139) + " " +
              std::to_string(run.dialog.y + run.dialog.h - 43) + " click 1");
        ASSERT_TRUE(waitFor([&] { return boxesOpen(x) == 1; }, 30s)) << textOf(log);
        if (md5Of(target) != old) {
            // The export ended before Stop: the box is "completed", and no question follows it.
            EXPECT_TRUE(wholeExport(target));
            x.run("xdotool key Return");
            EXPECT_TRUE(waitFor([&] { return boxesOpen(x) == 0; }, 30s));
        } else {
            // The question is open: the export holds for as long as it stays open.
            ++held;
            for (const auto asked = Clock::now(); Clock::now() - asked < 1500ms;) {
                ASSERT_EQ(md5Of(target), old);
                ASSERT_LE(temporariesIn(folder).size(), 1u);
                ASSERT_EQ(boxesOpen(x), 1);
                std::this_thread::sleep_for(100ms);
            }
            if (atOnce) {
                // Yes (the default button), then "Reel-Cast saving is canceled.".
                x.run("xdotool key Return");
                EXPECT_TRUE(waitFor([&] { return temporariesIn(folder).empty() && boxesOpen(x) == 1; }, 30s));
                EXPECT_EQ(md5Of(target), old);
                x.run("xdotool key Return");
                EXPECT_TRUE(waitFor([&] { return boxesOpen(x) == 0; }, 30s));
                EXPECT_EQ(md5Of(target), old);
            } else {
                // SIGINT with the question open ends the program at once.
                const auto signalled = Clock::now();
                ::kill(run.program.pid(), SIGINT);
                EXPECT_EQ(run.program.waitForEnd(30s), 0) << textOf(log);
                ended = true;
                EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(),
                          std::chrono::duration<double>(kQuitLimit).count());
                EXPECT_EQ(md5Of(target), old);
            }
        }
        if (!ended) {
            ::kill(run.program.pid(), SIGTERM);
            EXPECT_EQ(run.program.waitForEnd(20s), 0) << textOf(log);
        }
        EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
    }
    ::testing::Test::RecordProperty("stops_that_held", std::to_string(held));
}

} // namespace

namespace {

// The main window closed through the window manager while an export over an existing file runs (as the
// file is made, during the copy): the export ends as a signal ends it and the program ends, exit 0, no
// temporary left, the old file either untouched or replaced by a whole export.
TEST(RealProgramReelcast, ClosingTheMainWindowDuringAnExportEndsItAndTheProgram) {
    if (apptest::shell("for p in openbox xdotool Xvfb; do command -v $p; done | wc -l") != "3\n")
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
    OverAnEarlierExport setup("real-reelcast-close");
    ASSERT_TRUE(setup.start());
    const apptest::XServer& x = *setup.x;
    const std::string& folder = setup.folder;
    const std::string& target = setup.target;
    for (const bool copying : {false, true}) {
        SCOPED_TRACE(copying ? "closed during the copy" : "closed as the file is made");
        const std::string old = setup.writeEarlierExport();
        const std::string log = setup.dir.file("player.log");
        ExportRun run(x, setup.clip, setup.dir.path().string(), log);
        ASSERT_TRUE(startExport(x, run, target));
        std::string main;
        for (const Geometry& g : apptest::windowsNamed(x, "Reel Runner"))
            if (g.w == kWindowW && g.h == kWindowH)
                main = g.id;
        ASSERT_FALSE(main.empty());
        ASSERT_TRUE(waitFor([&] { return !temporariesIn(folder).empty() || md5Of(target) != old; }, 60s));
        // The copy is under way once the temporary holds some megabytes.
        auto copied = [&] {
            std::error_code e;
            for (const std::string& t : temporariesIn(folder))
                if (std::filesystem::file_size(folder + "/" + t, e) > (4u << 20))
                    return true;
            return md5Of(target) != old;
        };
        if (copying) {
            ASSERT_TRUE(waitFor(copied, 60s));
        }
        const bool running = !temporariesIn(folder).empty();
        const auto closed = Clock::now();
        ASSERT_TRUE(apptest::closeAsWindowManager(x.display(), main));
        EXPECT_EQ(run.program.waitForEnd(30s), 0) << "the program did not end\n" << textOf(log);
        const double took = std::chrono::duration<double>(Clock::now() - closed).count();
        ::testing::Test::RecordProperty(std::string("seconds_") + (copying ? "copying" : "made"),
                                        std::to_string(took));
        if (running) {
            EXPECT_LT(took, std::chrono::duration<double>(kQuitLimit).count()) << textOf(log);
        }
        EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
        EXPECT_TRUE(md5Of(target) == old || wholeExport(target));
    }
}

} // namespace
