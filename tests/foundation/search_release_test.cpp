// Stopping, holding and releasing one given agent on the "Search" worker, leaving other jobs alone.
#include "foundation/Search.h"
#include "foundation/SearchAgent.h"
#include "foundation/SyncEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Vorel::Search;
using Vorel::SearchAgent;
using Vorel::SyncEvent;

namespace {

// Polls its stop flag; with `stubborn` it ignores it until `release` is set. Its end report lingers a
// little, so a release that returned too early would see the worker still inside it.
class PollAgent : public SearchAgent {
public:
    explicit PollAgent(bool stubborn = false) : stubborn_(stubborn) {}
    SyncEvent began, release;
    std::atomic<int> runs{0};
    std::atomic<bool> endDone{false};

protected:
    void onBegin() override {
        endDone = false;
        ++runs;
        began.set();
    }
    void searchFunc() override {
        while (stubborn_ ? !release.isSet() : !isStopRequested())
            std::this_thread::sleep_for(1ms);
    }
    void onEnd() override {
        std::this_thread::sleep_for(20ms);
        endDone = true;
    }

private:
    bool stubborn_;
};

class SearchRelease : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(search.startOn(nullptr)); }
    void TearDown() override { EXPECT_TRUE(search.shutdown(5000)); }
    Search search;
};

TEST_F(SearchRelease, StoppingAnotherAgentLeavesTheRunningAndPendingJobsAlone) {
    PollAgent running, pending, other;
    search.startAgent(&running);
    ASSERT_FALSE(running.began.wait(5000));
    search.stopAgent(&other);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(running.isStopRequested());
    EXPECT_TRUE(search.holdsAgent(&running));
    EXPECT_FALSE(search.holdsAgent(&other));

    search.startAgent(&pending); // stops `running`, `pending` runs next
    ASSERT_FALSE(pending.began.wait(5000));
    EXPECT_TRUE(search.releaseAgent(&running, 5000)); // not held any more: returns at once
    EXPECT_FALSE(pending.isStopRequested());
    EXPECT_TRUE(search.releaseAgent(&pending, 5000));
    EXPECT_TRUE(pending.endDone);
    EXPECT_FALSE(search.holdsAgent(&pending));
}

TEST_F(SearchRelease, ReleasingAPendingAgentDropsItWithoutStoppingTheRunningOne) {
    PollAgent stubborn(true), queued;
    search.startAgent(&stubborn);
    ASSERT_FALSE(stubborn.began.wait(5000));
    search.startAgent(&queued);
    EXPECT_TRUE(search.holdsAgent(&queued));
    EXPECT_TRUE(search.releaseAgent(&queued, 1000));
    EXPECT_FALSE(search.holdsAgent(&queued));
    stubborn.release.set();
    EXPECT_TRUE(search.releaseAgent(&stubborn, 5000));
    EXPECT_EQ(queued.runs, 0);
}

TEST_F(SearchRelease, ReleaseWaitsThroughTheEndReportAndGivesUpAtItsLimit) {
    PollAgent stubborn(true);
    search.startAgent(&stubborn);
    ASSERT_FALSE(stubborn.began.wait(5000));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(search.releaseAgent(&stubborn, 100));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
    EXPECT_TRUE(search.holdsAgent(&stubborn));
    stubborn.release.set();
    EXPECT_TRUE(search.releaseAgent(&stubborn, 5000));
    EXPECT_TRUE(stubborn.endDone); // the worker had left the end report before release returned
}

} // namespace
