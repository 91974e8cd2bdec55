// The real program's window under an X server of its own (Xvfb) with a window manager (openbox), driven
// as a user drives it with xdotool: full screen from a single view fills the screen with the camera's
// picture (against ffmpeg's decode scaled to the screen) and Esc returns the window; the right-button
// menu opens the About box; two Reelcasts of a series in one folder show their place in the caption and
// the first starts the second at its end, which plays its own camera.

#include "AppTestTools.h"
#include "support/CameraPictures.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr int kScreenW = 1280, kScreenH = 800;

// A child process in a process group of its own; killed with its group when the object goes.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !ended_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Runs argv with the given environment additions, output to log (or /dev/null), in folder.
    void start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& folder, const std::string& log, int keepFd = -1) {
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        ::setpgid(0, 0);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        const int out = ::open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd)
                ::close(fd);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    pid_t pid() const { return pid_; }
    // The exit code once it ended within limit; -1 otherwise.
    int waitForEnd(std::chrono::milliseconds limit) {
        for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// Xvfb on a display number it picks itself (-displayfd), with openbox managing its windows.
class Desktop {
public:
    Desktop() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        xvfb_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                     std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24", "-nolisten", "tcp",
                     "-noreset"},
                    {}, "", "", fds[1]);
        ::close(fds[1]);
        std::string number;
        for (const auto deadline = Clock::now() + 30s;
             Clock::now() < deadline && number.find('\n') == std::string::npos;) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) {
                char c[16];
                const ssize_t n = ::read(fds[0], c, sizeof c);
                if (n <= 0)
                    break;
                number.append(c, std::size_t(n));
            }
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos)
            return;
        display_ = ":" + number.substr(0, number.find('\n'));
        wm_.start({"openbox"}, {{"DISPLAY", display_}}, "", "");
        // The window manager owns the screen once it has set its supporting-window property.
        for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
            if (run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos)
                return;
            std::this_thread::sleep_for(100ms);
        }
        display_.clear();
    }

    const std::string& display() const { return display_; }
    std::string run(const std::string& command) const {
        return apptest::shell("DISPLAY='" + display_ + "' " + command + " 2>/dev/null");
    }
    // The first visible window whose name matches the regular expression, waiting up to limit.
    std::string window(const std::string& name, std::chrono::milliseconds limit = 30s) const {
        for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
            std::string id = run("xdotool search --onlyvisible --name '" + name + "' | head -n 1");
            while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
                id.pop_back();
            if (!id.empty())
                return id;
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }
    // The window's size as xdotool reports it ("W H").
    std::string windowSize(const std::string& id) const {
        return run("xdotool getwindowgeometry --shell " + id +
                   " | sed -n 's/^WIDTH=//p;s/^HEIGHT=//p' | "
                   "tr '\\n' ' '");
    }
    // The screen's pixels; empty when the capture failed.
    apptest::RgbPicture screenshot(const std::string& file) const {
        run("import -window root -depth 8 'rgb:" + file + "'");
        apptest::RgbPicture shot{kScreenW, kScreenH, apptest::readFile(file)};
        if (shot.rgb.size() != std::size_t(kScreenW) * kScreenH * 3)
            return {};
        return shot;
    }

private:
    Child xvfb_;
    Child wm_;
    std::string display_;
};

std::map<std::string, std::string> programEnvironment(const Desktop& desktop, const std::string& folder) {
    // The settings of a fresh user, not those of whoever runs the tests.
    return {{"DISPLAY", desktop.display()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"XDG_CONFIG_HOME", folder}};
}

std::string player() {
    return std::string(REEL_BINARY_DIR) + "/ReelRunner";
}

