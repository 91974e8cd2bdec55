// The frame tracker over images written with our frame writer: merge order against an oracle that reads the
// raw index entries, positioning by Spot across partition gaps, direction changes, channel masks, the
// plugin stack and the data it lets through, save and return.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "playback/FrameTracker.h"
#include "storage/records/BankType.h"
#include "support/Oracle.h"
#include "testkit/playback/AcceptAllFrames.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::playtest;
using namespace Vorel::testkit;

namespace {

std::string line(const Frame& f) {
    std::ostringstream o;
    o << unsigned(f.channel) << ' ' << f.time.generation << ' ' << f.time.time.value() << ' ' << f.time.tick
      << ' ' << f.dataPosition << '\n';
    return o.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l + "\n");
    return out;
}

using AcceptAll = Vorel::testkit::AcceptAllFrames;

struct AcceptChannel : FrameTracker::Plugin {
    AcceptChannel(FrameTracker& t, uint8_t ch) : FrameTracker::Plugin(t), channel(ch) {}
    bool accept(const Frame& f) override { return f.channel == channel; }
    uint8_t channel;
};

// Random frames with many equal spots (seconds drawn from a small range) for each chain of a partition.
std::vector<Shot> randomChain(std::mt19937& rng, uint8_t channel, uint32_t from, uint32_t count) {
    std::vector<Shot> frames;
    uint32_t s = from;
    for (uint32_t i = 0; i < count; ++i) {
        s += rng() % 3; // steps of 0, 1 or 2 seconds: ties within and across chains
        frames.push_back({channel, s, uint32_t(rng() % 2)});
    }
    // Ticks must not go back within one second.
    for (size_t i = 1; i < frames.size(); ++i)
        if (frames[i].time.time == frames[i - 1].time.time && frames[i].time.tick < frames[i - 1].time.tick)
            frames[i].time.tick = frames[i - 1].time.tick;
    return frames;
}

} // namespace

TEST(FrameTracker, MergeOrderMatchesTheIndexOracleBothWays) {
    for (uint32_t seed : {1u, 7u, 42u}) {
        std::mt19937 rng(seed);
        PlaybackImage img;
        // Partition 0: both time-lapse chains and three pre-event cameras; partition 1, later: two chains,
        // one of them split over two banks.
        img.addFrames(0, BankType::TIME_LAPSE, randomChain(rng, 0, 0, 40));
        img.addFrames(0, BankType::EVENT, randomChain(rng, 1, 0, 30));
        img.addFrames(0, BankType::PRE_EVENT + 0, randomChain(rng, 0, 5, 20));
        img.addFrames(0, BankType::PRE_EVENT + 3, randomChain(rng, 3, 0, 25));
        img.addFrames(0, BankType::PRE_EVENT + 31, randomChain(rng, 31, 2, 10));
        img.addFrames(1, BankType::TIME_LAPSE, randomChain(rng, 2, 600, 15));
        img.addFrames(1, BankType::TIME_LAPSE, randomChain(rng, 2, 700, 15));
        img.addFrames(1, BankType::PRE_EVENT + 5, randomChain(rng, 5, 600, 30));
        FrameTracker t;
        t.attach(&img.group(), false);

        std::vector<std::string> args{img.writeImageFile("merge_oracle_" + std::to_string(seed) + ".img"),
                                      std::to_string(img.frameIndexBase())};
        for (const std::string& a : img.bankArgs())
            args.push_back(a);
        const std::vector<std::string> expected = lines(runOracle("merge_oracle.py", args));
        ASSERT_EQ(expected.size(), 185u) << "oracle failed";

        std::vector<std::string> forward;
        for (const Frame* f = t.open(true); f != nullptr; f = t.next()) {
            forward.push_back(line(*f));
            ASSERT_LE(forward.size(), expected.size());
        }
        EXPECT_EQ(forward, expected) << "seed " << seed;

        std::vector<std::string> backward;
        for (const Frame* f = t.last(); f != nullptr; f = t.previous()) {
            backward.insert(backward.begin(), line(*f));
            ASSERT_LE(backward.size(), expected.size());
        }
        EXPECT_EQ(backward, expected) << "seed " << seed;
    }
}

