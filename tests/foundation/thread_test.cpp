#include "foundation/Looper.h"
#include "foundation/MessagePump.h"
#include "foundation/SyncEvent.h"
#include "foundation/Thread.h"
#include "foundation/ThreadRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Vorel::Looper;
using Vorel::MessagePump;
using Vorel::SyncEvent;
using Vorel::Thread;
using Vorel::ThreadRegistry;

namespace {

// Removes the calling thread's pump hook when the test ends.
struct PumpGuard {
    explicit PumpGuard(MessagePump::Hook hook) { MessagePump::install(std::move(hook)); }
    ~PumpGuard() { MessagePump::install({}); }
};

// A thread whose body waits until released.
class GateThread : public Thread {
public:
    explicit GateThread(const char* name = "gate") : Thread(name, 7, 8) {}
    ~GateThread() override {
        release.set();
        join();
    }
    SyncEvent release;
    std::atomic<int> runs{0};

protected:
    void run() override {
        ++runs;
        release.wait();
    }
};

} // namespace

TEST(SyncEvent, SetIsConsumedByOneWait) {
    SyncEvent e;
    e.set();
    EXPECT_TRUE(e.isSet());
    EXPECT_FALSE(e.wait(1000)); // returns at once, not timed out
    EXPECT_FALSE(e.isSet());
    EXPECT_TRUE(e.wait(20)); // nothing set now: times out
    e.set();
    e.reset();
    EXPECT_TRUE(e.wait(1));
}

TEST(SyncEvent, SetFromAnotherThreadWakesAnUnboundedWait) {
    SyncEvent e;
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        e.set();
    });
    EXPECT_FALSE(e.wait(0));
    setter.join();
    EXPECT_FALSE(e.isSet());
}

TEST(SyncEvent, PumpingDoesNotRestartTheTimeout) {
    // A hook that always finds work: with a per-wait timeout restarted by every dispatched event, this
    // wait would never end.
    std::atomic<int> pumped{0};
    PumpGuard guard([&] {
        ++pumped;
        std::this_thread::sleep_for(1ms);
    });
    SyncEvent e;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(e.wait(60));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_GE(pumped.load(), 2);
}

TEST(SyncEvent, SetRacingTheTimeoutIsNotLost) {
    // The hook runs past the deadline and sets the event on its way out: the wait must see the set.
    SyncEvent e;
    PumpGuard guard([&] {
        std::this_thread::sleep_for(40ms);
        e.set();
    });
    EXPECT_FALSE(e.wait(10));
    EXPECT_FALSE(e.isSet());
}

TEST(Thread, NameIsCutTo31Characters) {
    const std::string longName(40, 'x');
    GateThread t(longName.c_str());
    EXPECT_EQ(std::string(t.name()), std::string(31, 'x'));
    EXPECT_EQ(t.option1(), 7);
    EXPECT_EQ(t.option2(), 8);
}

TEST(Thread, NeverStartedOrEndedReturnsAtOnce) {
    GateThread t;
    EXPECT_FALSE(t.isAlive());
    t.quit();
    EXPECT_TRUE(t.join(0));
    EXPECT_EQ(t.threadId(), 0);

    ASSERT_TRUE(t.start());
    t.release.set();
    EXPECT_TRUE(t.join(5000));
    EXPECT_FALSE(t.isAlive());
    t.quit(); // after the end: nothing
    EXPECT_TRUE(t.join(0));
    EXPECT_TRUE(t.join(0)); // the finished latch holds for every later join
}

TEST(Thread, StartRefusedWhileAliveAndRestartAfterEnd) {
    GateThread t("restart");
    ASSERT_TRUE(t.start());
    EXPECT_TRUE(t.isAlive());
    EXPECT_FALSE(t.start());
    // quit must not reset the finished latch of a body that is ending.
    t.release.set();
    t.quit();
    EXPECT_TRUE(t.join(5000));
    EXPECT_EQ(t.runs.load(), 1);

    ASSERT_TRUE(t.start());
    t.release.set();
    EXPECT_TRUE(t.join(5000));
    EXPECT_EQ(t.runs.load(), 2);
}

TEST(Thread, BoundedJoinGivesUpAndRegistryListsLiveThreads) {
    GateThread t("registry-probe");
    ASSERT_TRUE(t.start());
    // Wait until the body is registered: its id is set just before, so the listing is what to wait for.
    auto listed = [] {
        const auto names = ThreadRegistry::names();
        return std::find(names.begin(), names.end(), "registry-probe") != names.end();
    };
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!listed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(listed());
    ASSERT_NE(t.threadId(), 0);
    const std::size_t live = ThreadRegistry::count();
    EXPECT_GE(live, 1u);

    EXPECT_FALSE(t.join(30)); // still running: gives up, thread untouched
    EXPECT_TRUE(t.isAlive());
    t.release.set();
    EXPECT_TRUE(t.join(5000));
    EXPECT_FALSE(listed());
    EXPECT_EQ(ThreadRegistry::count(), live - 1);
}

TEST(Thread, JoinKeepsTheCallersEventsFlowing) {
    // The worker ends only after the joining thread has processed a "message" in its pump hook.
    std::atomic<bool> posted{false}, handled{false};
    class Worker : public Thread {
    public:
        Worker(std::atomic<bool>& posted, std::atomic<bool>& handled)
            : Thread("needs-ui"), posted_(posted), handled_(handled) {}
        ~Worker() override { join(); }

    protected:
        void run() override {
            posted_ = true;
            while (!handled_)
                std::this_thread::sleep_for(1ms);
        }

    private:
        std::atomic<bool>& posted_;
        std::atomic<bool>& handled_;
    } worker(posted, handled);

    PumpGuard guard([&] {
        if (posted)
            handled = true;
    });
    ASSERT_TRUE(worker.start());
    EXPECT_TRUE(worker.join(10000));
    EXPECT_TRUE(handled.load());
}

namespace {

class CountingLooper : public Looper {
public:
    CountingLooper() : Looper("looper") {}
    ~CountingLooper() override {
        quit();
        join();
    }
    std::atomic<int> loops{0};
    std::atomic<bool> pauseEachPass{false};

protected:
    void onLoop() override {
        ++loops;
        if (pauseEachPass)
            pause();
        else
            std::this_thread::sleep_for(1ms);
    }
};

template <class Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 5000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

} // namespace

TEST(Looper, PauseResumeAndStickyQuit) {
    CountingLooper looper;
    EXPECT_EQ(looper.state(), Looper::Idle);
    looper.pauseEachPass = true;
    ASSERT_TRUE(looper.start());
    ASSERT_TRUE(eventually([&] { return looper.state() == Looper::Paused; }));
    const int before = looper.loops.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(looper.loops.load(), before); // sleeps while paused

    looper.resume();
    ASSERT_TRUE(eventually([&] { return looper.loops.load() > before; }));

    // quit while paused ends the loop; a pause or resume after quit cannot undo it.
    ASSERT_TRUE(eventually([&] { return looper.state() == Looper::Paused; }));
    looper.quit();
    looper.pause();
    looper.resume();
    EXPECT_TRUE(looper.join(5000));
    EXPECT_EQ(looper.state(), Looper::Idle);
}

TEST(Looper, QuitWhileRunningIsNotOverwrittenByPause) {
    CountingLooper looper;
    ASSERT_TRUE(looper.start());
    ASSERT_TRUE(eventually([&] { return looper.loops.load() > 2; }));
    looper.quit();
    looper.pause(); // racing the loop's own pause must not bring the loop back to sleep
    EXPECT_TRUE(looper.join(5000));
    EXPECT_FALSE(looper.isAlive());
}
