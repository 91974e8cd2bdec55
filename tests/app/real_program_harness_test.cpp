// The real-program harness leaves nothing behind: whatever a started program started in turn (a child in
// its group, a detached one in a session of its own that outlives its starter, as the next member of a
// series is) is killed and reaped when the program's object ends, whether its starter had ended or not.

#include "AppTestTools.h"
#include "support/RealProgram.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Gone for good: no process, no zombie left to reap.
bool gone(pid_t pid) {
    return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

TEST(RealProgramHarness, EndsEveryProcessTheProgramStarted) {
    struct Case {
        const char* name;
        const char* script;
        bool starterEnds;
        std::size_t others; // the processes it starts besides itself
    };
    const Case cases[] = {
        {"a detached process whose starter ended", "setsid -f sleep 300", true, 1},
        {"a detached process beside a running starter", "setsid -f sleep 300; exec sleep 300", false, 1},
        {"a child in the starter's group", "sleep 300 & wait", false, 1},
        {"two generations, detached", "setsid -f sh -c 'setsid -f sleep 300; exec sleep 300'", true, 2},
    };
    apptest::XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    apptest::TempDir dir("harness");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<pid_t> left;
        {
            apptest::Program program(x, {"/bin/sh", "-c", c.script}, dir.path().string(), dir.file("log"));
            if (c.starterEnds) {
                EXPECT_EQ(program.waitForEnd(10s), 0);
            }
            for (const auto until = Clock::now() + 10s; Clock::now() < until;) {
                left = program.started();
                if (left.size() >= c.others)
                    break;
                std::this_thread::sleep_for(20ms);
            }
            ASSERT_GE(left.size(), c.others);
        }
        for (const pid_t pid : left)
            EXPECT_TRUE(gone(pid)) << "process " << pid << " was left behind";
    }
}

} // namespace
