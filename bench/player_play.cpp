// The Player over an in-memory recording of four cameras with sealed frames (a page-cached image): forward
// play with data and verdicts to a null listener (frames/s, bytes read per delivered byte), the index-only
// walk of key-frame play (entries/s), the CPU spent holding at the end of the data for 2 s, and how long
// a go-to posted during play takes to deliver its target.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/InlineRunner.h"
#include "foundation/Search.h"
#include "playback/FrameTracker.h"
#include "playback/NullPlayerListener.h"
#include "playback/Player.h"
#include "storage/banks/FrameWriter.h"
#include "storage/host/PFilePool.h"
#include "storage/model/BankPool.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/BankType.h"
#include "storage/records/Frame.h"
#include "testkit/MemoryImage.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

constexpr uint32_t frameCount = 24000; // 4 cameras, 10 frames a second each, 10 minutes
constexpr uint32_t frameSize = 600;

// Maps a frame number to its spot: 40 frames share a second and the tick counts them from 0 to 39.
// Frame 12345 gives s = 308 and tick 25, so 10:05:08. Frame n belongs to camera n % 4.
Spot spotOf(uint32_t n) {
    const uint32_t s = n / 40, tick = n % 40;
    return Spot(1, PackedTime(2012, 5, 8, 10 + int(s / 3600), int(s / 60 % 60), int(s % 60)), tick);
}

struct Recording {
    // The sections are sized from frameCount and frameSize, here 768,032 and 16,777,024 bytes, so
    // they follow when either constant changes. The recording is written in full before the group
    // opens it for play.
    Recording()
        : image(frameSections(4, 1024, frameCount * 32 + 32, frameCount * (frameSize + 32 + 35 + 32) + 1024),
                banks(), {40, 0x4000, 16, 4}) {
        image.host().logCalls = false;
        Partition* p = image.storage().newPartition();
        Bank* bank = image.storage().takeBank();
        FrameWriterForTimeLapse w;
        w.initWithType(BankType::TIME_LAPSE);
        w.hangOnPartition(p, bank);
        std::vector<uint8_t> data(frameSize);
        for (uint32_t n = 0; n < frameCount; ++n) {
            // The pattern shifts with the frame number, so neighbouring frames differ in content.
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = uint8_t(n * 31 + i);
            const uint8_t channel = uint8_t(n % 4);
            // n / 4 is the frame's number within its camera, so each camera has a key frame every
            // 15 of its own frames. The keyId below changes at the same step of 60: frame 120 is a
            // key (30 % 15 = 0) with keyId 2, and frame 125 is not (31 % 15 = 1) but shares that
            // keyId.
            const bool isKey = (n / 4) % 15 == 0;
            Frame f;
            f.clear();
            f.type = isKey ? 0 : 1;
            f.channel = channel;
            f.time = spotOf(n);
            f.size = frameSize;
            f.flags = 1 | 0x10;
            f.keyId = n / 60;
            // One buffer serves all frames and is refilled on the next pass, so the writer must be
            // done with it when writeFrame returns.
            f.data = data.data();
            f.setExtText("bench");
            w.writeFrame(f);
        }
        // Flush while the writer still hangs on the partition, and let go before the group takes
        // the storage for reading.
        w.flush(true);
        w.hangOff();
        group = std::make_unique<StorageGroup>(image.pool());
        group->open(StorageGroup::MODE_PLAY);
        group->addStorage(image.storage());
    }
    // Takes the storage out while both group and image still stand; members are destroyed after
    // this body.
    ~Recording() { group->removeStorage(image.storage()); }

    static SectionSizes banks() {
        SectionSizes b;
        b.bankCount = 4;
        b.clipSegment = 1024;
        return b;
    }

    // Declared before group, which is built on its pool: members go in reverse order, so the group
    // is destroyed first.
    MemoryImage image;
    std::unique_ptr<StorageGroup> group;
};

// Built on the first call and shared by the benchmarks in this program. Callers fetch it ahead of
// their timed loops, which keeps the writing out of the figures.
Recording& recording() {
    static Recording r;
    return r;
}

// Counts what the player delivers and notes the end of play and a go-to's arrival. The counters
// and flags are atomic because the player may call from the Search thread while the benchmark
// thread reads them.
class NullListener : public NullPlayerListener {
public:
    Player* player = nullptr;
    std::atomic<uint64_t> frames{0}, bytes{0}, verdicts{0};
    // With ackEnd true the end is answered at once from the callback; with false the benchmark
    // must call notifyEndOfPlay itself.
    std::atomic<bool> ackEnd{true}, atEnd{false};
    // Go-to latency: the spot whose frame is awaited, and when it came.
    std::atomic<uint32_t> awaitTime{0};
    std::atomic<bool> awaited{false};
    // A plain field, published by awaited: it is written first, so a reader that has seen awaited
    // true also sees the time.
    std::chrono::steady_clock::time_point arrived;
    int pacingUs = 0;

    bool frame(const Frame& f, bool isTarget, int verdict) override {
        frames.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(f.size, std::memory_order_relaxed);
        verdicts.fetch_add(verdict == 1, std::memory_order_relaxed);
        // Zero in awaitTime means no go-to is watched. Only the packed time is compared, not the
        // tick, and !awaited keeps the first arrival from being overwritten by later frames of
        // that second.
        if (isTarget && awaitTime.load() != 0 && f.time.time.value() == awaitTime.load() && !awaited) {
            arrived = std::chrono::steady_clock::now();
            awaited = true;
        }
        // Sleeps in the callback, so the calling thread is slowed as by a slow display.
        if (pacingUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(pacingUs));
        return true;
    }
    void outOfScope(int type) override {
        if (type == BEGIN_PLAYED || type == END_PLAYED) {
            atEnd = true;
            if (ackEnd && player != nullptr)
                player->notifyEndOfPlay();
        }
    }
    void error(const Exception&) override {}
};

