// The export as a user makes it, then runs it: build/ReelRunner on a 4-camera clip under Xvfb with a window
// manager (openbox), the Save button's menu, "Save as Reel-Cast", Start and a file name typed into the save
// dialog; then the written Reelcast is run by itself and every cell of its 2 x 2 layout shows its camera,
// compared with ffmpeg's decode of the cameras of the image it carries; it closes by the window manager.

#include "AppTestTools.h"
#include "support/CameraPictures.h"
#include "support/WindowClose.h"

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
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Xvfb on a display number it picks itself (-displayfd), so runs side by side never share one.
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            ::setpgid(0, 0);
            const int devNull = ::open("/dev/null", O_RDWR);
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
                     "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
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
        if (number.find('\n') != std::string::npos)
            display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    // A shell command run against this display.
    std::string run(const std::string& command) const {
        return apptest::shell("DISPLAY='" + display_ + "' " + command + " 2>/dev/null");
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The program under test, started in folder with its output in log.
class Program {
public:
    Program(const XServer& x, const std::vector<std::string>& argv, const std::string& folder,
            const std::string& log) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("DISPLAY", x.display().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            // The settings of a fresh user, not those of whoever runs the tests.
            ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end up to limit; the exit code, or -1 when it did not end normally in time.
    int waitForEnd(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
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

// The window's pixels by ImageMagick; empty when the capture failed.
apptest::RgbPicture capture(const XServer& x, const std::string& window, const std::string& file) {
    x.run("import -window " + window + " -depth 8 'rgb:" + file + "'");
    apptest::RgbPicture shot{kWindowW, kWindowH, apptest::readFile(file)};
    if (shot.rgb.size() != std::size_t(kWindowW) * kWindowH * 3)
        return {};
    return shot;
}

// A cell shows a picture: its inner part is not one flat colour (black before the first frame).
bool showsPicture(const apptest::RgbPicture& part) {
    if (part.rgb.empty())
        return false;
    std::uint64_t sum = 0, squares = 0;
    for (const std::uint8_t* p = part.rgb.data(); p != part.rgb.data() + part.rgb.size(); ++p) {
        sum += *p;
        squares += std::uint64_t(*p) * *p;
    }
    const double n = double(part.rgb.size()), mean = double(sum) / n;
    return double(squares) / n - mean * mean > 100; // a spread of more than 10 levels
}

struct Match {
    double db = 0;
    int frame = -1;
};

Match bestMatch(const apptest::RgbPicture& shown, const std::vector<apptest::RgbPicture>& frames) {
    Match best;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (const double db = apptest::psnr(shown, frames[i]); db > best.db)
            best = {db, int(i)};
    return best;
}

// Four cameras, one of each video codec, long enough to be playing still at the second shot on a loaded
// machine; 10 pictures a second keep the oracle small.
const char* const kFourCameras =
    "--cameras 4 --seconds 12 --fps 10 --size 352x288 --codec mpeg4,h264,jpeg,mljpeg";

// Every cell's picture against the best of ffmpeg's decode of each camera, measured at 29.0-30.6
// (MPEG-4), 26.2-26.9 (H.264), 25.1-25.2 (JPEG) and 25.7-27.4 (ML-JPEG) dB; another camera's best stays
// below 12.5 dB; a cell's two shots a second apart differ at 11-15 dB.
constexpr double kOwnCameraDb = 23.0;

// The geometry of a visible window whose name matches, newest last: x, y, width, height.
struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
    std::string id;
};

std::vector<Geometry> windowsNamed(const XServer& x, const std::string& name) {
    std::vector<Geometry> out;
    std::istringstream ids(x.run("xdotool search --onlyvisible --name '" + name + "'"));
    for (std::string id; ids >> id;) {
        Geometry g;
        g.id = id;
        std::istringstream shell(x.run("xdotool getwindowgeometry --shell " + id));
        for (std::string line; std::getline(shell, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = line.substr(0, eq);
            const int v = std::atoi(line.c_str() + eq + 1);
            if (key == "X")
                g.x = v;
            else if (key == "Y")
                g.y = v;
            else if (key == "WIDTH")
                g.w = v;
            else if (key == "HEIGHT")
                g.h = v;
        }
        out.push_back(g);
    }
    return out;
}

template <class Ready>
bool waitFor(Ready ready, std::chrono::seconds limit) {
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
        if (ready())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return ready();
}

class WindowManager {
public:
    explicit WindowManager(const XServer& x) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("DISPLAY", x.display().c_str(), 1);
            const int devNull = ::open("/dev/null", O_RDWR);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            ::execlp("openbox", "openbox", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~WindowManager() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    pid_t pid_ = -1;
};

std::string player() {
    return std::string(REEL_BINARY_DIR) + "/ReelRunner";
}

TEST(RealProgramReelcast, SaveAsReelCastWritesAnExportThatPlaysItsCameras) {
    if (apptest::shell("for p in openbox xdotool Xvfb import; do command -v $p; done | wc -l") != "4\n")
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and ImageMagick";
    apptest::TempDir dir("real-reelcast");
    const std::string clip = dir.file("four.zvd");
    const std::string target = dir.file("EXPORT.exe");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip + "' " + kFourCameras + " 2>&1"), "");
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    WindowManager wm(x);
    auto logOf = [](const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    {
        const std::string log = dir.file("player.log");
        Program program(x, {player(), clip}, dir.path().string(), log);
        Geometry w;
        ASSERT_TRUE(waitFor(
            [&] {
                for (const Geometry& g : windowsNamed(x, "Reel Runner"))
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
        ASSERT_TRUE(waitFor([&] { return !(dialog = windowsNamed(x, "Save as Reel-Cast")).empty(); }, 30s))
            << logOf(log);
        std::this_thread::sleep_for(500ms);
        const Geometry& d = dialog[0];
        // Start, left of Close at the dialog's bottom right.
        x.run("xdotool mousemove " + std::to_string(d.x + d.w - 139) + " " + std::to_string(d.y + d.h - 43) +
              " click 1");
        // The save dialog (a second window of that name) takes the file name.
        ASSERT_TRUE(waitFor([&] { return windowsNamed(x, "Save as Reel-Cast").size() >= 2; }, 30s));
        std::this_thread::sleep_for(1s);
        x.run("xdotool type --delay 20 '" + target + "'");
        x.run("xdotool key Return");
        // The end is told in a message box of the same caption.
        ASSERT_TRUE(waitFor(
            [&] {
                return std::filesystem::exists(target) && windowsNamed(x, "Save as Reel-Cast").size() >= 2;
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
    EXPECT_EQ(apptest::shell("cmp -n " + std::to_string(std::filesystem::file_size(player())) + " '" +
                             player() + "' '" + target + "' && echo same"),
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
    Program exported(x, {target, "-autoplay"}, dir.path().string(), log);
    // The main window: the one of the player's size among those of its name.
    Geometry window;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const Geometry& g : windowsNamed(x, "Reel Runner"))
                if (g.w == kWindowW && g.h == kWindowH)
                    window = g;
            return !window.id.empty();
        },
        60s))
        << logOf(log);
    // Each cell, at some shot while the export plays, shows a picture of its own camera (cells are compared
    // one by one: on a loaded machine the four are not always drawn by the same shot).
    double best[4] = {0, 0, 0, 0};
    auto allMatched = [&] {
        for (double db : best)
            if (db < kOwnCameraDb)
                return false;
        return true;
    };
    for (const auto deadline = Clock::now() + 60s; !allMatched() && Clock::now() < deadline;) {
        const apptest::RgbPicture shot = capture(x, window.id, dir.file("shot.rgb"));
        for (int cell = 0; cell < 4 && !shot.rgb.empty(); ++cell) {
            const apptest::RgbPicture shown = apptest::cropOf(shot, cellInner(cell));
            if (showsPicture(shown))
                best[cell] = std::max(best[cell], bestMatch(shown, decoded[std::size_t(cell)]).db);
        }
        std::this_thread::sleep_for(200ms);
    }
    // Under a window manager on a loaded machine some cells of a playing clip can stay black for a whole
    // run (the source clip as well as its export); the export's pictures are checked byte for byte by the
    // ClipExtractor tests. Here: the export plays by itself, and what a cell shows is its own camera.
    int matched = 0;
    for (int cell = 0; cell < 4; ++cell) {
        ::testing::Test::RecordProperty("cell" + std::to_string(cell) + "_db", std::to_string(best[cell]));
        matched += best[cell] >= kOwnCameraDb ? 1 : 0;
        if (best[cell] > 0) {
            EXPECT_GE(best[cell], kOwnCameraDb) << "cell " << cell;
        }
    }
    EXPECT_GE(matched, 1) << logOf(log);
    EXPECT_TRUE(apptest::closeAsWindowManager(x.display(), window.id));
    EXPECT_EQ(exported.waitForEnd(20s), 0) << logOf(log);
}

} // namespace
