// The loaders and the scope finder on the real "Search" worker: a new job or a stop from the owner's
// thread ends them early (the clip loader's hours included) with an incomplete report, made on the worker's
// thread; a job left alone reports complete there.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Search.h"
#include "playback/ClipLoader.h"
#include "playback/LoaderSink.h"
#include "playback/ScopeFinder.h"
#include "playback/SpotLoader.h"
#include "storage/records/BankType.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::testkit;
using namespace std::chrono_literals;

namespace {

// Each test puts its recording, Seen record and job on the stack, starts the job through Search
// and then talks to it through gates. In the stop tests the job opens "entered" from inside its
// own callback and polls for the stop, so the stop is requested while the job is known to be in
// the middle of its work. The final report fills in Seen and opens "ended" last, and the test
// reads the plain fields after that. This bound applies to gate waits and holds alike, so a missed
// signal fails an expectation instead of hanging the run.
constexpr auto patience = 10s;

// A flag one thread raises and another waits for.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // Returns false on timeout. The predicate checks the flag under the lock, so an open() that
    // came before the wait still counts. The flag is never lowered, which makes a gate good for
    // one use.
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, patience, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Holds the job until its stop request arrives (bounded).
void holdUntilStopped(const SearchAgent& agent) {
    // The steady clock keeps the bound unaffected by changes to the system time. The function
    // returns the same way after a stop and after the deadline, so the caller's report has to show
    // which one happened.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!agent.isStopRequested() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

// What a sink or report saw; written on the worker, read after the end gate.
struct Seen {
    // The plain fields below have no lock of their own. The gate's mutex orders them: a write made
    // before ended.open() is visible after ended.wait() returns true.
    Gate entered, ended;
    std::thread::id thread;
    std::vector<bool> loads;
    int spans = 0;
    // Starts at -1 so that a report of zero scopes can be told from no report at all.
    int scopes = -1;
    bool stopped = false;
};

class HeldScopeFinder : public ScopeFinder<Frame, FrameTracker>, public ScopeReport {
public:
    explicit HeldScopeFinder(Seen& seen) : seen_(seen) { setReport(this); }

protected:
    void attachTracker() override { tracker.attach(storageGroup(), false); }
    void onProbe(const Spot&, bool forward) override {
        // Holds in the first forward probe only; later probes pass straight through.
        if (forward && !held_) {
            held_ = true;
            seen_.entered.open();
            holdUntilStopped(*this);
        }
    }
    void scopesFound(const TimeRange*, int count, bool stopped) override {
        seen_.thread = std::this_thread::get_id();
        seen_.scopes = count;
        seen_.stopped = stopped;
        seen_.ended.open();
    }
    // Opens the gate so the test need not sit out the timeout; scopes stays -1, so the expected 0
    // still fails.
    void scopeSearchFailed(const Exception&) override { seen_.ended.open(); }

private:
    Seen& seen_;
    bool held_ = false;
};

class Marker : public SearchAgent {
public:
    Gate ran;

protected:
    void searchFunc() override { ran.open(); }
};

// A sink that holds the job in its first span until the stop arrives.
class HoldingSink : public LoaderSink {
public:
    HoldingSink(Seen& seen, const SearchAgent& job, bool hold) : seen_(seen), job_(job), hold_(hold) {}
    void spanFound(const ClipRecord&) override {
        // The count goes up whether or not the sink holds, and the old value picks out the first
        // span.
        if (seen_.spans++ == 0 && hold_) {
            seen_.entered.open();
            holdUntilStopped(job_);
        }
    }
    void loaded(bool complete) override {
        seen_.thread = std::this_thread::get_id();
        seen_.loads.push_back(complete);
        seen_.ended.open();
    }

private:
    Seen& seen_;
    const SearchAgent& job_;
    bool hold_;
};

} // namespace

TEST(LoadersOnTheWorker, ANewJobStopsTheScopeFinderWhichReportsNoScopes) {
    PlaybackImage img;
    std::vector<Shot> frames;
    for (uint32_t g = 1; g <= 6; ++g)
        frames.push_back({0, 30, 0, 0, g});
    img.addFrames(0, BankType::TIME_LAPSE, frames);
    Seen seen;
    HeldScopeFinder finder(seen);
    finder.requestedFrom = finder.searchFrom = testkit::spotAt(20).time;
    finder.requestedTo = finder.searchTo = testkit::spotAt(40).time;
    Marker next;
    // Declared after the finder and the marker, so it is destroyed before the jobs it was given.
    Search search;
    ASSERT_TRUE(search.startOn(&img.group()));
    search.startAgent(&finder);
    ASSERT_TRUE(seen.entered.wait());
    // Starting the second job is what releases the held finder. Waiting for "entered" first rules
    // out a stop that arrives before the finder has begun probing.
    search.startAgent(&next);
    ASSERT_TRUE(seen.ended.wait());
    EXPECT_TRUE(next.ran.wait());
    EXPECT_TRUE(search.shutdown());
    EXPECT_EQ(seen.scopes, 0);
    EXPECT_TRUE(seen.stopped);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
}

TEST(LoadersOnTheWorker, StoppingTheClipLoaderEndsItsHoursWalk) {
    PlaybackImage img;
    // The second frame is at 10799 s, one second short of three hours after the first, to go with
    // the three recorded hours added below.
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}, {0, 3 * 3600 - 1}});
    img.addRecordedHours(0, {{PackedTime(2012, 5, 8, 10, 0, 0), {{0, RecKind::TIME_LAPSE}}},
                             {PackedTime(2012, 5, 8, 11, 0, 0), {{0, RecKind::TIME_LAPSE}}},
                             {PackedTime(2012, 5, 8, 12, 0, 0), {{0, RecKind::TIME_LAPSE}}}});
    img.addClips(0, {{100, 200, 0}});
    for (bool stop : {true, false}) {
        // Fresh for each pass, since an opened gate stays open.
        Seen seen;
        ClipLoader loader;
        HoldingSink sink(seen, loader, stop);
        loader.setSink(&sink);
        loader.cameraMask = 1;
        Search search;
        ASSERT_TRUE(search.startOn(&img.group()));
        search.startAgent(&loader);
        if (stop) {
            ASSERT_TRUE(seen.entered.wait());
            search.stopAgent();
        }
        ASSERT_TRUE(seen.ended.wait());
        EXPECT_TRUE(search.shutdown());
        EXPECT_EQ(seen.spans, stop ? 1 : 4) << stop; // three hours and the clip when left alone
        // Comparing the whole vector also checks that loaded() was called exactly once: {false}
        // after the stop, {true} when left alone.
        EXPECT_EQ(seen.loads, std::vector<bool>{!stop}) << stop;
        EXPECT_NE(seen.thread, std::this_thread::get_id());
    }
}

TEST(LoadersOnTheWorker, SpotLoaderReportsCompleteOnTheWorker) {
    PlaybackImage img;
    // Two frames share second 10 in generations 1 and 2; the one at second 12 must stay out of the
    // result, hence the count of 2.
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 10, 0, 0, 1}, {0, 10, 0, 0, 2}, {0, 12, 0, 0, 3}});
    Seen seen;
    SpotLoader loader;
    HoldingSink sink(seen, loader, false);
    loader.setSink(&sink);
    loader.requestedTime = testkit::spotAt(10).time;
    Search search;
    ASSERT_TRUE(search.startOn(&img.group()));
    search.startAgent(&loader);
    ASSERT_TRUE(seen.ended.wait());
    EXPECT_TRUE(search.shutdown());
    EXPECT_EQ(seen.loads, std::vector<bool>{true});
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    ASSERT_EQ(loader.count(), 2);
    // The later generation comes first: 2, then 1.
    EXPECT_EQ(loader.spots()[0], testkit::spotAt(10, 0, 2));
    EXPECT_EQ(loader.spots()[1], testkit::spotAt(10, 0, 1));
}
