// SIGTERM at any moment of the start, as a session's end or a kill meets the program: build/ReelRunner under
// Xvfb with a window manager gets SIGTERM at a random moment 0-2 s after it was started, while it loads, lays
// out its window, shows the password dialog, a start-up message box ("Invalid clip file.") or the open-file
// dialog, or plays. A box or dialog open then closes and the program exits 0, every time. (The start's own
// steps run to their end first: on a loaded machine that can take seconds.)
// The signal is held from the fork until the program's own code takes it, as it is for any program that has
// not yet run a line of its own.

#include "AppTestTools.h"
#include "support/RealProgram.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kStarts = 20;
constexpr int kLatestMs = 2000;
constexpr auto kEndLimit = 20s;

// The clips the starts open, two cameras of three seconds: one to play, one locked with a password and one
// cut inside the image's layout (the start refuses it with "Invalid clip file."); make-sample's complaints.
std::string makeStartClips(const std::string& clip, const std::string& locked, const std::string& cut) {
    const std::string args = " --cameras 2 --seconds 3 --fps 5 --size 176x144 --codec mpeg4,h264 2>&1";
    return apptest::shell(apptest::makeSample() + " --out '" + clip + "'" + args) +
           apptest::shell("echo secret | " + apptest::makeSample() + " --out '" + locked +
                          "' --password-file -" + args) +
           apptest::shell(apptest::makeSample() + " --out '" + cut + "' --truncate 1048576" + args);
}

TEST(RealProgramSignal, SigtermAtAnyMomentOfTheStartEndsWithExitCodeZero) {
    apptest::TempDir dir("real-signal");
    const std::string clip = dir.file("clip.zvd"), locked = dir.file("locked.zvd"), cut = dir.file("cut.zvd");
    ASSERT_EQ(makeStartClips(clip, locked, cut), "");
    struct Start {
        const char* what;
        std::vector<std::string> argv;
    };
    const Start kinds[] = {{"playing", {apptest::player(), clip, "-autoplay"}},
                           {"password dialog", {apptest::player(), locked}},
                           {"message box", {apptest::player(), cut}},
                           {"open-file dialog", {apptest::player()}}};

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, kLatestMs);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int start = 0; start < kStarts; ++start) {
        const Start& kind = kinds[start % 4];
        const int ms = moment(random);
        SCOPED_TRACE(std::string(kind.what) + ", SIGTERM after " + std::to_string(ms) + " ms");
        const std::string log = dir.file("program" + std::to_string(start) + ".log");
        apptest::Program program(x, kind.argv, dir.path().string(), log, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ::kill(program.pid(), SIGTERM);
        const int code = program.waitForEnd(kEndLimit);
        EXPECT_EQ(code, 0) << apptest::textOf(log);
    }
}

// Whether the program holds or handles SIGTERM yet (its first instruction has run): the signal's bit in the
// blocked or caught mask of its status.
bool takesSigterm(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ull << (SIGTERM - 1);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigCgt:", 0) == 0)
            if (std::stoull(line.substr(7), nullptr, 16) & bit)
                return true;
    return false;
}

// SIGTERM or SIGINT at any moment of the start, the program started as a shell starts it (nothing held):
// from the moment the program runs its own first instruction, a random moment 0-1.5 s after it, while it
// initialises its libraries, loads, shows the password dialog or a message box, or plays. Exit code 0
// every time.
TEST(RealProgramSignal, SigtermOrSigintAtAnyMomentFromTheProgramsFirstInstructionEndsWithExitCodeZero) {
    apptest::TempDir dir("real-signal-free");
    const std::string clip = dir.file("clip.zvd"), locked = dir.file("locked.zvd"), cut = dir.file("cut.zvd");
    ASSERT_EQ(makeStartClips(clip, locked, cut), "");
    const std::vector<std::string> kinds[] = {
        {apptest::player(), clip, "-autoplay"}, {apptest::player(), locked}, {apptest::player(), cut}};

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 1500);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int start = 0; start < 12; ++start) {
        const int signal = start % 2 == 0 ? SIGTERM : SIGINT;
        const std::vector<std::string>& argv = kinds[(start / 2) % 3];
        const int ms = moment(random);
        SCOPED_TRACE(std::string(signal == SIGTERM ? "SIGTERM" : "SIGINT") + " " + std::to_string(ms) +
                     " ms after the first instruction, " + argv.back());
        const std::string log = dir.file("free" + std::to_string(start) + ".log");
        apptest::Program program(x, argv, dir.path().string(), log);
        bool running = false;
        for (const auto deadline = std::chrono::steady_clock::now() + 30s;
             !running && std::chrono::steady_clock::now() < deadline;) {
            running = takesSigterm(program.pid());
            if (!running)
                std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(running) << "the program never held or handled SIGTERM";
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ::kill(program.pid(), signal);
        const int code = program.waitForEnd(kEndLimit);
        EXPECT_EQ(code, 0) << apptest::textOf(log);
    }
}

