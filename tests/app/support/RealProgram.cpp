/*
 * Runs the real player on a private X server and turns what its windows show into values a test
 * can check. An XServer comes first, since a Program takes its display and the window and capture
 * helpers send their tools through XServer::run. Window ids found by title or class lead to
 * captureWindow, whose picture viewCell crops and rates against the decoded pictures it is given.
 * Destructors end whatever was started; a Program finds even detached descendants again through an
 * environment mark read back from /proc.
 */
#include "support/RealProgram.h"

#include "AppTestTools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

namespace apptest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A child in a process group of its own with its standard streams on /dev/null.
pid_t spawnQuiet(const std::vector<std::string>& argv, const std::string& display) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::setpgid(0, 0);
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    // With an empty display the child keeps the DISPLAY it inherited.
    if (!display.empty())
        ::setenv("DISPLAY", display.c_str(), 1);
    // The array only points into argv's strings, which live until exec replaces the process image;
    // exec needs the closing null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

// Asks a child to end and waits for it without a time limit. The second kill reaches a child that
// has not yet made its own group. A pid of -1 or 0 must stop here: kill would take them as every
// process it may signal, or as the test's own group.
void endChild(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM); // its group: whatever it started with it
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The environment entry that marks every process a Program started.
constexpr char kMarkName[] = "REEL_TEST_PROGRAM";

// The process id keeps test programs running side by side apart, the counter the Programs within
// one: the third in process 4711 gets "4711-3".
std::string newMark() {
    static std::atomic<int> count{0};
    return std::to_string(::getpid()) + "-" + std::to_string(++count);
}

// A process orphaned below the test (a detached one whose starter ended) is handed to the test rather
// than to init, so the test can reap it.
void adoptOrphans() {
    // The setting belongs to the whole process, so the static initialiser makes the call once
    // however many Programs are started.
    static const bool adopted = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)adopted;
}

// Reads up to end of file instead of asking for the size, because files in /proc report a size of
// 0. A file that cannot be opened gives an empty string.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The running processes whose environment holds entry ("NAME=value"); zombies have none.
std::vector<pid_t> processesWith(const std::string& entry) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        // Only the all-digit names in /proc are processes.
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // A process that ended since the listing, or whose environment may not be read, gives an
        // empty text and so no match.
        const std::string environ = fileText("/proc/" + name + "/environ");
        // The entries are separated by NUL bytes. Each is compared whole, so a mark ending in
        // "4711-1" does not also find "4711-12"; the min covers a last entry without a NUL.
        for (std::size_t at = 0; at < environ.size();) {
            const std::size_t end = std::min(environ.find('\0', at), environ.size());
            if (environ.compare(at, end - at, entry) == 0) {
                found.push_back(pid_t(std::atoi(name.c_str())));
                break;
            }
            at = end + 1;
        }
    }
    return found;
}

// The process's parent, or -1 when it is gone.
pid_t parentOf(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or ')', so the fields are
    // read after the last ')': "812 (a) b) S 700" gives state S and parent 700.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    char state = 0;
    int parent = -1;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2)
        return -1;
    return pid_t(parent);
}

