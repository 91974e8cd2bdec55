// The sound output's device side and the frame queue: how long the device's pull holds the buffer lock while
// a feeder writes blocks (p99 in microseconds), how far the audio clock errs from the sound being heard
// (milliseconds, against a scripted device of 10 ms periods), and queue hand-over of D1 key frames between
// two threads (items per second).
#include "media/audio/SoundOutput.h"
#include "media/model/PlayFrameQueue.h"

#include "foundation/PackedTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace Vorel;
using namespace Vorel::common;

namespace {

struct KeepDevice : platform::SoundDevice {
    std::shared_ptr<platform::SoundBuffer>* sink;
    explicit KeepDevice(std::shared_ptr<platform::SoundBuffer>* s) : sink(s) {}
    bool start(std::shared_ptr<platform::SoundBuffer> b) override {
        *sink = std::move(b);
        return true;
    }
    void close() override { sink->reset(); }
};

AudioFormat pcm16(std::uint32_t rate) {
    AudioFormat f;
    f.wave = WaveFormat{WaveFormat::kPcm, 1, rate, rate * 2, 2, 16, 0};
    f.codecType = 1;
    f.outputBytesPerFrame = rate * 2 / 10;
    f.pcmBytesPerFrame = f.outputBytesPerFrame;
    f.framesPerSecond = 10;
    return f;
}

// The pull a 10 ms device period makes, timed while another thread feeds blocks as fast as it can.
void BM_DeviceLockHold(benchmark::State& state) {
    std::shared_ptr<platform::SoundBuffer> buffer;
    platform::SoundNotifyEvent event;
    SoundOutput out;
    out.open(std::make_unique<KeepDevice>(&buffer), pcm16(48000), event);
    out.play();
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        std::vector<std::uint8_t> pcm(out.blockSize(), 3);
        while (!stop.load()) {
            out.write(std::uint32_t(pcm.size()), pcm.data(), Spot());
            out.feedBlock();
        }
    });
    std::vector<std::uint8_t> period(960);
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        buffer->pull(period.data(), std::uint32_t(period.size()));
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    stop = true;
    feeder.join();
    std::sort(us.begin(), us.end());
    state.counters["p99_us"] = us.empty() ? 0 : us[us.size() * 99 / 100];
    state.counters["max_us"] = us.empty() ? 0 : us.back();
}
BENCHMARK(BM_DeviceLockHold)->Iterations(200000);

// The audio clock against a device that takes 10 ms periods and plays each over the next period.
void BM_PlayPositionError(benchmark::State& state) {
    std::shared_ptr<platform::SoundBuffer> buffer;
    platform::SoundNotifyEvent event;
    SoundOutput out;
    const AudioFormat f = pcm16(8000);
    out.open(std::make_unique<KeepDevice>(&buffer), f, event);
    std::vector<std::uint8_t> pcm(out.blockSize());
    for (std::uint32_t i = 0; i < out.blockCount(); ++i) {
        out.write(std::uint32_t(pcm.size()), pcm.data(), Spot(0, PackedTime(2024, 1, 1, 0, 0, 0), i));
        out.feedBlock();
    }
    out.play();
    const std::uint32_t periodBytes = 160; // 10 ms at 8 kHz, 16-bit
    buffer->setHeldBytes(periodBytes);
    std::vector<std::uint8_t> period(periodBytes);
    std::uint64_t consumed = 0;
    double worst = 0;
    const double lapMs = double(out.bufferSize()) / 16.0;
    for (auto _ : state) {
        buffer->pull(period.data(), periodBytes);
        consumed += periodBytes;
        // What is heard runs from consumed - held to consumed over the next period: sample its start, middle
        // and end against the clock, which reads the block's tick (100 ms each) and the time into the block.
        std::uint32_t tick = 0, ms = 0;
        Spot spot;
        if (!out.playPosition(tick, ms, spot))
            continue;
        const double clockMs = double(tick) * 100.0 + ms;
        for (std::uint64_t heard : {consumed - periodBytes, consumed - periodBytes / 2, consumed}) {
            const double trueMs = double(heard % out.bufferSize()) / 16.0;
            double d = std::abs(trueMs - clockMs);
            worst = std::max(worst, std::min(d, lapMs - d));
        }
    }
    state.counters["max_error_ms"] = worst;
}
BENCHMARK(BM_PlayPositionError)->Iterations(10000);

// One producer, one consumer; coded D1 frames of 16 and 100 KiB.
void BM_QueueHandOver(benchmark::State& state) {
    PlayFrameQueue queue(PlayFrameQueue::kVideoCapacity);
    std::vector<std::uint8_t> data(std::size_t(state.range(0)) * 1024, 7);
    Frame frame;
    frame.type = FrameType::KEY;
    frame.size = std::uint32_t(data.size());
    frame.data = data.data();
    codec::FrameInfoSearch hints;
    for (auto _ : state) {
        const int n = 10000;
        std::thread consumer([&] {
            PlayFrameItem item;
            for (int got = 0; got < n;)
                if (queue.popFront(item))
                    ++got;
                else
                    std::this_thread::yield();
        });
        for (int i = 0; i < n; ++i)
            queue.pushWaiting(frame, true, ItemKind::none, hints, [] { return false; });
        consumer.join();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_QueueHandOver)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(16)->Arg(100)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
