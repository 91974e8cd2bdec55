#include "support/RealProgram.h"

#include "AppTestTools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace apptest {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A child in a process group of its own with its output discarded.
pid_t spawnQuiet(const std::vector<std::string>& argv, const std::string& display, int keepFd) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::setpgid(0, 0);
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd)
            ::close(fd);
    if (!display.empty())
        ::setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

void endChild(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

XServer::XServer() {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    server_ = spawnQuiet({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                          "-nolisten", "tcp", "-noreset"},
                         "", fds[1]);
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
    if (number.find('\n') == std::string::npos)
        return;
    display_ = ":" + number.substr(0, number.find('\n'));
    manager_ = spawnQuiet({"openbox"}, display_, -1);
}

XServer::~XServer() {
    endChild(manager_);
    endChild(server_);
}

std::string XServer::run(const std::string& command) const {
    return shell("DISPLAY='" + display_ + "' " + command + " 2>/dev/null");
}

Program::Program(const XServer& x, const std::vector<std::string>& argv, const std::string& folder,
                 const std::string& log,
                 const std::vector<std::pair<std::string, std::string>>& environment) {
    pid_ = ::fork();
    if (pid_ != 0)
        return;
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The settings of a fresh user, not those of whoever runs the tests.
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    for (const auto& [name, value] : environment)
        ::setenv(name.c_str(), value.c_str(), 1);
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

Program::~Program() {
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

int Program::waitForEnd(std::chrono::milliseconds limit) {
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

std::string waitForWindow(const XServer& x, std::chrono::milliseconds limit) {
    std::string window;
    for (const auto deadline = Clock::now() + limit; window.empty() && Clock::now() < deadline;) {
        window = x.run("xdotool search --onlyvisible --name 'Reel Runner' | head -n 1");
        while (!window.empty() && (window.back() == '\n' || window.back() == ' '))
            window.pop_back();
        if (window.empty())
            std::this_thread::sleep_for(100ms);
    }
    return window;
}

} // namespace apptest
