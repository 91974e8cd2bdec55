// The Player on the real "Search" worker: stopping while the listener holds a frame (a full display
// queue), an exception in a job's own code, pausing while another job waits its turn, the end-of-data
// hold, channel changes hammered from another thread during play, and the thread of every report. Each
// wait is bounded: a hang fails the test instead of blocking the suite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "foundation/InlineRunner.h"
#include "foundation/Search.h"
#include "foundation/SearchAgent.h"
#include "playback/Player.h"
#include "storage/records/BankType.h"
#include "support/RecordingListener.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::playtest;
using namespace Vorel::testkit;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Four cameras, 600 frames: camera c has a key frame every eight of its frames, sealed frames here and
// there, audio of camera 0 between.
void busyRecording(PlaybackImage& img, uint32_t seconds = 100) {
    std::vector<Shot> shots;
    uint32_t keyIds[4] = {0, 0, 0, 0};
    for (uint32_t s = 0; s < seconds; ++s)
        for (uint32_t tick = 0; tick < 6; ++tick) {
            const uint8_t c = uint8_t(tick % 4);
            if (tick == 5) {
                shots.push_back(audio(0, at(s, tick), 0));
                continue;
            }
            const uint32_t n = s * 6 + tick;
            const bool isKey = (s % 8) == 0 || (n % 29) == 0;
            if (isKey)
                ++keyIds[c];
            Shot f =
                isKey ? key(c, at(s, tick), keyIds[c] * 10 + c) : inter(c, at(s, tick), keyIds[c] * 10 + c);
            f.seal = n % 5 == 0 ? Shot::sealed : Shot::unsealed;
            shots.push_back(f);
        }
    img.addFrames(0, BankType::TIME_LAPSE, shots);
}

// Waits for the worker to let the agent go; a hang ends the program, so the suite does not block.
void expectReleased(Search& search, const SearchAgent& agent, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (search.holdsAgent(&agent) && Clock::now() < end)
        std::this_thread::sleep_for(2ms);
    if (search.holdsAgent(&agent)) {
        ADD_FAILURE() << "the worker still holds the job after " << limit.count() << " ms";
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

// A job that runs until released or stopped (another job of the worker, such as a clip loader).
class WaitingJob : public SearchAgent {
public:
    std::atomic<bool> began{false}, ended{false}, stopped{false}, release{false};

protected:
    void searchFunc() override {
        began = true;
        while (!release && !isStopRequested())
            std::this_thread::sleep_for(1ms);
        stopped = isStopRequested();
    }
    void onEnd() override { ended = true; }
};

struct Live {
    explicit Live(PlaybackImage& img) : buffer(1 << 20) {
        EXPECT_TRUE(search.startOn(&img.group()));
        player.setListener(&listener);
        initialised = player.init(&search, buffer.data(), uint32_t(buffer.size()), true);
    }
    ~Live() {
        listener.setHook(nullptr);
        listener.release();
        player.cleanup();
        EXPECT_TRUE(search.shutdown(5000));
    }

    Search search;
    RecordingListener listener;
    std::vector<uint8_t> buffer;
    Player player;
    bool initialised = false;
};

} // namespace

TEST(PlayerLiveness, CleanupWhileTheListenerHoldsAFrameReturnsPromptly) {
    PlaybackImage img;
    busyRecording(img);
    Live live(img);
    ASSERT_TRUE(live.initialised);
    live.player.goFirst();
    ASSERT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdFirst, 5000ms));
    // The queue is full after five frames; the listener gives up its frame once the Player's job is asked
    // to stop.
    live.listener.holdAfter(5, &live.player);
    live.player.play(PlayCommand::play);
    ASSERT_TRUE(live.listener.waitUntilHolding(5000ms));
    const auto t0 = Clock::now();
    live.player.cleanup();
    const auto took = Clock::now() - t0;
    EXPECT_LT(took, 1000ms) << "cleanup waited for a listener that had given up";
    EXPECT_EQ(live.listener.framesGivenUp(), 1);
    EXPECT_FALSE(live.search.holdsAgent(&live.player));
    EXPECT_EQ(live.player.currentCommand(), 0);
    EXPECT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdPlay, 1000ms));
    EXPECT_FALSE(live.player.isInitialised());
    // Nothing is reported after the command's end.
    const auto calls = live.listener.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, PlayerCall::End) << live.listener.trace();
}

