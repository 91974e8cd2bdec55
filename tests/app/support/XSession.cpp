/*
 * Forks and execs an X server, a window manager and the program under test, and keeps their
 * process ids so the destructors can end and reap them. The session comes first: its constructor
 * blocks until the server has reported a display number and the manager answers, or a wait runs
 * out, and programs and window searches then use that display. A program should be destroyed
 * before the session whose display it draws on.
 */
#include "support/XSession.h"

#include "AppTestTools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace apptest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

void quiet() {
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
}

// The guard matters because an id of -1 means nothing was forked, and kill(-1) would signal every
// process the user may signal.
void stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

} // namespace

XSession::XSession() {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    server_ = ::fork();
    if (server_ == 0) {
        ::close(fds[0]);
        ::setpgid(0, 0);
        quiet();
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    const auto deadline = Clock::now() + 30s;
    // The number can arrive in pieces, so only the newline ends it. Polling in 200 ms slices keeps
    // the deadline checked, and a server that dies closes the pipe, which makes read return 0 and
    // ends the wait early.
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
    if (number.find('\n') == std::string::npos)
        return;
    display_ = ":" + number.substr(0, number.find('\n'));

    wm_ = ::fork();
    if (wm_ == 0) {
        ::setpgid(0, 0);
        quiet();
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The manager runs once it has announced itself on the root window.
    for (const auto until = Clock::now() + 30s; !wmRuns_ && Clock::now() < until;) {
        wmRuns_ = run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        if (!wmRuns_)
            std::this_thread::sleep_for(100ms);
    }
}

XSession::~XSession() {
    // The manager is a client of the server, so it goes first.
    stop(wm_);
    stop(server_);
}

std::string XSession::run(const std::string& command) const {
    return shell("DISPLAY='" + display_ + "' " + command + " 2>/dev/null");
}

XProgram::XProgram(const XSession& x, const std::vector<std::string>& argv, const std::string& folder,
                   const std::string& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setenv("DISPLAY", x.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        // Opened before the chdir, so a relative log path is taken from the caller's folder, while
        // a relative program path is taken from the new one.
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

XProgram::~XProgram() {
    // Once waitForEnd has reaped the process its id may belong to another one, so it must not be
    // signalled again.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

int XProgram::waitForEnd(std::chrono::milliseconds limit) {
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            // A death by signal is reported as a shell does: SIGTERM, 15, gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

std::string findWindow(const XSession& x, const std::string& name, std::chrono::milliseconds limit) {
    std::string window;
    for (const auto deadline = Clock::now() + limit; window.empty() && Clock::now() < deadline;) {
        window = x.run("xdotool search --onlyvisible --name '" + name + "' | head -n 1");
        // Stripped so that the id can be put inside later commands and a search without a match
        // leaves an empty string.
        while (!window.empty() && (window.back() == '\n' || window.back() == ' '))
            window.pop_back();
        if (window.empty())
            std::this_thread::sleep_for(100ms);
    }
    return window;
}

} // namespace apptest