TEST(FrameTracker, TurningAroundOutputsTheNeighbourNotTheCurrentFrame) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 1}, {0, 3}, {0, 5}, {0, 7}});
    img.addFrames(0, BankType::PRE_EVENT + 1, {{1, 2}, {1, 4}, {1, 6}});
    FrameTracker t;
    t.attach(&img.group(), false);
    std::vector<uint32_t> seen;
    auto sec = [](const Frame* f) { return f ? uint32_t(f->time.time.second()) : 99u; };
    seen.push_back(sec(t.open(true))); // 1
    seen.push_back(sec(t.next()));     // 2
    seen.push_back(sec(t.next()));     // 3
    seen.push_back(sec(t.next()));     // 4
    seen.push_back(sec(t.previous())); // 3
    seen.push_back(sec(t.previous())); // 2
    seen.push_back(sec(t.next()));     // 3
    seen.push_back(sec(t.next()));     // 4
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 3, 2, 3, 4}));
}

TEST(FrameTracker, MoveToAcrossGapsAndEnds) {
    PlaybackImage img;
    // Partition 0 covers seconds 10..20, partition 1 seconds 100..110.
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 10}, {0, 15}, {0, 20}});
    img.addFrames(1, BankType::TIME_LAPSE, {{0, 100}, {0, 105}, {0, 110}});
    FrameTracker t;
    t.attach(&img.group(), false);
    t.open(true);
    struct Case {
        uint32_t second;
        bool forward;
        bool found;
        uint32_t restsOn; // second of current() afterwards
    };
    const Case cases[] = {
        {15, true, true, 15},   {15, false, true, 15},    {12, true, true, 15},    {12, false, true, 10},
        {50, true, false, 100}, {50, false, false, 20},   {200, true, false, 110}, {1, false, false, 10},
        {1, true, false, 10},   {200, false, false, 110}, {105, true, true, 105},
    };
    auto sec = [](const Frame* f) { return f->time.time.minute() * 60u + f->time.time.second(); };
    for (const Case& c : cases) {
        const Frame* f = t.moveTo(testkit::spotAt(c.second), c.forward);
        EXPECT_EQ(f != nullptr, c.found) << c.second << " fwd=" << c.forward;
        const Frame* cur = t.current();
        ASSERT_NE(cur, nullptr) << c.second << " fwd=" << c.forward;
        EXPECT_EQ(sec(cur), c.restsOn) << c.second << " fwd=" << c.forward;
    }
    // After a gap landing, next goes on from the frame landed on.
    t.moveTo(testkit::spotAt(50), true);
    const Frame* n = t.next();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(sec(n), 105u);
}

TEST(FrameTracker, ChannelMaskStepsOverBanksWithoutItsCameras) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 1}, {0, 2}});
    img.addFrames(0, BankType::TIME_LAPSE, {{1, 3}, {1, 4}});
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 5}, {0, 6}});
    FrameTracker t;
    t.attach(&img.group(), false);
    t.setChannels(1u << 0);
    std::vector<unsigned> seconds;
    for (const Frame* f = t.open(true); f != nullptr; f = t.next())
        seconds.push_back(f->time.time.second());
    EXPECT_EQ(seconds, (std::vector<unsigned>{1, 2, 5, 6}));
    seconds.clear();
    for (const Frame* f = t.last(); f != nullptr; f = t.previous())
        seconds.push_back(f->time.time.second());
    EXPECT_EQ(seconds, (std::vector<unsigned>{6, 5, 2, 1}));
    // Positioning is not filtered by the mask.
    const Frame* f = t.moveTo(testkit::spotAt(3), true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->channel, 1);
}

TEST(FrameTracker, DataIsReadOnlyForFramesTheTopPluginAccepts) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 1}, {1, 2}, {0, 3}});
    FrameTracker t;
    t.attach(&img.group(), false);
    std::vector<uint8_t> buffer(4096, 0xEE);
    t.setBuffer(buffer.data(), uint32_t(buffer.size()));

    ASSERT_NE(t.open(true), nullptr);
    EXPECT_FALSE(t.dataLoaded()); // no plugin: never read
    EXPECT_EQ(buffer[0], 0xEE);
    {
        AcceptAll all(t);
        {
            AcceptChannel only1(t, 1);
            EXPECT_EQ(t.topPlugin(), &only1);
            t.first();
            EXPECT_FALSE(t.dataLoaded());
            const Frame* f = t.next();
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(t.dataLoaded());
            // The bytes written for this frame: makeFrame's pattern for its seed.
            testkit::OwnedFrame expect = testkit::makeFrame(1, 1, f->time, f->size, 1, 1);
            ASSERT_EQ(f->size, expect.bytes.size());
            EXPECT_TRUE(std::equal(expect.bytes.begin(), expect.bytes.end(), buffer.begin()));
        }
        EXPECT_EQ(t.topPlugin(), &all);
        t.first();
        EXPECT_TRUE(t.dataLoaded());
        // A buffer too small for the frame: not loaded.
        t.setBuffer(buffer.data(), 8);
        t.first();
        EXPECT_FALSE(t.dataLoaded());
    }
    EXPECT_EQ(t.topPlugin(), nullptr);
}

