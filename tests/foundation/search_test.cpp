/*
 * Tests the background worker that runs one agent at a time, with at most one more waiting behind
 * it. The test agents write their callbacks to a shared journal, and the tests compare its order
 * with the expected one. Events carry the control: a test waits for an agent's begin, then posts,
 * stops or regroups, and finally waits for the end report and for the worker to become idle. That
 * last wait matters because the agents are mostly locals of the test body, which must not be
 * destroyed while the worker still uses them.
 */
#include "foundation/Exception.h"
#include "foundation/Search.h"
#include "foundation/SearchAgent.h"
#include "foundation/SyncEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Vorel::Exception;
using Vorel::Search;
using Vorel::SearchAgent;
using Vorel::StorageGroup;
using Vorel::SyncEvent;

namespace {

// Records what happened to every agent, in order.
class Journal {
public:
    void note(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(s);
    }
    std::vector<std::string> entries() const {
        // Returns a copy made under the lock, since the worker may append while the test compares.
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

enum class Mode { Poll, Throw, ThrowStd, ThrowOther, Block };

// An agent that polls its stop flag, throws, or blocks until released.
class TestAgent : public SearchAgent {
public:
    TestAgent(std::string name, Journal& journal, Mode mode = Mode::Poll)
        : name_(std::move(name)), journal_(journal), mode_(mode) {}

    // wait() returns true when its time runs out, which is why the tests assert that it is false.
    SyncEvent began, ended, release;
    std::atomic<StorageGroup*> seenGroup{nullptr};
    // Not atomic: the worker writes it before setting ended, and the test reads it after waiting
    // for ended.
    std::string lastError;
    std::function<void()> onEndHook;

protected:
    void onBegin() override {
        // The group has to be recorded during the job, because the agent's own pointer is null
        // again once the job is over.
        seenGroup = storageGroup();
        journal_.note(name_ + ":begin");
        began.set();
    }
    void searchFunc() override {
        switch (mode_) {
        case Mode::Throw:
            throw Exception("TestAgent::searchFunc()", 7);
        case Mode::ThrowStd:
            throw std::runtime_error("disk went away");
        case Mode::ThrowOther:
            // Not derived from std::exception, so it reaches the worker's handler for unknown
            // types.
            throw 42;
        case Mode::Block:
            // Does not look at the stop flag, so the job outlasts a stop request until the test
            // sets release.
            release.wait();
            break;
        case Mode::Poll:
            while (!isStopRequested())
                std::this_thread::sleep_for(1ms);
            break;
        }
    }
    void onEnd() override {
        journal_.note(name_ + ":end");
        // The hook runs before ended is set, so a job it posts is already known to the search when
        // a test waiting on ended goes on.
        if (onEndHook)
            onEndHook();
        ended.set();
    }
    void onException(Exception& e) override {
        lastError = std::string(e.name()) + "|" + e.message();
        journal_.note(name_ + ":exception");
        ended.set();
    }

private:
    std::string name_;
    Journal& journal_;
    Mode mode_;
};

StorageGroup* fakeGroup(int n) {
    return reinterpret_cast<StorageGroup*>(static_cast<std::uintptr_t>(0x1000 * n));
}

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(search.startOn(fakeGroup(1))); }
    void TearDown() override { EXPECT_TRUE(search.shutdown(5000)); }

    // Waits for the agent's end or exception report and then for the worker to let go of it, after
    // which the agent may be freed.
    bool reported(TestAgent& agent) {
        // True from wait means that five seconds passed without a report.
        if (agent.ended.wait(5000))
            return false;
        // ended is set from inside the agent's callback, so the worker is still using the agent at
        // that moment. Freeing it before the worker is idle would pull it away from under the
        // call.
        while (search.isBusy())
            std::this_thread::sleep_for(1ms);
        return true;
    }

    Journal journal;
    Search search;
};

} // namespace

