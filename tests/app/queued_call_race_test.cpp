// The race checker's view of a call queued through postTo, under the suppressions the suite runs with: the
// hand-over itself (state written before the post, read by the call) is no race, and a race of the call's
// own with a plain thread is reported. Each case runs in a child process (this program again), whose
// report is read from its standard error. Only the ThreadSanitizer build checks races.
#include "app/QueuedCall.h"
#include "foundation/HandOver.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr const char* kCaseVariable = "REEL_QUEUED_CALL_CASE";

int shared = 0; // what the child's threads touch
std::atomic<bool> plainWrote{false}, callWrote{false};
std::atomic<int*> published{nullptr};

[[gnu::noinline]] void writtenByThePlainThread(int* where) {
    *where = 1;
}

[[gnu::noinline]] void writtenInTheQueuedCall(int* where, int value) {
    *where = value;
}

void waitFor(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_relaxed))
        std::this_thread::yield();
}

// The child's run of one case, named "<receiver>-<what>": the queued call runs on the main thread ("main")
// or on a QThread's loop ("qthread"). What: "plainfirst", a plain thread writes, then the queued call
// writes; "callfirst", the other way round; "captured", the call writes its own captured value, which the
// plain thread then writes; "carried", the same for a call queued straight through Qt, whose captured value
// lives in the carrier Qt allocates; "handover", the poster writes, then the call reads and writes (no
// race). The flags that order the writes in time are relaxed, which orders nothing for the race checker.
int runCase(const std::string& name) {
    int argc = 1;
    char program[] = "queued_call_race";
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    QThread loop;
    QObject receiver;
    const bool onThread = name.rfind("qthread", 0) == 0;
    if (onThread) {
        receiver.moveToThread(&loop);
        loop.start();
    }
    const std::string what = name.substr(name.find('-') + 1);
    std::atomic<bool> ran{false};
    auto ended = [&] {
        ran.store(true, std::memory_order_release);
        Vorel::postTo(QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    };
    std::unique_ptr<std::thread> plain;
    std::thread poster([&] {
        if (what == "plainfirst") {
            plain = std::make_unique<std::thread>([] {
                writtenByThePlainThread(&shared);
                plainWrote.store(true, std::memory_order_relaxed);
            });
            Vorel::postTo(&receiver, [&] {
                waitFor(plainWrote);
                writtenInTheQueuedCall(&shared, 2);
                ended();
            });
        } else if (what == "callfirst") {
            plain = std::make_unique<std::thread>([] {
                waitFor(callWrote);
                writtenByThePlainThread(&shared);
            });
            Vorel::postTo(&receiver, [&] {
                writtenInTheQueuedCall(&shared, 2);
                callWrote.store(true, std::memory_order_relaxed);
                ended();
            });
        } else if (what == "captured") {
            Vorel::postTo(&receiver, [&, own = 0]() mutable {
                writtenInTheQueuedCall(&own, 2);
                published.store(&own, std::memory_order_relaxed);
                waitFor(plainWrote);
                shared = own;
                ended();
            });
            // Started after the post, so that the call's making comes before the plain thread's write.
            plain = std::make_unique<std::thread>([] {
                while (published.load(std::memory_order_relaxed) == nullptr)
                    std::this_thread::yield();
                writtenByThePlainThread(published.load(std::memory_order_relaxed));
                plainWrote.store(true, std::memory_order_relaxed);
            });
        } else if (what == "carried") {
            // Straight through Qt: the call's captured value lives in the carrier Qt allocates.
            QMetaObject::invokeMethod(
                &receiver,
                [&, own = 0]() mutable {
                    writtenInTheQueuedCall(&own, 2);
                    published.store(&own, std::memory_order_relaxed);
                    waitFor(plainWrote);
                    shared = own;
                    ended();
                },
                Qt::QueuedConnection);
            plain = std::make_unique<std::thread>([] {
                while (published.load(std::memory_order_relaxed) == nullptr)
                    std::this_thread::yield();
                writtenByThePlainThread(published.load(std::memory_order_relaxed));
                plainWrote.store(true, std::memory_order_relaxed);
            });
        } else {
            shared = 41;
            Vorel::postTo(&receiver, [&] {
                writtenInTheQueuedCall(&shared, shared + 1);
                ended();
            });
        }
    });
    QCoreApplication::exec();
    poster.join();
    if (plain)
        plain->join();
    if (onThread) {
        loop.quit();
        loop.wait();
    }
    std::printf("case %s ended with %d\n", name.c_str(), ran.load(std::memory_order_acquire) ? shared : -1);
    return 0;
}

struct Child {
    std::string output;
    int status = -1;
};

[[maybe_unused]] Child runChild(const std::string& name) {
    const std::string options =
        std::string("suppressions=") + REEL_SOURCE_DIR + "/tests/tsan.supp:history_size=7:exitcode=66";
    const std::string command = std::string(kCaseVariable) + "=" + name + " TSAN_OPTIONS='" + options +
                                "' '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --gtest_filter='QueuedCallRaceChild.*' "
                                "--gtest_also_run_disabled_tests 2>&1";
    Child child;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return child;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        child.output.append(buffer, n);
    child.status = ::pclose(pipe);
    return child;
}

} // namespace

// Runs only as the child of the test below.
TEST(QueuedCallRaceChild, DISABLED_Case) {
    const char* name = std::getenv(kCaseVariable);
    if (name == nullptr)
        GTEST_SKIP() << "the child of QueuedCallRace";
    EXPECT_EQ(runCase(name), 0);
}

TEST(QueuedCallRace, ARaceInsideAQueuedCallIsReportedAndTheHandOverIsNot) {
#if !defined(REEL_RACE_CHECKED)
    GTEST_SKIP() << "races are checked in the ThreadSanitizer build only";
#else
    // What the report must name: both writes, or (a call queued straight through Qt, whose carrier the
    // checker sees handed over unmarked) the call's write; nothing where the hand-over alone is done.
    enum Named { none, call, both };
    struct Case {
        const char* name;
        Named named;
    } cases[] = {
        {"main-plainfirst", both},   {"main-callfirst", both},   {"main-captured", both},
        {"main-carried", call},      {"main-handover", none},    {"qthread-plainfirst", both},
        {"qthread-callfirst", both}, {"qthread-captured", both}, {"qthread-carried", call},
        {"qthread-handover", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Child child = runChild(c.name);
        ASSERT_NE(child.output.find(std::string("case ") + c.name + " ended with"), std::string::npos)
            << child.output;
        const bool reported = child.output.find("ThreadSanitizer: data race") != std::string::npos;
        EXPECT_EQ(reported, c.named != none) << child.output;
        if (c.named != none)
            EXPECT_NE(child.output.find("writtenInTheQueuedCall"), std::string::npos) << child.output;
        if (c.named == both)
            EXPECT_NE(child.output.find("writtenByThePlainThread"), std::string::npos) << child.output;
        if (c.named == none)
            EXPECT_EQ(child.status, 0) << child.output;
    }
#endif
}
