// Random posting, stopping and regrouping of agents from several threads. Run under ThreadSanitizer
// (./test.sh --tsan) to check the worker's locking; in every build it checks the hand-over rules.
#include "foundation/Exception.h"
#include "foundation/Search.h"
#include "foundation/SearchAgent.h"
#include "foundation/SyncEvent.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Vorel::Exception;
using Vorel::Search;
using Vorel::SearchAgent;
using Vorel::StorageGroup;
using Vorel::SyncEvent;

namespace {

// Number of jobs between onBegin and leave(). One worker should keep it at 0 or 1; it is shared by
// all agents so that an overlap of two different ones shows up.
std::atomic<int> inFlight{0};
std::atomic<int> overlaps{0};

enum class Kind { Poll, Sleep, Throw, ThrowStd, Block };

class StressAgent : public SearchAgent {
public:
    explicit StressAgent(Kind kind) : kind_(kind) {}

    std::atomic<int> begins{0}, ends{0}, exceptions{0};
    SyncEvent began, release;
    std::atomic<bool> stopSeen{false};

protected:
    void onBegin() override {
        // fetch_add returns the count before the addition, so anything but 0 means that another
        // job had not left yet.
        if (inFlight.fetch_add(1) != 0)
            ++overlaps;
        ++begins;
        began.set();
    }
    void searchFunc() override {
        switch (kind_) {
        case Kind::Throw:
            // The throw skips the leave() after the switch, so the throwing kinds must leave
            // first; otherwise the count would stay up and the next job would be reported as an
            // overlap.
            leave();
            throw Exception("StressAgent", 3);
        case Kind::ThrowStd:
            leave();
            throw std::logic_error("stress");
        case Kind::Sleep:
            // Ends by itself after at most three naps, so stops and new posts also meet jobs that
            // are just finishing.
            for (int i = 0; i < 3 && !isStopRequested(); ++i)
                std::this_thread::sleep_for(200us);
            break;
        case Kind::Block:
            release.wait();
            break;
        case Kind::Poll:
            while (!isStopRequested())
                std::this_thread::yield();
            stopSeen = true;
            break;
        }
        leave();
    }
    void onEnd() override { ++ends; }
    void onException(Exception&) override { ++exceptions; }

private:
    void leave() { inFlight.fetch_sub(1); }
    Kind kind_;
};

StorageGroup* group(int n) {
    // A made-up address that serves as a distinct label; these agents never look at their group.
    return reinterpret_cast<StorageGroup*>(static_cast<std::uintptr_t>(0x100 * n));
}

} // namespace

TEST(SearchStress, RandomPostsStopsAndRegroupings) {
    // Declared before the Search, so the agents are destroyed after it and outlive the worker's
    // use of them.
    std::vector<std::unique_ptr<StressAgent>> agents;
    // Block is left out: nobody would release such an agent, and the regroupings would run into
    // their time limit.
    const Kind kinds[] = {Kind::Poll, Kind::Sleep, Kind::Throw, Kind::ThrowStd};
    for (int i = 0; i < 12; ++i)
        agents.push_back(std::make_unique<StressAgent>(kinds[i % 4]));

    Search search;
    ASSERT_TRUE(search.startOn(group(1)));

    std::vector<std::thread> posters;
    for (int p = 0; p < 3; ++p) {
        // p is captured by value because the loop changes it while the threads run; the rest is
        // captured by reference and lives past the joins.
        posters.emplace_back([&, p] {
            std::mt19937 rng(1000 + p);
            std::uniform_int_distribution<int> action(0, 99), pick(0, static_cast<int>(agents.size()) - 1);
            for (int i = 0; i < 700; ++i) {
                const int a = action(rng);
                // Out of 100 draws, about 70 post an agent, 18 stop, 4 change the group and 8
                // sleep for up to 990 microseconds.
                if (a < 70)
                    search.startAgent(agents[pick(rng)].get());
                else if (a < 88)
                    search.stopAgent();
                else if (a < 92)
                    EXPECT_TRUE(search.setStorageGroup(group(2 + p), 5000));
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(action(rng) * 10));
            }
        });
    }
    for (auto& t : posters)
        t.join();

    // Final hand-over: with the worker held by a blocking agent, post several agents; only the last
    // one may run once the blocker returns.
    StressAgent blocker(Kind::Block);
    search.startAgent(&blocker);
    ASSERT_FALSE(blocker.began.wait(5000));
    // Taken once the blocker has begun: earlier jobs are over by then and the posters are joined,
    // so a later change can come only from the posts below.
    std::array<int, 12> beginsBefore{};
    for (std::size_t i = 0; i < agents.size(); ++i)
        beginsBefore[i] = agents[i]->begins.load();
    StressAgent last(Kind::Poll);
    for (int i = 0; i < 5; ++i)
        search.startAgent(agents[i].get());
    search.startAgent(&last);
    blocker.release.set();
    ASSERT_FALSE(last.began.wait(5000));
    for (std::size_t i = 0; i < agents.size(); ++i)
        EXPECT_EQ(agents[i]->begins.load(), beginsBefore[i]) << "agent " << i << " ran after being replaced";

    // last and blocker were declared after search and are destroyed before it, so the worker must
    // be finished with them here. It also makes the counters below final.
    EXPECT_TRUE(search.shutdown(5000));
    EXPECT_FALSE(search.isAlive());
    EXPECT_TRUE(last.stopSeen.load());

    // Every started agent got exactly one end or exception report; never two jobs at once.
    int started = 0;
    for (const auto& a : agents) {
        EXPECT_EQ(a->begins.load(), a->ends.load() + a->exceptions.load());
        EXPECT_FALSE(a->isRunning());
        started += a->begins.load();
    }
    EXPECT_EQ(last.begins.load(), 1);
    EXPECT_EQ(last.ends.load(), 1);
    EXPECT_EQ(blocker.ends.load(), 1);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(started, 0);
}
