#pragma once
// The real program as a user runs it: an X server of its own (Xvfb, with the openbox window manager when
// asked), build/ReelRunner started in a folder with a fresh user's settings, its window found and captured
// by the outside tools (xdotool, ImageMagick's import), and busy processes that load the machine.

#include "support/CameraPictures.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace apptest {

// Xvfb on a display number it picks itself (-displayfd), so runs side by side never share one.
class XServer {
public:
    explicit XServer(bool windowManager = false);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return display_; }
    // The window manager asked for has announced itself on the root window.
    bool windowManagerRuns() const { return wmRuns_; }
    // A shell command run against this display; its standard output.
    std::string run(const std::string& command) const;

private:
    pid_t pid_ = -1;
    pid_t wm_ = -1;
    std::string display_;
    bool wmRuns_ = false;
};

// The program under test, started in folder with its output in log. With holdSignals, SIGTERM and SIGINT
// are blocked until the program's own code unblocks them: a signal sent while the loader still runs waits
// for the program instead of ending it before it could answer.
// Every process it starts, however detached (the next member of a series runs in a session of its own and
// outlives its starter), carries a mark in its environment and is reparented to the test when orphaned:
// the object's end kills and reaps the program, its process group and every marked process, whether the
// test passed or failed.
class Program {
public:
    Program(const XServer& x, const std::vector<std::string>& argv, const std::string& folder,
            const std::string& log, bool holdSignals = false,
            const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end up to limit; the exit code (128 + the signal when a signal ended it), or -1 when
    // it did not end in time.
    int waitForEnd(std::chrono::milliseconds limit);

    // The processes that run with this program's mark, the program itself excluded.
    std::vector<pid_t> started() const;
    // Kills and reaps the program and everything it started; what the destructor does.
    void endAll();

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string mark_;
};

// The player built with the tests.
std::string player();
// The same player with the video writer's test gate (testkit/WriterGate.h) at the file REEL_VIDEO_GATE names.
std::string gatedPlayer();

// Polls condition every 100 ms until it holds or limit has passed; its answer then.
template <typename F>
bool waitFor(F condition, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

// The whole text of a file (a program's log); empty when it does not read.
std::string textOf(const std::string& path);

// The first visible window whose name holds name, waited for up to limit; empty when none came.
std::string findWindow(const XServer& x, const std::string& name, std::chrono::milliseconds limit);
// Every visible window whose name holds name, now (a dialog and its message box share one name).
std::vector<std::string> findWindows(const XServer& x, const std::string& name);
// The player's visible windows, its open menus included.
std::vector<std::string> programWindows(const XServer& x);
// Runs command (the xdotool click that opens one of the player's menus) and waits until the menu's window
// shows; false when none came within limit.
bool openMenu(const XServer& x, const std::string& command, std::chrono::milliseconds limit);

// A visible window: its id and its geometry on the screen.
struct Geometry {
    std::string id;
    int x = 0, y = 0, w = 0, h = 0;
};
// Every visible window whose name holds name, oldest first.
std::vector<Geometry> windowsNamed(const XServer& x, const std::string& name);

// The window's pixels (w x h, as the player sizes it) by ImageMagick; empty when the capture failed.
RgbPicture captureWindow(const XServer& x, const std::string& window, int w, int h, const std::string& file);

// A part of the window shows a picture: it is not one flat colour (black before the first frame).
bool showsPicture(const RgbPicture& part);

struct Match {
    double db = 0;
    int frame = -1; // index into the pictures compared with
};
// The best of the pictures against shown, by PSNR.
Match bestMatch(const RgbPicture& shown, const std::vector<RgbPicture>& pictures);

// What one cell of a shot shows: whether it holds a picture, the best match among its own camera's
// pictures and the best among any other camera's.
struct CellView {
    bool picture = false;
    Match own;
    double otherDb = 0;
};
// The cell's part of shot against the pictures of every camera (pictures[camera], each cropped as the
// cell is); own is the camera the cell should show.
CellView viewCell(const RgbPicture& shot, const Crop& cell,
                  const std::vector<std::vector<RgbPicture>>& pictures, std::size_t own);

// Processes that spin until the object goes: the machine under load.
class BusyLoad {
public:
    explicit BusyLoad(int processes);
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::vector<pid_t> pids_;
};

} // namespace apptest
