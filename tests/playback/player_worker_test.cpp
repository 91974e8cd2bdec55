// The Player on the real "Search" worker: failures inside a command, shutdown while the listener waits
// for room, the hold at the end of the data, and stopping only its own job.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/InlineRunner.h"
#include "foundation/Search.h"
#include "foundation/SearchAgent.h"
#include "playback/Player.h"
#include "storage/records/BankType.h"
#include "support/RecordingListener.h"
#include "testkit/playback/PlaybackImage.h"

namespace Vorel::playtest {

using namespace testkit;
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class OnWorker : public ::testing::Test {
protected:
    OnWorker() {
        std::vector<Shot> shots;
        for (uint32_t s = 0; s < 40; ++s)
            shots.push_back(s % 10 == 0 ? key(0, at(s), s / 10 + 1) : inter(0, at(s), s / 10 + 1));
        img.addFrames(0, BankType::TIME_LAPSE, shots);
        EXPECT_TRUE(search.startOn(&img.group()));
        player = std::make_unique<Player>();
        player->setListener(&listener);
        EXPECT_TRUE(player->init(&search, buffer.data(), uint32_t(buffer.size()), false));
    }
    ~OnWorker() override {
        if (player)
            player->cleanup();
        player.reset();
        EXPECT_TRUE(search.shutdown(5000));
    }

    bool waitFor(PlayerCall::Kind kind, int value) { return listener.waitForCall(kind, value, 5000ms); }
    bool waitHolding() {
        const auto t0 = Clock::now();
        while (!listener.isHolding() && Clock::now() - t0 < 5s)
            std::this_thread::sleep_for(1ms);
        return listener.isHolding();
    }

    PlaybackImage img;
    Search search;
    RecordingListener listener;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 20);
    std::unique_ptr<Player> player;
};

// Something escaping a command's own code ends the command and leaves the Player cleaned up; the worker
// does not wait on itself and runs the next job.
TEST_F(OnWorker, AFailureEscapingACommandEndsItWithoutWaitingOnTheWorker) {
    listener.setHook([](const PlayerCall& c) {
        if (c.kind == PlayerCall::Begin)
            throw std::runtime_error("listener failed");
    });
    player->goFirst();
    ASSERT_TRUE(waitFor(PlayerCall::End, Player::cmdFirst));
    listener.setHook(nullptr);
    EXPECT_EQ(listener.trace(), "B1000001 X1:Player::searchFunc() P0 E1000001");
    const auto t0 = Clock::now();
    while (search.holdsAgent(player.get()) && Clock::now() - t0 < 5s)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(search.holdsAgent(player.get()));
    EXPECT_FALSE(player->isInitialised());
    EXPECT_EQ(player->currentCommand(), 0);

    // Initialised again it plays as before.
    listener.clear();
    ASSERT_TRUE(player->init(&search, buffer.data(), uint32_t(buffer.size()), false));
    player->goFirst();
    ASSERT_TRUE(waitFor(PlayerCall::End, Player::cmdFirst));
    EXPECT_EQ(listener.trace(), "B1000001 F0k@10:00:00.0 E1000001");
}

// The listener's queue is full and stays full: cleanup stops the command, the listener gives its frame
// up on the stop, and cleanup returns well within its bound.
TEST_F(OnWorker, CleanupEndsACommandWhoseListenerWaitsForRoom) {
    player->goFirst();
    ASSERT_TRUE(waitFor(PlayerCall::End, Player::cmdFirst));
    listener.holdAfter(3, player.get());
    player->play(PlayCommand::play);
    ASSERT_TRUE(waitHolding());
    const auto t0 = Clock::now();
    player->cleanup();
    EXPECT_LT(Clock::now() - t0, 2s);
    EXPECT_EQ(listener.framesGivenUp(), 1);
    EXPECT_FALSE(search.holdsAgent(player.get()));
    EXPECT_FALSE(player->isInitialised());
    EXPECT_EQ(listener.count(PlayerCall::End), 2u); // first, then the play
}

// At the end of the data play holds without frames until the display side has shown them: asleep, not
// spinning, and every report of the command comes from the worker.
TEST_F(OnWorker, TheHoldAtTheEndSleepsUntilTheEndIsAcknowledged) {
    player->command(PlayCommand::gotoSpot, at(35), 6, true);
    ASSERT_TRUE(waitFor(PlayerCall::End, Player::cmdGoto));
    listener.clear();
    player->play(PlayCommand::play);
    ASSERT_TRUE(waitFor(PlayerCall::Scope, PlayerListener::END_PLAYED));
    const double cpu0 = cpuSeconds();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(cpuSeconds() - cpu0, 0.1);
    EXPECT_EQ(player->currentCommand(), Player::cmdPlay);

    player->notifyEndOfPlay();
    ASSERT_TRUE(waitFor(PlayerCall::End, Player::cmdPlay));
    const auto calls = listener.calls();
    ASSERT_FALSE(calls.empty());
    for (const PlayerCall& c : calls) {
        EXPECT_EQ(c.thread, calls.front().thread) << RecordingListener::token(c);
        EXPECT_NE(c.thread, std::this_thread::get_id()) << RecordingListener::token(c);
    }
    EXPECT_EQ(listener.trace("POE"), "P1 O2 P0 E1");
}

TEST_F(OnWorker, PauseEndsTheHoldAtOnce) {
    player->command(PlayCommand::gotoSpot, at(38), 6, true);
    ASSERT_TRUE(waitFor(PlayerCall::End, Player::cmdGoto));
    player->play(PlayCommand::play);
    ASSERT_TRUE(waitFor(PlayerCall::Scope, PlayerListener::END_PLAYED));
    const auto t0 = Clock::now();
    player->pause(false);
    ASSERT_TRUE(waitFor(PlayerCall::End, Player::cmdPlay));
    EXPECT_LT(Clock::now() - t0, 1s);
}

