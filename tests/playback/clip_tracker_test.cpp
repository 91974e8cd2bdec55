// The clip tracker over images written with our clip and frame writers: partitions without frames are not
// entered, the clips of each partition are cut to the frames it still holds (per frame-bank type and per
// pre-event camera), walks in both directions, turning round and the ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "playback/ClipTracker.h"
#include "storage/records/BankType.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

using Clip = std::tuple<uint32_t, uint32_t, int>; // begin and end seconds after 10:00:00, channel

uint32_t secondsOf(const Spot& s) {
    return uint32_t(s.time.hour() - 10) * 3600 + s.time.minute() * 60 + s.time.second();
}

Clip clipOf(const ClipRecord& c) {
    return {secondsOf(c.range.begin), secondsOf(c.range.end), c.channel};
}

std::vector<Clip> walk(ClipTracker& t, bool forward) {
    std::vector<Clip> out;
    for (const ClipRecord* c = forward ? t.first() : t.last(); c != nullptr;
         c = forward ? t.next() : t.previous())
        out.push_back(clipOf(*c));
    return out;
}

// Partition 0: time-lapse and event frames over 0 .. 100, pre-event frames of camera 2 over 40 .. 60 and
// none of camera 3; two clip banks. Partition 1: a clip bank and no frames. Partition 2: time-lapse frames
// from 420 on, while its clips begin at 400.
struct Layout {
    PlaybackImage img;
    Layout() {
        img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}, {0, 100}});
        img.addFrames(0, BankType::EVENT, {{1, 0}, {1, 100}});
        img.addFrames(0, BankType::PRE_EVENT + 2, {{2, 40}, {2, 60}});
        img.addClips(0, {{0, 10, 0, 5, 1},
                         {5, 20, 1, 6, 2},
                         {15, 30, 0, 5, 1},
                         {40, 50, 2, BankType::PRE_EVENT + 2, 3},
                         {60, 70, 3, BankType::PRE_EVENT + 3, 4}}); // camera 3 has no frames here
        img.addClips(0, {{80, 90, 0, 5, 1}});
        img.addClips(1, {{200, 210, 0, 5, 1}, {220, 230, 0, 5, 1}});
        img.addFrames(2, BankType::TIME_LAPSE, {{0, 420}, {0, 500}});
        img.addClips(2, {{400, 410, 0, 5, 7}, {415, 430, 0, 5, 7}, {440, 450, 0, 5, 7}});
    }
};

const std::vector<Clip> expected{{0, 10, 0},  {5, 20, 1},    {15, 30, 0},  {40, 50, 2},
                                 {80, 90, 0}, {420, 430, 0}, {440, 450, 0}};

} // namespace

TEST(ClipTracker, WalksPartitionsWithFramesAndCutsClipsToTheirFrames) {
    Layout l;
    ClipTracker t;
    t.attach(&l.img.group(), false);
    EXPECT_EQ(walk(t, true), expected);
    std::vector<Clip> back(expected.rbegin(), expected.rend());
    EXPECT_EQ(walk(t, false), back);
    // The ranges the chain collected are those of the partition it stands in.
    ASSERT_NE(t.first(), nullptr);
    const ClipChainTracker& chain = t.chain();
    EXPECT_EQ(chain.timeLapseRange(), TimeRange(testkit::spotAt(0), testkit::spotAt(100)));
    EXPECT_EQ(chain.preEventRange(2), TimeRange(testkit::spotAt(40), testkit::spotAt(60)));
    EXPECT_FALSE(chain.preEventRange(3).begin.isValid());
    EXPECT_FALSE(chain.preEventRange(3).end.isValid());
    ASSERT_NE(t.last(), nullptr);
    EXPECT_EQ(chain.timeLapseRange(), TimeRange(testkit::spotAt(420), testkit::spotAt(500)));
    EXPECT_FALSE(chain.eventRange().begin.isValid());
}

TEST(ClipTracker, TurningRoundAndTheEnds) {
    struct Case {
        const char* name;
        bool fromFirst;
        std::vector<int> steps; // +1 next, -1 previous
        std::vector<int> want;  // index into expected after each step, -1 null
    };
    const Case cases[] = {
        {"across banks", true, {+1, +1, +1, +1, -1, +1}, {1, 2, 3, 4, 3, 4}},
        {"across partitions", false, {-1, -1, +1, -1}, {5, 4, 5, 4}},
        {"past the end", false, {+1, +1, -1}, {-1, -1, 5}},
        {"before the start", true, {-1, +1}, {-1, 1}},
    };
    Layout l;
    ClipTracker t;
    t.attach(&l.img.group(), true);
    for (const Case& c : cases) {
        const ClipRecord* start = t.open(c.fromFirst);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(clipOf(*start), c.fromFirst ? expected.front() : expected.back()) << c.name;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const ClipRecord* r = c.steps[i] > 0 ? t.next() : t.previous();
            if (c.want[i] < 0) {
                EXPECT_EQ(r, nullptr) << c.name << ' ' << i;
            } else {
                ASSERT_NE(r, nullptr) << c.name << ' ' << i;
                EXPECT_EQ(clipOf(*r), expected[size_t(c.want[i])]) << c.name << ' ' << i;
            }
        }
        t.close();
        EXPECT_EQ(t.current(), nullptr);
    }
}

TEST(ClipTracker, ClipsWithoutFramesAreNotWalked) {
    // The only clips lie in a partition that holds no frames; frames elsewhere do not help.
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}, {0, 10}});
    img.addClips(1, {{200, 210, 0, 5, 1}});
    ClipTracker t;
    t.attach(&img.group(), false);
    EXPECT_EQ(t.open(true), nullptr);
    EXPECT_EQ(t.last(), nullptr);
    EXPECT_EQ(t.next(), nullptr);
    EXPECT_EQ(t.current(), nullptr);

    ClipTracker detached;
    EXPECT_EQ(detached.first(), nullptr);
    t.detach();
    EXPECT_EQ(t.first(), nullptr);
}

TEST(ClipTracker, ClipBankWithOffsetsOutOfStepKeepsItsClips) {
    Layout l;
    // The first clip bank's index end no longer matches its data end: the reader reads on, its slots
    // keep their clips and the bank is not marked damaged.
    Bank* first = l.img.group().firstPartition()->banksOfType(BankType::CLIP)->head();
    first->lastIndexOffset += 64;
    ClipTracker t;
    t.attach(&l.img.group(), false);
    EXPECT_EQ(walk(t, true), expected);
    std::vector<Clip> back(expected.rbegin(), expected.rend());
    EXPECT_EQ(walk(t, false), back);
    EXPECT_EQ(first->flags & Bank::INDEX_DAMAGED, 0);
}
