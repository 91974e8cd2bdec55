// The job control of the exports: one end per run (the work's own end or the owner's stop, never both),
// a pause that holds the work until it is lifted, canceled or stopped, and nothing held or canceled once
// the run is over.

#include "foundation/JobControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Vorel::JobControl;
using Phase = JobControl::Phase;

TEST(JobControl, OneEndPerRunWhicheverComesFirst) {
    {
        JobControl c;
        EXPECT_FALSE(c.stop()) << "nothing ran";
        EXPECT_FALSE(c.claimEnd()) << "nothing ran";
    }
    {
        JobControl c;
        c.begin();
        EXPECT_TRUE(c.claimEnd());
        EXPECT_EQ(c.phase(), Phase::Ended);
        EXPECT_FALSE(c.stop()) << "the work's end came first: its report stands";
        EXPECT_FALSE(c.claimEnd());
    }
    {
        JobControl c;
        c.begin();
        EXPECT_TRUE(c.stop());
        EXPECT_EQ(c.phase(), Phase::Stopped);
        EXPECT_FALSE(c.claimEnd()) << "a stopped run reports nothing";
        EXPECT_FALSE(c.stop());
        EXPECT_TRUE(c.stopAsked());
    }
    {
        JobControl c;
        c.begin();
        c.stop();
        c.reset();
        c.begin();
        EXPECT_TRUE(c.running());
        EXPECT_TRUE(c.claimEnd()) << "a new run has its own end";
    }
}

// The two ends raced from two threads, many times: exactly one wins each run.
TEST(JobControl, RacedEndsHaveExactlyOneWinner) {
    JobControl c;
    for (int run = 0; run < 2000; ++run) {
        c.begin();
        std::atomic<bool> go{false};
        bool claimed = false;
        std::thread work([&] {
            while (!go.load()) {
            }
            claimed = c.claimEnd();
        });
        go = true;
        const bool stopped = c.stop();
        work.join();
        ASSERT_NE(claimed, stopped) << "run " << run;
        c.reset();
    }
}

TEST(JobControl, APauseHoldsUntilLiftedCanceledOrStopped) {
    enum class Then { Resume, Cancel, Stop };
    struct Case {
        Then then;
        bool goesOn; // what the held wait answers
    };
    for (const Case& k : {Case{Then::Resume, true}, Case{Then::Cancel, false}, Case{Then::Stop, false}}) {
        SCOPED_TRACE(int(k.then));
        JobControl c;
        c.begin();
        ASSERT_TRUE(c.pause());
        EXPECT_TRUE(c.paused());
        std::atomic<int> answer{-1};
        std::thread work([&] { answer = c.waitWhilePaused() ? 1 : 0; });
        EXPECT_EQ(answer.load(), -1);
        switch (k.then) {
        case Then::Resume:
            c.resume();
            break;
        case Then::Cancel:
            c.cancel();
            EXPECT_TRUE(c.canceled());
            break;
        case Then::Stop:
            c.stop();
            break;
        }
        work.join();
        EXPECT_EQ(answer.load(), k.goesOn ? 1 : 0);
        EXPECT_FALSE(c.paused());
    }
}

TEST(JobControl, NothingIsHeldOnceTheEndIsUnderWayNorCanceledOutsideARun) {
    JobControl c;
    c.cancel();
    EXPECT_FALSE(c.canceled()) << "idle";
    EXPECT_TRUE(c.pause()) << "a job not begun yet may be held";
    c.resume();
    c.begin();
    ASSERT_TRUE(c.claimEnd());
    EXPECT_FALSE(c.pause()) << "the end is under way";
    EXPECT_FALSE(c.waitWhilePaused()) << "an ended run goes no further";
    c.begin();
    c.stop();
    EXPECT_FALSE(c.pause()) << "stopped";
    c.begin();
    ASSERT_TRUE(c.pause());
    c.cancel();
    c.begin();
    EXPECT_FALSE(c.paused()) << "a new run starts free";
    EXPECT_FALSE(c.canceled());
    EXPECT_TRUE(c.waitWhilePaused());
}

// The end that waits for a pause to be lifted: a pause asked for before it holds it, one asked for after
// it is refused; a cancel or a stop meanwhile takes its place.
TEST(JobControl, AnEndUnlessPausedWaitsForThePauseAndRefusesOneAfterIt) {
    enum class Then { Resume, Cancel, Stop };
    for (const Then then : {Then::Resume, Then::Cancel, Then::Stop}) {
        SCOPED_TRACE(int(then));
        JobControl c;
        c.begin();
        ASSERT_TRUE(c.pause());
        std::atomic<int> claimed{-1};
        std::thread work([&] { claimed = c.claimEndUnlessPaused() ? 1 : 0; });
        EXPECT_EQ(claimed.load(), -1);
        if (then == Then::Resume)
            c.resume();
        else if (then == Then::Cancel)
            c.cancel();
        else
            c.stop();
        work.join();
        EXPECT_EQ(claimed.load(), then == Then::Resume ? 1 : 0);
        EXPECT_EQ(c.pause(), then == Then::Cancel) << "a pause after the end's claim is refused";
    }
}

} // namespace