TEST(PlayerLiveness, PauseWhileTheListenerHoldsAFrameEndsTheCommand) {
    PlaybackImage img;
    busyRecording(img);
    Live live(img);
    ASSERT_TRUE(live.initialised);
    live.player.goFirst();
    ASSERT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdFirst, 5000ms));
    live.listener.clear();
    live.listener.holdAfter(3, &live.player);
    live.player.play(PlayCommand::play);
    ASSERT_TRUE(live.listener.waitUntilHolding(5000ms));
    live.player.pause(false);
    EXPECT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdPlay, 1000ms)) << live.listener.trace();
    EXPECT_EQ(live.listener.trace("BEP"), "B1 P1 P0 E1");
    // The Player still works: a step after the pause (once the play command is over: a step during play is
    // dropped, and commandEnd comes just before the command is cleared).
    live.listener.release();
    const auto end = Clock::now() + 2000ms;
    while (live.player.currentCommand() != 0 && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    live.listener.clear();
    live.player.command(PlayCommand::stepForward, Spot(), 0, true);
    EXPECT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdStepForward, 5000ms));
    EXPECT_EQ(live.listener.count(PlayerCall::FrameOut) > 0, true) << live.listener.trace();
}

TEST(PlayerLiveness, AnExceptionInTheJobsOwnCodeEndsTheCommandWithoutAHang) {
    PlaybackImage img;
    busyRecording(img, 10);
    Live live(img);
    ASSERT_TRUE(live.initialised);
    // The listener fails inside commandBegin, outside the commands' own error handling.
    live.listener.setHook([](const PlayerCall& c) {
        if (c.kind == PlayerCall::Begin)
            throw std::runtime_error("listener failed");
    });
    live.player.goFirst();
    expectReleased(live.search, live.player, 3000ms);
    EXPECT_EQ(live.player.currentCommand(), 0);
    EXPECT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdFirst, 1000ms))
        << live.listener.trace();
    // The worker is free for the next job.
    live.listener.setHook(nullptr);
    WaitingJob next;
    next.release = true;
    live.search.startAgent(&next);
    expectReleased(live.search, next, 3000ms);
    EXPECT_TRUE(next.ended);
}

TEST(PlayerLiveness, PauseAndCleanupLeaveAnotherJobAlone) {
    PlaybackImage img;
    busyRecording(img, 10);
    // Deterministic: the other job is pending while the Player is paused and cleaned up.
    {
        InlineRunner runner(&img.group());
        RecordingListener listener;
        std::vector<uint8_t> buffer(1 << 20);
        Player player;
        player.setListener(&listener);
        ASSERT_TRUE(player.init(&runner, buffer.data(), uint32_t(buffer.size()), false));
        WaitingJob loader;
        loader.release = true;
        runner.startAgent(&loader);
        player.pause(true);
        EXPECT_EQ(runner.pending(), &loader) << "pause dropped another job";
        player.cleanup();
        EXPECT_EQ(runner.pending(), &loader) << "cleanup dropped another job";
        runner.runAll();
        EXPECT_TRUE(loader.ended);
        EXPECT_FALSE(loader.stopped);
    }
    // On the real worker: the other job runs while the Player is paused and is not stopped by it.
    Live live(img);
    ASSERT_TRUE(live.initialised);
    WaitingJob loader;
    live.search.startAgent(&loader);
    const auto end = Clock::now() + 3000ms;
    while (!loader.began && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(loader.began);
    live.player.pause(false);
    live.player.pause(true);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(loader.isStopRequested()) << "the Player's pause stopped another job";
    loader.release = true;
    expectReleased(live.search, loader, 3000ms);
    EXPECT_FALSE(loader.stopped);
}

TEST(PlayerLiveness, TheEndOfDataHoldEndsOnNoticeStopOrChannelChange) {
    PlaybackImage img;
    busyRecording(img, 3);
    enum How { notice, pauseIt, channels };
    for (How how : {notice, pauseIt, channels}) {
        Live live(img);
        ASSERT_TRUE(live.initialised);
        live.player.goFirst();
        ASSERT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdFirst, 5000ms));
        live.listener.clear();
        live.player.play(PlayCommand::play);
        ASSERT_TRUE(live.listener.waitForCall(PlayerCall::Scope, PlayerListener::END_PLAYED, 5000ms));
        // Holding: the command stays until told.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(live.player.currentCommand(), Player::cmdPlay) << how;
        const auto t0 = Clock::now();
        if (how == notice)
            live.player.notifyEndOfPlay();
        else if (how == pauseIt)
            live.player.pause(false);
        else
            live.player.setChannels(0x1u, -1);
        if (how != channels) {
            EXPECT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdPlay, 1000ms)) << how;
            EXPECT_LT(Clock::now() - t0, 500ms) << how;
            EXPECT_EQ(live.listener.trace("P"), "P1 P0") << how;
        } else {
            // A channel change leaves the hold and plays on from the current frame; it then holds again.
            EXPECT_TRUE(live.listener.waitFor(
                [](const std::vector<PlayerCall>& calls) {
                    int ends = 0;
                    for (const PlayerCall& c : calls)
                        ends += c.kind == PlayerCall::Scope && c.value == PlayerListener::END_PLAYED;
                    return ends >= 2;
                },
                1000ms))
                << live.listener.trace();
            live.player.notifyEndOfPlay();
            EXPECT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdPlay, 1000ms));
        }
    }
}

