// The pipeline's listener handing frames to the video queue, as on the "Search" thread: each D1 frame
// (30-60 KB) has its recorder header read once into its facts and is copied into the bounded queue,
// which a consumer thread empties without decoding. Frames per second is the listener's ceiling.
#include "display/PipelineListener.h"
#include "media/frame/FrameFacts.h"
#include "media/model/PlayFrameQueue.h"
#include "storage/records/Frame.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace Vorel;

namespace {

// Stands in for the display side with a real video queue. The video path does the work, while the
// other pushes answer Taken and the questions have fixed answers, so no sound or text-in work of
// this sink enters the figure.
class QueueOwner : public PipelineSink {
public:
    common::PlayFrameQueue queue{common::PlayFrameQueue::kVideoCapacity};

    // Builds the facts from the frame before queuing both together. kFull becomes Push::Full and
    // any other result counts as Taken. The verdict is cast to ItemKind unchecked.
    Push pushVideoFrame(const Frame& frame, bool isTarget, int verdict) override {
        const int r = queue.push(frame, isTarget, static_cast<common::ItemKind>(verdict),
                                 codec::FrameFacts::ofVideo(frame));
        return r == common::PlayFrameQueue::kFull ? Push::Full : Push::Taken;
    }
    Push pushAudioFrame(const Frame&, int) override { return Push::Taken; }
    Push pushTextIn(const TextInRecord&) override { return Push::Taken; }
    Push pushEndMarker(int) override { return Push::Taken; }
    void clearAudioQueue() override {}
    bool cameraHasCell(int) const override { return true; }
    bool singleCellView() const override { return false; }
    bool soundWanted() const override { return false; }
    void stopSound() override {}
    void restartTextInWindow(bool) override {}
    void flushPipeline(bool) override {}
    void resetReportedMarks() override {}
    void clearTextIn(bool) override {}
    bool currentItem(int&, Spot&) const override { return false; }
    void setPlaying(int) override {}
};

void BM_ListenerToQueue(benchmark::State& state) {
    // The fixed seed gives the same sizes and bytes on each run, so runs can be compared.
    std::mt19937 random(7);
    std::vector<std::vector<std::uint8_t>> payloads;
    for (int i = 0; i < 16; ++i) {
        // Sizes fall between 30,000 and 59,999 bytes.
        std::vector<std::uint8_t> data(30000 + random() % 30000);
        for (auto& b : data)
            b = std::uint8_t(random());
        payloads.push_back(std::move(data));
    }
    QueueOwner owner;
    PipelineListener listener(owner);
    std::atomic<bool> done{false};
    // Empties the queue while the loop below fills it, yielding when nothing is there. It holds
    // owner and done by reference, so it must be joined before they go.
    std::thread consumer([&] {
        common::PlayFrameItem item;
        while (!done.load())
            if (!owner.queue.popFront(item))
                std::this_thread::yield();
    });
    Frame frame;
    frame.type = FrameType::INTER;
    frame.channel = 0;
    std::size_t n = 0;
    for (auto _ : state) {
        const auto& data = payloads[n++ % payloads.size()];
        // The frame borrows the payload's bytes; payloads must not change while the loop runs.
        frame.data = data.data();
        frame.size = std::uint32_t(data.size());
        benchmark::DoNotOptimize(listener.frame(frame, true, 0));
    }
    // Must come before join, since the consumer leaves its loop only on this flag.
    done = true;
    consumer.join();
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
// Wall time is used so that any time this thread spends waiting counts towards the rate too.
BENCHMARK(BM_ListenerToQueue)->UseRealTime()->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