// Killed, and reaped when it is the test's child; another's child is waited for until it is gone.
void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    // Only a parent can wait for a process; for any other the loop below has to watch /proc.
    if (parentOf(pid) == ::getpid()) {
        ::waitpid(pid, nullptr, 0);
        return;
    }
    for (const auto until = Clock::now() + 10s; Clock::now() < until;) {
        const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        // No stat text means the process is gone. State Z means it has ended and only its own
        // parent can still reap it, so there is nothing left to wait for.
        if (close == std::string::npos || stat.compare(close, 4, ") Z ") == 0)
            return;
        if (parentOf(pid) == ::getpid()) { // orphaned on the way: now ours
            ::waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Drops the newline that ends a tool's output, so output of nothing but a newline counts as empty.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

// Starts Xvfb, learns its display through a pipe, then starts openbox if asked. Each failure
// returns early and leaves display_ empty or wmRuns_ false, so callers check those; the destructor
// still ends whatever did start.
XServer::XServer(bool windowManager) {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    // The pipe's write end stays open across exec, so Xvfb can be told its descriptor number.
    const std::string fd = std::to_string(fds[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        ::setpgid(0, 0);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
        // A short poll, so the deadline is looked at again even while the server stays silent.
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char c[16];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            // End of file: the test closed its own write end above, so a server that dies before
            // writing ends the wait here instead of after 30 s.
            if (n <= 0)
                break;
            number.append(c, std::size_t(n));
        }
    }
    ::close(fds[0]);
    // Digits without the newline may be only part of the number, so they count as no start.
    if (number.find('\n') == std::string::npos)
        return;
    // "99" and a newline become ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
    if (!windowManager)
        return;
    wm_ = spawnQuiet({"openbox"}, display_);
    // The window manager is up once it names its check window on the root.
    for (const auto until = Clock::now() + 30s; !wmRuns_ && Clock::now() < until;) {
        wmRuns_ = run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        if (!wmRuns_)
            std::this_thread::sleep_for(50ms);
    }
}

// The window manager goes first, while the server it is connected to still runs. Either pid may
// still be -1, which endChild ignores.
XServer::~XServer() {
    endChild(wm_);
    endChild(pid_);
}

// In a pipeline the shell applies the DISPLAY prefix to the first command and the redirection to
// the last, so the X tool has to come first.
std::string XServer::run(const std::string& command) const {
    return shell("DISPLAY='" + display_ + "' " + command + " 2>/dev/null");
}

// The child sets up its group, environment, log and folder between fork and execv. Orphans are
// adopted before the fork, so no descendant can slip away to init. As execv searches no PATH and
// runs after the chdir, a relative argv[0] counts from folder.
Program::Program(const XServer& x, const std::vector<std::string>& argv, const std::string& folder,
                 const std::string& log, bool holdSignals,
                 const std::vector<std::pair<std::string, std::string>>& environment)
    : mark_(newMark()) {
    adoptOrphans();
    // Held from before the fork, so a signal sent the moment the fork returns already waits too.
    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    // A blocked mask passes through both fork and exec, which is how the program starts with it.
    if (holdSignals)
        ::pthread_sigmask(SIG_BLOCK, &held, &before);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // a test killed outright takes its program with it
        ::setenv("DISPLAY", x.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The settings of a fresh user, not those of whoever runs the tests.
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        ::setenv(kMarkName, mark_.c_str(), 1);
        // Set last, so a test can override the values above.
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        // Opened before the chdir, so a relative log path counts from the test's own folder. Both
        // streams share one descriptor's offset and do not overwrite each other.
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
    // The test gets its former mask back; the child keeps the blocked one.
    if (holdSignals)
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid_ > 0)
        ::setpgid(pid_, pid_); // also here, so a signal to the group right after the fork reaches it
}

Program::~Program() {
    endAll();
}

// Searches by mark and not by process group, so a process that moved to a session of its own is
// found too. The program carries the mark itself and is taken out.
std::vector<pid_t> Program::started() const {
    std::vector<pid_t> found = processesWith(std::string(kMarkName) + "=" + mark_);
    found.erase(std::remove(found.begin(), found.end(), pid_), found.end());
    return found;
}

// Works from the nearest to the farthest: the group and the program, the group's remaining
// members, then whatever carries the mark elsewhere. It can run twice, as it does when a test
// calls it before the destructor.
void Program::endAll() {
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGKILL);
    // Once the program is reaped, here or in waitForEnd, its pid may belong to another process, so
    // it is neither signalled nor waited for again.
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ended_ = true;
    }
    // Its group's members come to the test as their parents die: reaped until the group is empty.
    for (const auto until = Clock::now() + 10s; ::kill(-pid_, 0) == 0 && Clock::now() < until;) {
        ::kill(-pid_, SIGKILL);
        // Nothing to reap yet: a member may still be dying, or its parent may be. After a
        // successful reap the loop goes on at once.
        if (::waitpid(-pid_, nullptr, WNOHANG) <= 0)
            std::this_thread::sleep_for(5ms);
    }
    // A process being killed may just have started another: until none with the mark is left.
    for (int round = 0; round < 20; ++round) {
        // Each round scans /proc anew, and the bound of 20 rounds keeps a process that will not go
        // away from hanging the test.
        const std::vector<pid_t> left = started();
        if (left.empty())
            break;
        for (const pid_t pid : left)
            killAndReap(pid);
    }
}