TEST(PlayerLiveness, ChannelChangesFromAnotherThreadDuringPlay) {
    PlaybackImage img;
    busyRecording(img, 200);
    Live live(img);
    ASSERT_TRUE(live.initialised);
    live.player.goFirst();
    ASSERT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdFirst, 5000ms));
    live.listener.clear();
    // The display side takes a frame every 50 us and acknowledges the end from the worker, so play ends by
    // itself, with the channels changing all along.
    live.listener.setHook([&](const PlayerCall& c) {
        if (c.kind == PlayerCall::FrameOut)
            std::this_thread::sleep_for(50us);
        if (c.kind == PlayerCall::Scope && c.value == PlayerListener::END_PLAYED)
            live.player.notifyEndOfPlay();
    });
    live.player.play(PlayCommand::play);
    ASSERT_TRUE(live.listener.waitForCall(PlayerCall::State, Player::cmdPlay, 5000ms));
    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    std::thread hammer([&] {
        std::mt19937 rng(5);
        uint32_t mask = live.player.playMask();
        while (!done && changes < 400) {
            // Never empty, so play goes on.
            const uint32_t next = (rng() % 15) + 1;
            if (next == (mask & 0xF))
                continue;
            live.player.setChannels(next, -1);
            mask = next;
            ++changes;
            std::this_thread::sleep_for(std::chrono::microseconds(300 + rng() % 700));
        }
    });
    const bool ended = live.listener.waitForCall(PlayerCall::End, Player::cmdPlay, 20000ms);
    done = true;
    hammer.join();
    if (!ended) {
        live.player.pause(false);
        ASSERT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdPlay, 5000ms));
    }
    EXPECT_GE(changes.load(), 20) << "the channels hardly changed during play";
    // Every inter frame handed over must follow the frame of its camera just before it in the recording,
    // delivered last for that camera (its key frame or the inter frame before it): otherwise the display
    // decodes it against a wrong picture. A camera added back therefore starts on a key frame, or goes on
    // with the very next frame of a rebuild that had already begun.
    std::map<std::tuple<unsigned, uint32_t, uint32_t>, size_t> place; // (camera, time, tick) -> index
    std::map<unsigned, size_t> count;
    for (const WrittenShot& w : img.shots())
        if (w.shot.type != 2)
            place[{w.shot.channel, w.shot.time.time.value(), w.shot.time.tick}] = count[w.shot.channel]++;
    const auto calls = live.listener.calls();
    std::map<unsigned, long> last; // camera -> place of its last delivered frame, -1 none
    std::thread::id worker;
    int frames = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const PlayerCall& c = calls[i];
        if (worker == std::thread::id())
            worker = c.thread;
        EXPECT_EQ(c.thread, worker) << RecordingListener::token(c) << ": every report comes from the worker";
        if (c.kind != PlayerCall::FrameOut || c.type == 2)
            continue;
        ++frames;
        const auto it = place.find({c.channel, c.spot.time.value(), c.spot.tick});
        ASSERT_NE(it, place.end()) << RecordingListener::token(c);
        const long at = long(it->second);
        if (c.type == 1) {
            const auto prev = last.find(c.channel);
            EXPECT_TRUE(prev != last.end() && prev->second == at - 1)
                << RecordingListener::token(c) << " after "
                << (prev == last.end() ? std::string("nothing of its camera") : std::to_string(prev->second))
                << "; before it: " << [&] {
                       std::string t;
                       for (size_t j = i > 40 ? i - 40 : 0; j < i; ++j)
                           t += RecordingListener::token(calls[j]) + " ";
                       return t;
                   }();
        }
        last[c.channel] = at;
    }
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_GT(frames, 0);
    // Idle: the end-of-play notice reports on the caller's thread (once the play command is cleared, which
    // comes just after its commandEnd).
    const auto cleared = Clock::now() + 2000ms;
    while (live.player.currentCommand() != 0 && Clock::now() < cleared)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(live.player.currentCommand(), 0);
    live.listener.setHook(nullptr);
    live.listener.clear();
    live.player.notifyEndOfPlay();
    const auto idle = live.listener.calls();
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(RecordingListener::token(idle[0]), "P0");
    EXPECT_EQ(idle[0].thread, std::this_thread::get_id());
}