std::string logOf(const std::string& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The best PSNR of shown against any of the pictures.
double bestDb(const apptest::RgbPicture& shown, const std::vector<apptest::RgbPicture>& pictures) {
    double best = 0;
    for (const apptest::RgbPicture& p : pictures)
        best = std::max(best, apptest::psnr(shown, p));
    return best;
}

// Every picture of camera of image, decoded by ffmpeg, scaled to w x h, cropped.
std::vector<apptest::RgbPicture> decoded(const std::string& image, int camera, int w, int h,
                                         const apptest::Crop& crop, const apptest::TempDir& dir) {
    std::map<int, apptest::CameraStream> streams;
    EXPECT_EQ(apptest::cameraStreams(image, streams), "");
    if (streams.count(camera) == 0)
        return {};
    std::string error;
    auto pictures = apptest::ffmpegPictures(dir.file("oracle" + std::to_string(camera)), streams[camera], w,
                                            h, crop, error);
    EXPECT_FALSE(pictures.empty()) << error;
    return pictures;
}

// Matched at 23-30 dB by the codecs' own pictures (the real-program test's margins); another camera's
// picture stays far below.
constexpr double kOwnPictureDb = 23.0;

// Double-click a camera of the 2 x 2 view, then Alt+Enter: the camera's picture covers the screen. The
// clip stays paused on its first frame, whose picture and time must survive the switch; Esc returns the
// window at its size. The right-button menu's last item opens the About box.
TEST(WindowRealProgram, FullScreenFillsTheScreenAndAboutOpensFromTheMenu) {
    apptest::TempDir dir("window-real-full");
    const std::string clip = dir.file("four.zvd");
    ASSERT_EQ(
        apptest::shell(apptest::makeSample() + " --out '" + clip +
                       "' --cameras 4 --seconds 6 --fps 10 --size 352x288 --codec mpeg4,h264,jpeg,mljpeg "
                       "2>&1"),
        "");
    // The full-screen picture: stretched into the screen's one cell, whose right and bottom edges are its
    // frame; compared clear of the title, the tool bar and the time bar.
    const apptest::Crop inner{40, 40, 1200, 660};
    const auto camera1 = decoded(clip, 0, kScreenW - 2, kScreenH - 2, inner, dir);
    const auto camera2 = decoded(clip, 1, kScreenW - 2, kScreenH - 2, inner, dir);
    ASSERT_FALSE(camera1.empty());

    Desktop desktop;
    ASSERT_FALSE(desktop.display().empty()) << "Xvfb or openbox did not start";
    const std::string log = dir.file("program.log");
    Child program;
    program.start({player(), clip}, programEnvironment(desktop, dir.path().string()), dir.path().string(),
                  log);
    const std::string window = desktop.window("Reel Runner");
    ASSERT_FALSE(window.empty()) << logOf(log);
    EXPECT_EQ(desktop.windowSize(window), "720 568 ");

    // The single view of camera 1 once the clip is loaded (the first double-click may come early).
    std::this_thread::sleep_for(1500ms);
    desktop.run("xdotool mousemove --window " + window + " 180 135 click --repeat 2 --delay 80 1");
    std::this_thread::sleep_for(1s);
    desktop.run("xdotool key --window " + window + " alt+Return");

    apptest::RgbPicture shot;
    double db = 0;
    for (const auto deadline = Clock::now() + 20s; db < kOwnPictureDb && Clock::now() < deadline;) {
        std::this_thread::sleep_for(300ms);
        shot = desktop.screenshot(dir.file("full.rgb"));
        if (!shot.rgb.empty())
            db = bestDb(apptest::cropOf(shot, inner), camera1);
    }
    EXPECT_GE(db, kOwnPictureDb) << logOf(log);
    EXPECT_LT(bestDb(apptest::cropOf(shot, inner), camera2), db - 6.0);
    EXPECT_EQ(desktop.windowSize(window), std::to_string(kScreenW) + " " + std::to_string(kScreenH) + " ");
    // The paused clip's time stays drawn below the full-screen tool bar: white text in the time bar.
    const apptest::RgbPicture timeBar = apptest::cropOf(shot, {kScreenW / 2 - 90, kScreenH - 23, 180, 16});
    int white = 0;
    for (std::size_t i = 0; i + 2 < timeBar.rgb.size(); i += 3)
        white += timeBar.rgb[i] > 200 && timeBar.rgb[i + 1] > 200 && timeBar.rgb[i + 2] > 200;
    EXPECT_GT(white, 50) << "no time drawn";

    desktop.run("xdotool key --window " + window + " Escape");
    std::string size;
    for (const auto deadline = Clock::now() + 10s; size != "720 568 " && Clock::now() < deadline;) {
        std::this_thread::sleep_for(200ms);
        size = desktop.windowSize(window);
    }
    EXPECT_EQ(size, "720 568 ");

    // About: the right-button menu of the single view holds only it.
    desktop.run("xdotool mousemove --window " + window + " 300 200 click 3");
    std::this_thread::sleep_for(800ms);
    desktop.run("xdotool mousemove --window " + window + " 330 210 click 1");
    const std::string about = desktop.window("^About Reel Runner$", 10s);
    EXPECT_FALSE(about.empty()) << logOf(log);
    if (!about.empty())
        desktop.run("xdotool key --window " + about + " Return");

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitForEnd(10s), 0) << logOf(log);
}

