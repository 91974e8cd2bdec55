// The real program as a user runs it, on an X server of its own (Xvfb): build/ReelRunner on a 4-camera
// clip with -autoplay, and a Reelcast executable made with make-sample --exe, which plays its own image.
// Two screenshots of the window a second apart (ImageMagick's import): every cell of the 2 x 2 layout
// shows its own camera, compared with ffmpeg's decode of that camera scaled to the cell, and a later
// picture in the second shot. Then the window is closed as a user closes it (SIGTERM, handled as a close;
// or the window manager's WM_DELETE_WINDOW) and the process ends within 5 s with exit code 0.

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
constexpr double kOwnCameraDb = 23.0, kOtherCameraMarginDb = 6.0;

enum class CloseBy { Signal, WindowManager };

// Runs the program under its own X server, checks the two shots against the clip's cameras, then closes
// it and checks its end.
void playAndClose(const std::vector<std::string>& argv, const std::string& image, const apptest::TempDir& dir,
                  CloseBy close) {
    std::map<int, apptest::CameraStream> streams;
    ASSERT_EQ(apptest::cameraStreams(image, streams), "");
    ASSERT_EQ(streams.size(), 4u);
    std::vector<std::vector<apptest::RgbPicture>> decoded; // by camera: every picture's inner part
    for (const auto& [camera, stream] : streams) {
        std::string error;
        decoded.push_back(apptest::ffmpegPictures(dir.file("camera" + std::to_string(camera)), stream,
                                                  kPictureW, kPictureH, kInner, error));
        ASSERT_FALSE(decoded.back().empty()) << error;
    }

    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const std::string log = dir.file("program.log");
    Program program(x, argv, dir.path().string(), log);
    auto programLog = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    std::string window;
    for (const auto deadline = Clock::now() + 30s; window.empty() && Clock::now() < deadline;) {
        window = x.run("xdotool search --onlyvisible --name 'Reel Runner' | head -n 1");
        while (!window.empty() && (window.back() == '\n' || window.back() == ' '))
            window.pop_back();
        if (window.empty())
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(window.empty()) << "no window\n" << programLog();

    // The first shot once every cell shows a picture; the second a second later.
    apptest::RgbPicture shot1;
    bool allShown = false;
    for (const auto deadline = Clock::now() + 30s; !allShown && Clock::now() < deadline;) {
        shot1 = capture(x, window, dir.file("shot1.rgb"));
        allShown = !shot1.rgb.empty();
        for (int cell = 0; cell < 4 && allShown; ++cell)
            allShown = showsPicture(apptest::cropOf(shot1, cellInner(cell)));
        if (!allShown)
            std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(allShown) << "the cells show no pictures\n" << programLog();
    std::this_thread::sleep_for(1s);
    const apptest::RgbPicture shot2 = capture(x, window, dir.file("shot2.rgb"));
    ASSERT_FALSE(shot2.rgb.empty());

    const apptest::RgbPicture* shots[] = {&shot1, &shot2};
    for (const apptest::RgbPicture* shot : shots) {
        for (int cell = 0; cell < 4; ++cell) {
            SCOPED_TRACE((shot == &shot1 ? "first shot, cell " : "second shot, cell ") +
                         std::to_string(cell));
            const apptest::RgbPicture shown = apptest::cropOf(*shot, cellInner(cell));
            const Match own = bestMatch(shown, decoded[std::size_t(cell)]);
            EXPECT_GE(own.db, kOwnCameraDb) << "frame " << own.frame;
            for (int other = 0; other < 4; ++other) {
                if (other != cell) {
                    EXPECT_LT(bestMatch(shown, decoded[std::size_t(other)]).db, own.db - kOtherCameraMarginDb)
                        << "camera " << other;
                }
            }
        }
    }
    // The pictures moved on: each cell's two shots differ by far more than a cell differs from its match.
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE("cell " + std::to_string(cell));
        EXPECT_LT(
            apptest::psnr(apptest::cropOf(shot1, cellInner(cell)), apptest::cropOf(shot2, cellInner(cell))),
            kOwnCameraDb - 3);
    }

    const auto closeStart = Clock::now();
    if (close == CloseBy::Signal)
        ::kill(program.pid(), SIGTERM);
    else
        EXPECT_TRUE(apptest::closeAsWindowManager(x.display(), window));
    const int code = program.waitForEnd(10s);
    const double seconds = std::chrono::duration<double>(Clock::now() - closeStart).count();
    EXPECT_EQ(code, 0) << programLog();
    EXPECT_LT(seconds, 5.0) << programLog();
}

std::string player() {
    return std::string(REEL_BINARY_DIR) + "/ReelRunner";
}

TEST(RealProgram, PlaysAClipFileAndClosesOnSigterm) {
    apptest::TempDir dir("real-zvd");
    const std::string clip = dir.file("four.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip + "' " + kFourCameras + " 2>&1"), "");
    playAndClose({player(), clip, "-autoplay"}, clip, dir, CloseBy::Signal);
}

TEST(RealProgram, AReelcastExecutablePlaysItsOwnImageAndClosesByTheWindowManager) {
    apptest::TempDir dir("real-exe");
    const std::string exe = dir.file("CAM-01.exe");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + exe + "' --exe '" + player() + "' " +
                             kFourCameras + " 2>&1"),
              "");
    // The executable's appended image is the clip ffmpeg's pictures come from.
    playAndClose({exe, "-autoplay"}, exe, dir, CloseBy::WindowManager);
}

} // namespace