TEST(PlayerLiveness, ChannelsAndCommandsDoNotWaitOnTheRollbacksReads) {
    // The rollback that ends play searches the frame on screen on the disk. The first host read after
    // the rollback asked for its point is held until the test lets it go; meanwhile the owner changes the
    // channels and posts a command, which must return without waiting for that read.
    PlaybackImage img;
    busyRecording(img, 250);
    std::mutex m;
    std::condition_variable cv;
    bool armed = false, held = false, letGo = false, gaveUp = false;
    img.image().host().beforeRead = [&] {
        std::unique_lock<std::mutex> lock(m);
        if (!armed)
            return;
        armed = false;
        held = true;
        cv.notify_all();
        // Bounded: should the owner's calls wait on this read, the test fails instead of hanging.
        gaveUp = !cv.wait_for(lock, 10s, [&] { return letGo; });
        held = false;
    };
    struct LetGo {
        std::mutex& m;
        std::condition_variable& cv;
        bool& letGo;
        ~LetGo() {
            std::lock_guard<std::mutex> lock(m);
            letGo = true;
            cv.notify_all();
        }
    } letGoAtExit{m, cv, letGo};
    Live live(img);
    ASSERT_TRUE(live.initialised);
    live.player.goFirst();
    ASSERT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdFirst, 5000ms));
    live.listener.setRollbackPoint(1, at(1, 1));
    live.listener.setHook([&](const PlayerCall& c) {
        if (c.kind == PlayerCall::Rollback) {
            std::lock_guard<std::mutex> lock(m);
            armed = true;
        }
    });
    live.player.play(PlayCommand::play);
    ASSERT_TRUE(
        live.listener.waitFor([](const std::vector<PlayerCall>& calls) { return calls.size() > 200; }));
    live.player.pause(true);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return held; })) << "the rollback read nothing from the host";
    }
    EXPECT_TRUE(live.player.setChannels(0x3, -1));
    live.player.command(PlayCommand::first, Spot(), 0, true);
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_TRUE(held && !gaveUp) << "the owner's calls waited for the rollback's read";
        letGo = true;
    }
    cv.notify_all();
    // The rollback ends, the new command runs, and the owner's mask stands.
    EXPECT_TRUE(live.listener.waitForCall(PlayerCall::End, Player::cmdFirst, 5000ms))
        << live.listener.trace("BER");
    EXPECT_EQ(live.player.playMask(), 0x3u);
    EXPECT_EQ(live.player.singleChannel(), -1);
}