TEST_F(SearchTest, PausedWorkerStartsAnAgentAtOnceWithTheGroup) {
    TestAgent a("a", journal);
    search.startAgent(&a);
    ASSERT_FALSE(a.began.wait(5000));
    EXPECT_EQ(a.seenGroup.load(), fakeGroup(1));
    EXPECT_TRUE(a.isRunning());
    search.stopAgent();
    ASSERT_TRUE(reported(a));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"a:begin", "a:end"}));
    // The job's state is wiped after the end report: running flag, stop flag and group, so the
    // agent could be posted again.
    EXPECT_FALSE(a.isRunning());
    EXPECT_FALSE(a.isStopRequested());
    EXPECT_EQ(a.storageGroup(), nullptr);
}

TEST_F(SearchTest, NewAgentStopsTheRunningOneAndOnlyTheLastPendingRuns) {
    TestAgent a("a", journal), b("b", journal), c("c", journal);
    search.startAgent(&a);
    ASSERT_FALSE(a.began.wait(5000));
    // Post b and c while a runs: a is stopped, b is replaced before it starts.
    search.startAgent(&b);
    // There is one waiting place and the newest post takes it, so b gets neither a begin nor an
    // end report.
    search.startAgent(&c);
    ASSERT_FALSE(c.began.wait(5000));
    search.stopAgent();
    ASSERT_TRUE(reported(c));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"a:begin", "a:end", "c:begin", "c:end"}));
}

TEST_F(SearchTest, StopAgentWhenIdleOnlyDropsThePending) {
    // A stop with nothing running must not be remembered, or it would hit the agent posted next.
    search.stopAgent();
    TestAgent a("a", journal, Mode::Block), b("b", journal);
    search.startAgent(&a);
    ASSERT_FALSE(a.began.wait(5000));
    search.startAgent(&b); // pending behind the blocked a
    search.stopAgent();    // drops b
    a.release.set();
    ASSERT_TRUE(reported(a));
    // Gives the worker time to start b if the stop had failed to drop it; without the pause the
    // journal would look right either way.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"a:begin", "a:end"}));
}

TEST_F(SearchTest, ExceptionsOfEveryKindReachOnExceptionAndTheWorkerGoesOn) {
    struct Case {
        Mode mode;
        const char* report;
    };
    // What arrives in onException is the thrown object's own name, or for foreign types a
    // substitute: std::exception with the what() text as message, or an unknown exception.
    const Case cases[] = {
        {Mode::Throw, "TestAgent::searchFunc()|"},
        {Mode::ThrowStd, "std::exception|disk went away"},
        {Mode::ThrowOther, "unknown exception|"},
    };
    for (const auto& c : cases) {
        // A fresh journal for each case, declared before the agents because they hold a reference
        // to it.
        Journal local;
        // The agent is freed right after its report: the worker must hold no pointer to it afterwards
        // (ASan reports a stale stop request on the next post).
        auto failing = std::make_unique<TestAgent>("x", local, c.mode);
        search.startAgent(failing.get());
        ASSERT_TRUE(reported(*failing));
        EXPECT_EQ(failing->lastError, c.report);
        EXPECT_FALSE(failing->isRunning());
        EXPECT_EQ(local.entries(), (std::vector<std::string>{"x:begin", "x:exception"}));
        failing.reset();

        TestAgent next("next", local);
        // Posting asks the current job to stop, so this is where a leftover pointer to the freed
        // agent would be used.
        search.startAgent(&next);
        ASSERT_FALSE(next.began.wait(5000));
        search.startAgent(nullptr); // a null post just stops the running job
        ASSERT_TRUE(reported(next));
    }
}

