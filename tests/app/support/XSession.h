#pragma once
// A desktop of its own for the real program: Xvfb on a display number it picks itself (-displayfd, so runs
// side by side never share one) with the openbox window manager, and the program started on it with the
// settings of a fresh user.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace apptest {

class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Empty when the server did not start; the window manager runs once it is set.
    const std::string& display() const { return display_; }
    bool windowManagerRuns() const { return wmRuns_; }
    // Standard output of a shell command run against this display (its errors dropped).
    std::string run(const std::string& command) const;

private:
    pid_t server_ = -1, wm_ = -1;
    std::string display_;
    bool wmRuns_ = false;
};

class XProgram {
public:
    // Runs argv in folder on the session's display, its output in log.
    XProgram(const XSession& x, const std::vector<std::string>& argv, const std::string& folder,
             const std::string& log);
    ~XProgram();
    XProgram(const XProgram&) = delete;
    XProgram& operator=(const XProgram&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code, or -1 when it did not end within limit.
    int waitForEnd(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// The first visible window whose name contains name, waited for up to limit; empty when none showed.
std::string findWindow(const XSession& x, const std::string& name, std::chrono::milliseconds limit);

} // namespace apptest