// Plays the recording on this thread: work given to the InlineRunner is carried out by runAll, so
// no thread switch enters the time. The argument, 0 or 1, goes to the last parameter of init.
void BM_PlayForward(benchmark::State& state) {
    Recording& r = recording();
    InlineRunner runner(r.group.get());
    NullListener listener;
    Player player;
    listener.player = &player;
    player.setListener(&listener);
    std::vector<uint8_t> buffer(1 << 20);
    if (!player.init(&runner, buffer.data(), uint32_t(buffer.size()), state.range(0) != 0)) {
        state.SkipWithError("init failed");
        return;
    }
    uint64_t read0 = 0, bytes0 = 0;
    for (auto _ : state) {
        // Rewinding is kept out of the time. The baselines are taken after it and replaced each
        // round, so read/delivered describes the last round's play, while the frame count runs
        // over all rounds.
        state.PauseTiming();
        player.goFirst();
        runner.runAll();
        read0 = r.image.host().bytesRead;
        bytes0 = listener.bytes;
        state.ResumeTiming();
        player.play(PlayCommand::play);
        runner.runAll();
    }
    state.SetItemsProcessed(int64_t(listener.frames.load()));
    state.counters["frames/s"] =
        benchmark::Counter(double(listener.frames.load()), benchmark::Counter::kIsRate);
    const double delivered = double(listener.bytes.load() - bytes0);
    state.counters["read/delivered"] =
        delivered > 0 ? double(r.image.host().bytesRead - read0) / delivered : 0;
    state.counters["good verdicts"] = double(listener.verdicts.load());
    player.cleanup();
}
BENCHMARK(BM_PlayForward)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What key-frame play walks: index entries only, no data.
void BM_IndexWalk(benchmark::State& state) {
    Recording& r = recording();
    FrameTracker t;
    t.attach(r.group.get(), true);
    uint64_t entries = 0;
    for (auto _ : state)
        for (const Frame* f = t.first(); f != nullptr; f = t.next())
            ++entries;
    state.counters["entries/s"] = benchmark::Counter(double(entries), benchmark::Counter::kIsRate);
    t.detach();
}
BENCHMARK(BM_IndexWalk)->Unit(benchmark::kMillisecond);

// User plus system time of the whole process, so the difference of two calls includes the Search
// thread's work.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Leaves the end of play unanswered, so the player is held there while the process's CPU time is
// taken over two seconds of sleep.
void BM_HoldAtEndCpu(benchmark::State& state) {
    Recording& r = recording();
    Search search;
    search.startOn(r.group.get());
    NullListener listener;
    listener.ackEnd = false;
    Player player;
    listener.player = &player;
    player.setListener(&listener);
    std::vector<uint8_t> buffer(1 << 20);
    player.init(&search, buffer.data(), uint32_t(buffer.size()), true);
    double cpu = 0;
    for (auto _ : state) {
        // From the last second of the recording: the end comes at once.
        player.command(PlayCommand::gotoSpot, spotOf(frameCount - 40), 6, true);
        // Gives the go-to time to finish. atEnd is cleared only afterwards, so an end reported
        // during the go-to does not pass for the end of play.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        listener.atEnd = false;
        player.play(PlayCommand::play);
        while (!listener.atEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double c0 = cpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cpu = cpuSeconds() - c0;
        // Gives the answer that the listener withheld, after the measurement is taken.
        player.notifyEndOfPlay();
    }
    state.counters["cpu s over 2 s"] = cpu;
    // The player is cleaned up while the Search thread it was started with still runs, and before
    // the buffer and listener go.
    player.cleanup();
    search.shutdown();
}
BENCHMARK(BM_HoldAtEndCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_GotoDuringPlay(benchmark::State& state) {
    Recording& r = recording();
    Search search;
    search.startOn(r.group.get());
    NullListener listener;
    listener.pacingUs = 200; // a display queue that takes a frame every 0.2 ms
    Player player;
    listener.player = &player;
    player.setListener(&listener);
    std::vector<uint8_t> buffer(1 << 20);
    player.init(&search, buffer.data(), uint32_t(buffer.size()), true);
    double worstMs = 0, totalMs = 0;
    int n = 0;
    uint32_t target = frameCount / 2;
    for (auto _ : state) {
        player.goFirst();
        player.play(PlayCommand::play);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Jumps about the recording and stays at least 400 frames, or 10 seconds, from its end.
        // From 12000 the targets run 16000, 20000, then 24001 % 23600 = 401, rounded down to 400.
        target = (target + 4001) % (frameCount - 400);
        target -= target % 40; // the first frame of a second, camera 0
        // The watch is set before the command is posted, as the target may arrive before command
        // returns.
        listener.awaited = false;
        listener.awaitTime = spotOf(target).time.value();
        const auto t0 = std::chrono::steady_clock::now();
        player.command(PlayCommand::gotoSpot, spotOf(target), 6, true);
        // Gives up after 5 seconds. The polling step does not blur the latency, since the listener
        // stamps the arrival itself.
        while (!listener.awaited && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double ms = std::chrono::duration<double, std::milli>(listener.arrived - t0).count();
        if (!listener.awaited) {
            state.SkipWithError("the go-to target never came");
            break;
        }
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
        ++n;
        player.pause(false);
    }
    state.counters["mean ms"] = n > 0 ? totalMs / n : 0;
    state.counters["worst ms"] = worstMs;
    player.cleanup();
    search.shutdown();
}
// The time of an iteration also holds the 20 ms of play before the go-to; the latency itself is in
// the mean and worst counters.
BENCHMARK(BM_GotoDuringPlay)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