// CAM-01.exe and CAM-02.exe, made from the player, in one folder: the first shows its place in the series
// and, at its end, starts the second with "-autoplay", which plays its own camera (a single one, where the
// first had two) and shows its place.
TEST(WindowRealProgram, ASeriesShowsItsPlaceAndChainsToTheNextMember) {
    apptest::TempDir dir("window-real-series");
    const std::string first = dir.file("CAM-01.exe"), second = dir.file("CAM-02.exe");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + first + "' --exe '" + player() +
                             "' --cameras 2 --seconds 3 --fps 10 --size 352x288 --codec mpeg4 2>&1"),
              "");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + second + "' --exe '" + player() +
                             "' --cameras 1 --seconds 30 --fps 10 --size 352x288 --codec jpeg 2>&1"),
              "");
    // The second member's one camera fills the 720 x 540 picture area (less its frame's edges).
    const apptest::Crop inner{40, 40, 600, 420};
    const auto own = decoded(second, 0, 718, 538, inner, dir);
    ASSERT_FALSE(own.empty());

    Desktop desktop;
    ASSERT_FALSE(desktop.display().empty()) << "Xvfb or openbox did not start";
    const std::string log = dir.file("first.log");
    Child program;
    program.start({first, "-autoplay"}, programEnvironment(desktop, dir.path().string()), dir.path().string(),
                  log);
    // The caption is set before the window shows: the window is found by it.
    const std::string window = desktop.window("^CAM-01 - Reel Runner \\[1/2\\]$");
    ASSERT_FALSE(window.empty()) << desktop.run("xdotool search --onlyvisible --name . getwindowname %@")
                                 << logOf(log);

    // At the end of its three seconds the first closes, after starting the second.
    EXPECT_EQ(program.waitForEnd(30s), 0) << logOf(log);
    // It carries the same player, so it ran itself and names itself.
    const std::string next = desktop.window("^CAM-02 - Reel Runner \\[2/2\\]$", 30s);
    ASSERT_FALSE(next.empty()) << "the second member did not start\n"
                               << desktop.run("xdotool search --onlyvisible --name . getwindowname %@")
                               << logOf(log);
    std::string pid = desktop.run("xdotool getwindowpid " + next);
    while (!pid.empty() && pid.back() == '\n')
        pid.pop_back();

    // It plays its own camera: the picture area, at the window's place on the screen, matches it.
    double db = 0;
    std::string place;
    for (const auto deadline = Clock::now() + 20s; db < kOwnPictureDb && Clock::now() < deadline;) {
        std::this_thread::sleep_for(300ms);
        place = desktop.run("xwininfo -id " + next +
                            " | sed -n 's/^ *Absolute upper-left [XY]: *//p' | tr '\\n' ' '");
        int x = 0, y = 0;
        const apptest::RgbPicture shot = desktop.screenshot(dir.file("second.rgb"));
        if (std::sscanf(place.c_str(), "%d %d", &x, &y) == 2 && !shot.rgb.empty())
            db = bestDb(apptest::cropOf(shot, {x + inner.x, y + inner.y, inner.width, inner.height}), own);
    }
    EXPECT_GE(db, kOwnPictureDb) << "window at " << place << "\n" << logOf(log);
    if (!pid.empty() && std::atoi(pid.c_str()) > 1)
        ::kill(std::atoi(pid.c_str()), SIGTERM);
}

} // namespace