TEST(FrameTracker, MarkAndRestore) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 1}, {0, 3}, {0, 5}});
    img.addFrames(1, BankType::TIME_LAPSE, {{0, 100}, {0, 103}});
    FrameTracker t;
    t.attach(&img.group(), false);
    t.open(true);
    t.mark(); // hung: position saved
    t.next();
    const Frame* f = t.next();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->time.time.second(), 5u);
    t.next(); // into partition 1
    t.next();
    f = t.restore();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->time.time.second(), 1u);
    f = t.next();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->time.time.second(), 3u);

    FrameTracker u;
    u.attach(&img.group(), false);
    u.mark(); // not hung: nothing saved
    u.open(true);
    EXPECT_EQ(u.restore(), nullptr);
    EXPECT_EQ(u.current(), nullptr);
}

TEST(FrameTracker, EmptyGroupAndDetachedTracker) {
    PlaybackImage img;
    FrameTracker t;
    EXPECT_EQ(t.first(), nullptr);
    EXPECT_EQ(t.next(), nullptr);
    t.attach(&img.group(), false);
    EXPECT_EQ(t.open(true), nullptr);
    EXPECT_EQ(t.moveTo(testkit::spotAt(5), true), nullptr);
    EXPECT_EQ(t.previous(), nullptr);
    t.detach();
    EXPECT_EQ(t.channels(), 0u);
}

TEST(FrameTracker, NonMonotonicPreEventBankEndsWithoutRepeats) {
    // A recorder clock set back inside a pre-event bank: its spots go 1, 5, 3, 7, 4, 9.
    const std::vector<std::vector<uint32_t>> banks{{1, 5, 3, 7, 4, 9}, {9, 2, 8, 1}, {3, 3, 1, 1}};
    for (const auto& seconds : banks) {
        PlaybackImage img;
        std::vector<Shot> pre;
        for (uint32_t s : seconds)
            pre.push_back({0, s});
        img.addFrames(0, BankType::PRE_EVENT, pre);
        img.addFrames(0, BankType::TIME_LAPSE, {{1, 2}, {1, 4}, {1, 6}, {1, 8}});
        FrameTracker t;
        t.attach(&img.group(), false);
        const size_t total = seconds.size() + 4;
        std::vector<std::pair<unsigned, uint32_t>> seen;
        for (const Frame* f = t.open(true); f != nullptr && seen.size() <= total; f = t.next()) {
            const std::pair<unsigned, uint32_t> key{f->channel, f->dataPosition};
            EXPECT_EQ(std::count(seen.begin(), seen.end(), key), 0) << "output twice: " << f->dataPosition;
            seen.push_back(key);
        }
        EXPECT_LE(seen.size(), total);
        EXPECT_GE(seen.size(), 4u); // at least the time-lapse frames
    }
}

TEST(FrameTracker, PreEventReSeekOverARefusedBankNeverGoesBack) {
    // Camera 0's pre-event chain: a bank the reader refuses (its segment count is more than it holds) ahead
    // of one whose spots go back (5, 6, 2, 7). Re-seeking at 6 lands on the refused bank; the walk must go
    // on after the frames it gave, not give them again.
    PlaybackImage img;
    Bank* refused = img.addFrames(0, BankType::PRE_EVENT, {{0, 0}, {0, 20}});
    img.addFrames(0, BankType::PRE_EVENT, {{0, 5}, {0, 6}, {0, 2}, {0, 7}});
    ASSERT_NE(refused, nullptr);
    refused->segmentCount = 200;
    FrameTracker t;
    t.attach(&img.group(), false);
    std::vector<int> seconds;
    for (const Frame* f = t.open(true); f != nullptr && seconds.size() <= 8; f = t.next())
        seconds.push_back(f->time.time.second());
    EXPECT_EQ(seconds, (std::vector<int>{5, 6, 2, 7}));
}
