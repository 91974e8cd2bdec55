#pragma once
// The real program under an X server of its own: Xvfb on a display number it picks itself (-displayfd,
// so runs side by side never share one) with openbox as its window manager, and the program started there
// with a fresh user's settings.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return display_; }
    // Standard output of a shell command run against this display.
    std::string run(const std::string& command) const;

private:
    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_;
};

// The program started in folder with its output in log and the environment added to the test's.
class Program {
public:
    Program(const XServer& x, const std::vector<std::string>& argv, const std::string& folder,
            const std::string& log, const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~Program(); // kills it when it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end up to limit; the exit code (128 + signal when killed), or -1 when it still runs.
    int waitForEnd(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// The id of the program's visible main window, waited for up to limit; empty when none came.
std::string waitForWindow(const XServer& x, std::chrono::milliseconds limit);

} // namespace apptest
