// The fingerprint counter beside the copy: it counts exactly the frames the player's check fails, over
// more frames than its queue holds, and counts what comes after it finished or without finish.

#include "ClipExtractor/FingerprintCounter.h"
#include "storage/records/Frame.h"
#include "storage/records/IFingerPrint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Vorel;
using Vorel::clipextractor::FingerprintCounter;

namespace {

// Frames of several sizes (whole samples, strided samples, none), signed in one chain; some altered where
// the sample reads them, some where it does not, some without the flag or without their data.
struct Frames {
    std::vector<std::vector<uint8_t>> data;
    std::vector<Frame> frames;

    explicit Frames(int n) {
        const uint32_t sizes[] = {0, 1, 983, 984, 985, 4000, 30011};
        IFingerPrint writer;
        data.reserve(n);
        frames.resize(n);
        for (int i = 0; i < n; ++i) {
            const uint32_t size = sizes[i % 7];
            std::vector<uint8_t>& d = data.emplace_back(size);
            for (uint32_t k = 0; k < size; ++k)
                d[k] = uint8_t(k * 13 + i);
            Frame& f = frames[i];
            f.type = FrameType::INTER;
            f.size = size;
            f.flags = FrameFlag::FINGERPRINT;
            f.data = d.data();
            EXPECT_TRUE(writer.sign(size, f.data, f.fingerprint));
            if (size > 0 && i % 5 == 1)
                d[0] ^= 0x40; // read by every sample
            if (size > 985 && i % 11 == 2)
                d[1] ^= 0x40; // between two strided samples
            if (i % 13 == 3)
                f.flags = 0;
            if (size > 0 && i % 17 == 4)
                f.data = nullptr;
        }
    }

    uint32_t failing() const {
        IFingerPrint player;
        uint32_t n = 0;
        for (const Frame& f : frames)
            n += player.check(f) == IFingerPrint::FAILED;
        return n;
    }
};

} // namespace

TEST(FingerprintCounter, CountsWhatThePlayersCheckFails) {
    // Many batches more than the queue holds, and a last batch that is not full.
    const Frames set(256 * 8 * 3 + 77);
    const uint32_t expected = set.failing();
    ASSERT_GT(expected, 0u);
    FingerprintCounter counter;
    for (const Frame& f : set.frames)
        counter.add(f);
    EXPECT_EQ(counter.finish(), expected);
    // Once finished it counts on the caller's thread; finish again gives the sum.
    for (const Frame& f : set.frames)
        counter.add(f);
    EXPECT_EQ(counter.finish(), 2 * expected);
}

TEST(FingerprintCounter, EndsWithoutFinishAndWithNothingAdded) {
    const Frames set(1000);
    {
        FingerprintCounter counter;
        for (const Frame& f : set.frames)
            counter.add(f);
    }
    FingerprintCounter empty;
    EXPECT_EQ(empty.finish(), 0u);
}
