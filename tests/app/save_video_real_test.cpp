// "Save as Video" as a user does it: build/ReelRunner on a 4-camera clip under its own X server (Xvfb) with
// a window manager (openbox); the Save button of the tool bar, "Save as Video" in its menu, All cameras,
// Start, a file name typed into the save dialog, Enter. The AVI written is probed and decoded clean by
// ffmpeg, and its last picture shows each camera in its own cell (against ffmpeg's decode of the clip's
// cameras).

#include "AppTestTools.h"
#include "support/CameraPictures.h"

#include "display/CellFit.h"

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

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child process in a process group of its own, ended (SIGTERM, then SIGKILL) with its group.
class Child {
public:
    explicit Child(const std::function<void()>& exec) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            exec();
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            std::this_thread::sleep_for(20ms);
        }
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t pid_ = -1;
};

// Xvfb on a display number it picks itself (-displayfd).
std::string startX(std::unique_ptr<Child>& server) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "";
    server = std::make_unique<Child>([&] {
        ::close(fds[0]);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
    });
    ::close(fds[1]);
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
    return number.find('\n') == std::string::npos ? "" : ":" + number.substr(0, number.find('\n'));
}

std::string onDisplay(const std::string& display, const std::string& command) {
    return apptest::shell("DISPLAY='" + display + "' " + command + " 2>/dev/null");
}

std::vector<std::string> windowsNamed(const std::string& display, const std::string& name) {
    std::istringstream in(onDisplay(display, "xdotool search --onlyvisible --name '" + name + "'"));
    std::vector<std::string> ids;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            ids.push_back(line);
    return ids;
}

// The screen position of a window's top left corner.
bool windowPosition(const std::string& display, const std::string& window, int& x, int& y) {
    const std::string g = onDisplay(display, "xdotool getwindowgeometry " + window);
    const auto at = g.find("Position: ");
    return at != std::string::npos && std::sscanf(g.c_str() + at, "Position: %d,%d", &x, &y) == 2;
}

void clickAt(const std::string& display, int x, int y) {
    onDisplay(display, "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(300ms);
    onDisplay(display, "xdotool click 1");
}

template <typename F>
bool waitFor(F condition, std::chrono::milliseconds limit) {
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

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

    std::unique_ptr<Child> server;
    const std::string display = startX(server);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    Child wm([&] {
        ::setenv("DISPLAY", display.c_str(), 1);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::execlp("openbox", "openbox", static_cast<char*>(nullptr));
    });
    const std::string log = dir.file("program.log");
    const std::string folder = dir.path().string();
    Child program([&] {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        const std::string exe = std::string(REEL_BINARY_DIR) + "/ReelRunner";
        ::execl(exe.c_str(), exe.c_str(), clip.c_str(), static_cast<char*>(nullptr));
    });
    auto programLog = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Screenshots stay after the test (beside its folder) to show what went wrong.
    auto shot = [&](const std::string& name) {
        const std::string file = std::string(REEL_BINARY_DIR) + "/test-tmp/save-video-real-" + name;
        onDisplay(display, "import -window root '" + file + "'");
        return file;
    };

    std::vector<std::string> main;
    ASSERT_TRUE(waitFor([&] { return !(main = windowsNamed(display, "Reel Runner")).empty(); }, 30s))
        << programLog();
    std::this_thread::sleep_for(1s);
    int wx = 0, wy = 0;
    ASSERT_TRUE(windowPosition(display, main[0], wx, wy));

    // The tool bar's Save button (the disk), then "Save as Video", the fourth item of its menu.
    const int saveX = wx + 266, saveY = wy + 535;
    std::vector<std::string> dialogs;
    for (int attempt = 0; attempt < 3 && dialogs.empty(); ++attempt) {
        clickAt(display, saveX, saveY);
        std::this_thread::sleep_for(700ms);
        clickAt(display, saveX + 58, saveY + 76);
        waitFor([&] { return !(dialogs = windowsNamed(display, "Save as Video")).empty(); }, 5s);
    }
    ASSERT_EQ(dialogs.size(), 1u) << "no export dialog; see " << shot("no-dialog.png") << "\n"
                                  << programLog();
    int dx = 0, dy = 0;
    ASSERT_TRUE(windowPosition(display, dialogs[0], dx, dy));
    std::fprintf(stderr, "main window at %d,%d, dialog at %d,%d\n", wx, wy, dx, dy);
    std::this_thread::sleep_for(500ms);
    clickAt(display, dx + 99, dy + 76);   // All cameras
    clickAt(display, dx + 368, dy + 384); // Start
    ASSERT_TRUE(waitFor([&] { return windowsNamed(display, "Save as Video").size() == 2; }, 10s))
        << "no save dialog; see " << shot("no-file-dialog.png");
    std::this_thread::sleep_for(700ms);
    const std::string target = dir.file("export.avi");
    onDisplay(display, "xdotool type --delay 10 '" + target + "'");
    onDisplay(display, "xdotool key Return");
    // The save dialog goes; the export runs; its end message comes up beside the dialog.
    ASSERT_TRUE(waitFor([&] { return windowsNamed(display, "Save as Video").size() == 1; }, 10s));
    ASSERT_TRUE(waitFor([&] { return windowsNamed(display, "Save as Video").size() == 2; }, 120s))
        << "no end message; see " << shot("no-end.png") << "\n"
        << programLog();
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
        double best = 0;
        for (const auto& p : pictures)
            best = std::max(best, apptest::psnr(shown, p));
        std::fprintf(stderr, "camera %d: best match %.1f dB\n", camera, best);
        EXPECT_GT(best, 25.0) << endShot;
    }
}

} // namespace