// Polls, because waitpid has no time limit of its own. The call that returns the exit code also
// reaps the program, so a later call finds no child and gives -1 after its full limit.
int Program::waitForEnd(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            // An exit with 3 gives 3, an end by SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

std::string textOf(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string player() {
    return std::string(REEL_BINARY_DIR) + "/ReelRunner";
}

std::string gatedPlayer() {
    return std::string(REEL_BINARY_DIR) + "/gated/ReelRunner";
}

// The name reaches xdotool as a regular expression inside single quotes, so it must not hold a
// single quote itself.
std::string findWindow(const XServer& x, const std::string& name, std::chrono::milliseconds limit) {
    std::string window;
    for (const auto deadline = Clock::now() + limit; window.empty() && Clock::now() < deadline;) {
        window = trimmed(x.run("xdotool search --onlyvisible --name '" + name + "' | head -n 1"));
        if (window.empty())
            std::this_thread::sleep_for(50ms);
    }
    return window;
}

namespace {

// The window ids of an xdotool search, one a line.
std::vector<std::string> idsIn(const std::string& listed) {
    // Blank lines are skipped, so a search without a hit gives an empty list and not one empty id.
    std::istringstream in(listed);
    std::vector<std::string> windows;
    for (std::string line; std::getline(in, line);)
        if (const std::string id = trimmed(line); !id.empty())
            windows.push_back(id);
    return windows;
}

} // namespace

std::vector<std::string> findWindows(const XServer& x, const std::string& name) {
    return idsIn(x.run("xdotool search --onlyvisible --name '" + name + "'"));
}

std::vector<std::string> programWindows(const XServer& x) {
    return idsIn(x.run("xdotool search --onlyvisible --class ReelRunner"));
}

// The count is taken before the click and has to grow: with one window open, the menu makes it
// two. A menu already open is part of the first count and does not satisfy the wait.
bool openMenu(const XServer& x, const std::string& command, std::chrono::milliseconds limit) {
    const std::size_t before = programWindows(x).size();
    x.run(command);
    return waitFor([&] { return programWindows(x).size() > before; }, limit);
}

// Asks for the geometry window by window. One that closes after the search stays in the list with
// zeros for its geometry.
std::vector<Geometry> windowsNamed(const XServer& x, const std::string& name) {
    std::vector<Geometry> out;
    for (const std::string& id : findWindows(x, name)) {
        Geometry g;
        g.id = id;
        std::istringstream shellOut(x.run("xdotool getwindowgeometry --shell " + id));
        for (std::string line; std::getline(shellOut, line);) {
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

// The rgb format has no header, so the file must hold exactly w * h * 3 bytes: 230400 for 320 x
// 240. Any other size, as from a window of different dimensions, gives an empty picture.
RgbPicture captureWindow(const XServer& x, const std::string& window, int w, int h, const std::string& file) {
    x.run("import -window " + window + " -depth 8 'rgb:" + file + "'");
    RgbPicture shot{w, h, readFile(file)};
    if (shot.rgb.size() != std::size_t(w) * std::size_t(h) * 3)
        return {};
    return shot;
}

bool showsPicture(const RgbPicture& part) {
    if (part.rgb.empty())
        return false;
    // 64 bits are needed: 1280 x 800 x 3 bytes of 255 squared add up to about 2 * 10^11.
    std::uint64_t sum = 0, squares = 0;
    for (const std::uint8_t* p = part.rgb.data(); p != part.rgb.data() + part.rgb.size(); ++p) {
        sum += *p;
        squares += std::uint64_t(*p) * *p;
    }
    // The variance as mean of squares minus square of the mean, over the bytes of all three
    // channels. Black gives 0; half 0 and half 20 gives 200 - 100 = 100, just not enough, while 0
    // and 22 gives 121.
    const double n = double(part.rgb.size()), mean = double(sum) / n;
    return double(squares) / n - mean * mean > 100; // a spread of more than 10 levels
}

// A picture has to beat 0 dB to count, so one of a different size, rated 0, is not chosen and
// frame stays -1 when nothing fits. Of equally good pictures the first wins.
Match bestMatch(const RgbPicture& shown, const std::vector<RgbPicture>& pictures) {
    Match best;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (const double db = psnr(shown, pictures[i]); db > best.db)
            best = {db, int(i)};
    return best;
}

// Keeps the own camera's best match apart from the best of the others, so a test can demand that
// the first beats the second. An empty shot gives the default view: no picture, frame -1.
CellView viewCell(const RgbPicture& shot, const Crop& cell,
                  const std::vector<std::vector<RgbPicture>>& pictures, std::size_t own) {
    CellView view;
    if (shot.rgb.empty())
        return view;
    const RgbPicture shown = cropOf(shot, cell);
    view.picture = showsPicture(shown);
    for (std::size_t camera = 0; camera < pictures.size(); ++camera) {
        const Match m = bestMatch(shown, pictures[camera]);
        if (camera == own)
            view.own = m;
        else
            view.otherDb = std::max(view.otherDb, m.db);
    }
    return view;
}

BusyLoad::BusyLoad(int processes) {
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child stays in this loop until it is killed and so never runs the test's own
            // code. Volatile keeps the compiler from dropping the work.
            volatile std::uint64_t spin = 0;
            for (;;)
                spin = spin + 1;
        }
        // A failed fork is left out, as its -1 would make the destructor's kill hit every process
        // it may signal.
        if (pid > 0)
            pids_.push_back(pid);
    }
}

// All are killed before the first is waited for, so none goes on spinning meanwhile.
BusyLoad::~BusyLoad() {
    for (const pid_t pid : pids_)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_)
        ::waitpid(pid, nullptr, 0);
}

} // namespace apptest
