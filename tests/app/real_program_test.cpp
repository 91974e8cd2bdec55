// The real program as a user runs it, under Xvfb: build/ReelRunner on a sample clip with -autoplay, and a
// Reelcast executable made with make-sample --exe, which plays its own image. Screenshots by ImageMagick's
// import; the window is closed as a close request (SIGTERM, handled as the user's close) and the process
// must end within 5 s with exit code 0.

#include "AppTestTools.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    std::string log;
    bool windowSeen = false;
    int exitCode = -1;
    double closeSeconds = 99;
    std::string shot1, shot2;
};

// Starts command under Xvfb, takes two screenshots a second apart once the window shows, then asks the
// program to close and times its end.
ProgramRun runUnderXvfb(const std::string& command, const apptest::TempDir& dir) {
    const std::string script = dir.file("run.sh");
    ProgramRun r;
    r.shot1 = dir.file("shot1.png");
    r.shot2 = dir.file("shot2.png");
    std::ofstream(script)
        << "set -u\n"
           "export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy\n"
        << command << " >'" << dir.file("program.log")
        << "' 2>&1 &\n"
           "pid=$!\n"
           "seen=0\n"
           "for i in $(seq 1 300); do\n"
           "  if xdotool search --name 'Reel Runner' >/dev/null 2>&1; then seen=1; break; fi\n"
           "  sleep 0.1\n"
           "done\n"
           "echo seen=$seen\n"
           "sleep 1\n"
           "import -window root '"
        << r.shot1
        << "'\n"
           "sleep 1\n"
           "import -window root '"
        << r.shot2
        << "'\n"
           "start=$(date +%s.%N)\n"
           "kill -TERM $pid\n"
           "for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done\n"
           "end=$(date +%s.%N)\n"
           "if kill -0 $pid 2>/dev/null; then kill -KILL $pid; fi\n"
           "wait $pid; echo exit=$?\n"
           "echo close=$(echo \"$end - $start\" | bc -l 2>/dev/null || python3 -c \"print($end-$start)\")\n";
    r.log = apptest::shell("xvfb-run -a -s '-screen 0 1280x800x24' bash '" + script + "' 2>&1");
    r.windowSeen = r.log.find("seen=1") != std::string::npos;
    const std::size_t e = r.log.find("exit=");
    if (e != std::string::npos)
        r.exitCode = std::stoi(r.log.substr(e + 5));
    const std::size_t c = r.log.find("close=");
    if (c != std::string::npos && c + 6 < r.log.size())
        r.closeSeconds = std::stod(r.log.substr(c + 6));
    return r;
}

// The mean brightness of a region of a screenshot, 0..1, by ImageMagick.
double regionMean(const std::string& png, const std::string& geometry) {
    const std::string out = apptest::shell("convert '" + png + "' -crop " + geometry +
                                           " +repage -colorspace gray -format '%[fx:mean]' info:");
    return out.empty() ? -1 : std::stod(out);
}

// The mean colour of a region as "r g b" in 0..255.
std::string regionColour(const std::string& png, const std::string& geometry) {
    return apptest::shell(
        "convert '" + png + "' -crop " + geometry +
        " +repage -scale 1x1! -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:");
}

// Root-mean-square difference (0..1) of a region in two screenshots.
double regionChange(const std::string& a, const std::string& b, const std::string& geometry) {
    const std::string out = apptest::shell("convert '" + a + "' '" + b + "' -crop " + geometry +
                                           " +repage -compose difference -composite -colorspace gray "
                                           "-format '%[fx:mean]' info: 2>/dev/null | head -c 20");
    return out.empty() ? -1 : std::stod(out);
}

// The 720 x 568 window lies centred on the 1280 x 800 screen; its picture area is 720 x 540 at the top.
constexpr int kLeft = (1280 - 720) / 2, kTop = (800 - 568) / 2;

std::string cellGeometry(int cell, int columns) {
    const int w = 720 / columns, h = 540 / columns;
    // The inner part of the cell, clear of its frame, title and the time bar.
    return std::to_string(w / 2) + "x" + std::to_string(h / 2) + "+" +
           std::to_string(kLeft + (cell % columns) * w + w / 4) + "+" +
           std::to_string(kTop + (cell / columns) * h + h / 4);
}

void expectCellsPlay(const ProgramRun& r, int cameras) {
    const int columns = cameras == 1 ? 1 : 2;
    std::vector<std::string> colours;
    for (int cell = 0; cell < cameras; ++cell) {
        SCOPED_TRACE(cell);
        const std::string g = cellGeometry(cell, columns);
        const std::string colour = regionColour(r.shot1, g);
        EXPECT_NE(colour, "0 0 0") << "cell " << cell << " shows nothing";
        // Each camera of a sample has its own colours: no two cells show the same camera.
        for (const std::string& other : colours)
            EXPECT_NE(colour, other);
        colours.push_back(colour);
        // The pictures move between the two shots a second apart.
        EXPECT_GT(regionChange(r.shot1, r.shot2, g), 0.01) << g;
    }
}

void expectPlayedAndClosed(const ProgramRun& r) {
    EXPECT_TRUE(r.windowSeen) << r.log;
    EXPECT_EQ(r.exitCode, 0) << r.log;
    EXPECT_LT(r.closeSeconds, 5.0) << r.log;
    ASSERT_TRUE(std::filesystem::exists(r.shot1)) << r.log;
    ASSERT_TRUE(std::filesystem::exists(r.shot2)) << r.log;
    // The window lies centred on the 1280 x 800 screen: its tool bar row is drawn (not the black root).
    EXPECT_GT(regionMean(r.shot1, "720x20+280+" + std::to_string((800 - 568) / 2 + 544)), 0.2) << r.log;
}

TEST(RealProgram, PlaysAClipFileAndClosesOnRequest) {
    apptest::TempDir dir("real-zvd");
    const std::string clip = dir.file("four.zvd");
    ASSERT_EQ(apptest::shell(
                  apptest::makeSample() + " --out '" + clip +
                  "' --cameras 4 --seconds 6 --fps 10 --size 352x288 --codec mpeg4,h264,jpeg,mljpeg 2>&1"),
              "");
    const ProgramRun r =
        runUnderXvfb("'" + std::string(REEL_BINARY_DIR) + "/ReelRunner' '" + clip + "' -autoplay", dir);
    expectPlayedAndClosed(r);
    expectCellsPlay(r, 4);
}

TEST(RealProgram, AReelcastExecutablePlaysItsOwnImage) {
    apptest::TempDir dir("real-exe");
    const std::string exe = dir.file("CAM-01.exe");
    ASSERT_EQ(
        apptest::shell(apptest::makeSample() + " --out '" + exe + "' --exe '" + std::string(REEL_BINARY_DIR) +
                       "/ReelRunner' --cameras 2 --seconds 6 --fps 10 --size 352x288 --codec jpeg 2>&1"),
        "");
    const ProgramRun r =
        runUnderXvfb("cd '" + dir.path().string() + "' && exec '" + exe + "' -autoplay", dir);
    expectPlayedAndClosed(r);
    expectCellsPlay(r, 2);
}

} // namespace