// Destroyed without cleanup while it holds at the end: the Player stops its command and waits until the
// worker has let go before it is freed.
// The last command asked for is the one carried out. Home asked for after End while the go-to-first runs
// is posted, although the running command is the same: End has stopped it. The same command while it runs
// unstopped is not posted again. Each post takes the next serial number, and the command under way is the
// last one posted until it ends.
TEST_F(OnWorker, TheLastCommandAskedForIsTheOneCarriedOut) {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    listener.setHook([&](const PlayerCall& c) {
        if (c.kind != PlayerCall::Begin || c.value != Player::cmdFirst)
            return;
        std::unique_lock lock(mutex);
        if (held)
            return; // only the first go-to-first is held at its begin
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    const std::uint64_t before = player->postedSerial();
    EXPECT_EQ(player->commandUnderWay(), 0);
    player->goFirst();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return held; }));
    }
    EXPECT_EQ(player->postedSerial(), before + 1);
    EXPECT_EQ(player->beganSerial(), before + 1);
    EXPECT_EQ(player->commandUnderWay(), Player::cmdFirst);
    player->goFirst(); // it runs and nothing stopped it: not posted again
    EXPECT_EQ(player->postedSerial(), before + 1);
    player->command(PlayCommand::last, Spot(), 0, true);
    EXPECT_EQ(player->commandUnderWay(), Player::cmdLast);
    player->goFirst(); // Home after End
    EXPECT_EQ(player->postedSerial(), before + 3);
    EXPECT_EQ(player->pendingCommand(), Player::cmdFirst);
    EXPECT_EQ(player->commandUnderWay(), Player::cmdFirst);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(listener.waitFor([](const std::vector<PlayerCall>& calls) {
        int ends = 0;
        for (const PlayerCall& c : calls)
            ends += c.kind == PlayerCall::End && c.value == Player::cmdFirst;
        return ends == 2;
    }));
    ASSERT_TRUE(
        listener.waitFor([&](const std::vector<PlayerCall>&) { return player->commandUnderWay() == 0; }));
    EXPECT_EQ(player->beganSerial(), before + 3);
    for (const PlayerCall& c : listener.calls(PlayerCall::Begin))
        EXPECT_NE(c.value, Player::cmdLast) << "End, replaced by Home before it began, ran";
    // The second go-to-first showed the first frame.
    const std::vector<PlayerCall> frames = listener.calls(PlayerCall::FrameOut);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().spot, at(0));
    player->pause(false);
    EXPECT_EQ(player->postedSerial(), before + 4);
    EXPECT_EQ(player->commandUnderWay(), 0);
}

TEST_F(OnWorker, TheDestructorWaitsUntilTheWorkerLetsGo) {
    player->play(PlayCommand::play); // at the last frame: nothing to play, ends at once
    ASSERT_TRUE(waitFor(PlayerCall::End, Player::cmdPlay));
    player->goFirst();
    ASSERT_TRUE(waitFor(PlayerCall::End, Player::cmdFirst));
    listener.holdAfter(int(listener.count(PlayerCall::FrameOut)) + 2, player.get());
    player->play(PlayCommand::play);
    ASSERT_TRUE(waitHolding());
    const Player* gone = player.get();
    player.reset();
    EXPECT_FALSE(search.holdsAgent(gone));
}

class Idle : public SearchAgent {
protected:
    void searchFunc() override {
        while (!isStopRequested())
            std::this_thread::sleep_for(1ms);
    }
};

// The Player stops and drops only itself: another job of the worker, pending or running, goes on.
TEST(PlayerJobs, PauseAndCleanupLeaveOtherJobsAlone) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {key(0, at(0), 1)});
    InlineRunner runner(&img.group());
    RecordingListener listener;
    std::vector<uint8_t> buffer(1 << 16);
    Player player;
    player.setListener(&listener);
    ASSERT_TRUE(player.init(&runner, buffer.data(), uint32_t(buffer.size()), false));
    Idle loader;
    runner.startAgent(&loader);
    player.pause(true);
    EXPECT_EQ(runner.pending(), &loader);
    player.cleanup();
    EXPECT_EQ(runner.pending(), &loader);

    Search search;
    ASSERT_TRUE(search.startOn(&img.group()));
    Player second;
    ASSERT_TRUE(second.init(&search, buffer.data(), uint32_t(buffer.size()), false));
    search.startAgent(&loader);
    const auto t0 = Clock::now();
    while (!loader.isRunning() && Clock::now() - t0 < 5s)
        std::this_thread::sleep_for(1ms);
    second.pause(false);
    second.cleanup();
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(loader.isRunning());
    EXPECT_FALSE(loader.isStopRequested());
    EXPECT_TRUE(search.shutdown(5000));
}

// After a cleanup that let go of the worker, the Player may outlive it.
TEST(PlayerJobs, AfterCleanupThePlayerMayOutliveItsWorker) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {key(0, at(0), 1)});
    RecordingListener listener;
    std::vector<uint8_t> buffer(1 << 16);
    auto player = std::make_unique<Player>();
    player->setListener(&listener);
    {
        auto search = std::make_unique<Search>();
        ASSERT_TRUE(search->startOn(&img.group()));
        ASSERT_TRUE(player->init(search.get(), buffer.data(), uint32_t(buffer.size()), false));
        player->goFirst();
        ASSERT_TRUE(listener.waitForCall(PlayerCall::End, Player::cmdFirst, 5000ms));
        player->cleanup();
        EXPECT_TRUE(search->shutdown(5000));
    }
    player.reset(); // must not reach the freed worker
}

} // namespace
} // namespace Vorel::playtest