// A signal that comes while the program's shared libraries are still being initialised, before its main:
// a preloaded library's constructor sends it (SIGTERM or SIGINT) to the program, which is started as a
// shell starts it, nothing held. The program holds it from its first instruction, takes it in main and
// ends with exit code 0, whether it was to play a clip or to ask for a password.
TEST(RealProgramSignal, ASignalWhileTheLibrariesLoadEndsWithExitCodeZero) {
    apptest::TempDir dir("real-signal-load");
    const std::string args = " --cameras 2 --seconds 3 --fps 5 --size 176x144 --codec mpeg4";
    const std::string clip = dir.file("clip.zvd"), locked = dir.file("locked.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip + "'" + args + " 2>&1"), "");
    ASSERT_EQ(apptest::shell("echo secret | " + apptest::makeSample() + " --out '" + locked +
                             "' --password-file -" + args + " 2>&1"),
              "");
    const std::string preload = std::string(REEL_BINARY_DIR) + "/libsignal_at_load.so";
    ASSERT_TRUE(std::filesystem::exists(preload)) << preload;
    std::vector<std::pair<std::string, std::string>> environment{{"LD_PRELOAD", preload}};
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime would otherwise refuse to come after a preloaded library.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                                 "verify_asan_link_order=0");
#endif
    struct Case {
        const char* signal;
        const char* what;
        std::vector<std::string> argv;
    };
    const Case cases[] = {{"TERM", "playing", {apptest::player(), clip, "-autoplay"}},
                          {"INT", "playing", {apptest::player(), clip, "-autoplay"}},
                          {"TERM", "password dialog", {apptest::player(), locked}},
                          {"INT", "password dialog", {apptest::player(), locked}}};

    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("SIG") + c.signal + " at load, " + c.what);
        const std::string log = dir.file("program" + std::to_string(++run) + ".log");
        auto env = environment;
        env.emplace_back("REEL_SIGNAL_AT_LOAD", c.signal);
        apptest::Program program(x, c.argv, dir.path().string(), log, false, env);
        const int code = program.waitForEnd(kEndLimit);
        const std::string text = apptest::textOf(log);
        EXPECT_NE(text.find("signal_at_load: sent"), std::string::npos) << "the signal was not sent\n"
                                                                        << text;
        EXPECT_EQ(code, 0) << text;
    }
}

// Whether the program's main thread waits in an open() of a FIFO for the other end, as /proc shows it:
// the call openat, the kernel's wait a FIFO's.
bool waitsOpeningAFifo(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream call(proc + "/syscall"), wait(proc + "/wchan");
    std::string number, where;
    return (call >> number) && number == std::to_string(SYS_openat) && (wait >> where) &&
           where == "wait_for_partner";
}

// A FIFO no one writes to, named as the clip or standing as the settings file, where an open() of it
// waits for a writer: the player refuses the clip without waiting, and a SIGTERM that comes while its UI
// thread is blocked opening the settings ends it all the same. Exit code 0 both times.
TEST(RealProgramSignal, SigtermEndsThePlayerBlockedOnAFifo) {
    apptest::TempDir dir("real-signal-fifo");
    const std::string args = " --cameras 1 --seconds 2 --fps 5 --size 176x144 --codec mpeg4";
    const std::string clip = dir.file("clip.zvd"), fifoClip = dir.file("fifo.zvd");
    ASSERT_EQ(apptest::shell(apptest::makeSample() + " --out '" + clip + "'" + args + " 2>&1"), "");
    ASSERT_EQ(::mkfifo(fifoClip.c_str(), 0600), 0);
    const std::filesystem::path settings = dir.path() / "fifo-settings";
    std::filesystem::create_directories(settings / "ReelRunner");
    ASSERT_EQ(::mkfifo((settings / "ReelRunner" / "ReelRunner.ini").c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::vector<std::pair<std::string, std::string>> environment;
        bool blocksInOpen; // the UI thread is seen waiting in openat before the signal
    };
    const Case cases[] = {{"the clip a FIFO", {apptest::player(), fifoClip}, {}, false},
                          {"the settings a FIFO",
                           {apptest::player(), clip, "-autoplay"},
                           {{"XDG_CONFIG_HOME", settings.string()}},
                           true}};
    apptest::XServer x(true);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = dir.file("fifo" + std::to_string(++run) + ".log");
        apptest::Program program(x, c.argv, dir.path().string(), log, false, c.environment);
        const bool ready = apptest::waitFor(
            [&] {
                if (!takesSigterm(program.pid()))
                    return false;
                return !c.blocksInOpen || waitsOpeningAFifo(program.pid());
            },
            30s);
        ASSERT_TRUE(ready) << "the program never reached the state to signal\n" << apptest::textOf(log);
        ::kill(program.pid(), SIGTERM);
        const int code = program.waitForEnd(kEndLimit);
        EXPECT_EQ(code, 0) << apptest::textOf(log);
    }
}

} // namespace