TEST_F(SearchTest, CallbacksRunWithoutTheAgentLock) {
    // onBegin blocks; posting from another thread must not wait for it.
    class SlowBegin : public TestAgent {
    public:
        using TestAgent::TestAgent;
        SyncEvent inBegin, letBeginGo;

    protected:
        void onBegin() override {
            // Signals before blocking, so the test knows that the worker is inside the callback
            // when it posts.
            inBegin.set();
            letBeginGo.wait();
            TestAgent::onBegin();
        }
    };
    SlowBegin slow("slow", journal);
    TestAgent after("after", journal);
    search.startAgent(&slow);
    ASSERT_FALSE(slow.inBegin.wait(5000));
    // Posted from another thread so that a lock held across onBegin shows up as a timeout here and
    // does not hang the test. The check below is an EXPECT, so letBeginGo is still set after a
    // failure and the future's destructor can finish waiting.
    auto post = std::async(std::launch::async, [&] { search.startAgent(&after); });
    EXPECT_EQ(post.wait_for(5s), std::future_status::ready);
    slow.letBeginGo.set();
    // The stop asked for during onBegin is not lost: slow returns at once and after runs.
    ASSERT_FALSE(after.began.wait(5000));
    search.stopAgent();
    ASSERT_TRUE(reported(after));

    // An end callback may post the next job, as a two-stage export does.
    TestAgent first("first", journal), second("second", journal);
    // Calls startAgent on the worker's own thread from within onEnd, which would deadlock if the
    // worker held its lock during the callback.
    first.onEndHook = [&] { search.startAgent(&second); };
    search.startAgent(&first);
    ASSERT_FALSE(first.began.wait(5000));
    search.stopAgent();
    ASSERT_FALSE(second.began.wait(5000));
    search.stopAgent();
    ASSERT_TRUE(reported(second));
}

TEST_F(SearchTest, SetStorageGroupWaitsBoundedForAStubbornJob) {
    TestAgent stubborn("stubborn", journal, Mode::Block);
    search.startAgent(&stubborn);
    ASSERT_FALSE(stubborn.began.wait(5000));
    // Giving up does not undo the stop request: the agent is still running with its old group, but
    // its stop flag stays set, as the next lines check.
    EXPECT_FALSE(search.setStorageGroup(fakeGroup(2), 40)); // gives up, worker and agent untouched
    EXPECT_TRUE(stubborn.isRunning());
    EXPECT_TRUE(stubborn.isStopRequested());
    EXPECT_EQ(stubborn.storageGroup(), fakeGroup(1));
    stubborn.release.set();
    ASSERT_TRUE(reported(stubborn));
    EXPECT_TRUE(search.setStorageGroup(fakeGroup(3)));

    TestAgent next("next", journal);
    search.startAgent(&next);
    ASSERT_FALSE(next.began.wait(5000));
    EXPECT_EQ(next.seenGroup.load(), fakeGroup(3));
    EXPECT_TRUE(search.setStorageGroup(fakeGroup(4))); // stops next and waits for it
    // Checked without any wait, because a successful setStorageGroup returns after the running job
    // has ended.
    EXPECT_FALSE(next.isRunning());
}

TEST(Search, ShutdownGivesUpOnAJobThatDoesNotStopAndCanBeRetried) {
    Journal journal;
    // Built without the fixture, since the test needs a shutdown that fails first and is then
    // repeated.
    Search search;
    ASSERT_TRUE(search.startOn(nullptr));
    TestAgent stubborn("stubborn", journal, Mode::Block);
    search.startAgent(&stubborn);
    ASSERT_FALSE(stubborn.began.wait(5000));
    EXPECT_FALSE(search.shutdown(50));
    EXPECT_TRUE(search.isAlive());
    stubborn.release.set();
    // The first attempt left the worker alive, so a second call can finish the work, and the
    // journal shows that the end report was still delivered.
    EXPECT_TRUE(search.shutdown(5000));
    EXPECT_FALSE(search.isAlive());
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"stubborn:begin", "stubborn:end"}));
}

TEST(SearchAgent, RunExecutesTheWholeJobOnTheCaller) {
    Journal journal;
    TestAgent failing("sync", journal, Mode::Throw);
    // run() needs no Search or worker: the callbacks have all returned when it does, so nothing
    // here waits for an event.
    failing.run(fakeGroup(5));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"sync:begin", "sync:exception"}));
    EXPECT_EQ(failing.seenGroup.load(), fakeGroup(5));
    EXPECT_EQ(failing.storageGroup(), nullptr);
    EXPECT_FALSE(failing.isRunning());

    // requestStop only counts while running.
    TestAgent idle("idle", journal, Mode::Block);
    idle.requestStop();
    EXPECT_FALSE(idle.isStopRequested());
    // Set before the run, because the job blocks the calling thread and nobody else could release
    // it.
    idle.release.set();
    idle.run(fakeGroup(6));
    EXPECT_FALSE(idle.isStopRequested());
    EXPECT_EQ(journal.entries().back(), "idle:end");
}
