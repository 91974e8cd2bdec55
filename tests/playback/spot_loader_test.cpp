// The spot loader over images written with our frame writer: one Spot per generation that recorded the
// second, newest first, against a brute-force answer over the frame list; the probe bound; duplicates
// after a clock set-back; the first key frame's generation; stops and failures reported to the sink.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "playback/LoaderSink.h"
#include "playback/SpotLoader.h"
#include "storage/records/BankType.h"
#include "storage/records/ClipRecord.h"
#include "support/GenerationRecording.h"

using namespace Vorel;
using namespace Vorel::playtest;

namespace {

class TestSpotLoader : public SpotLoader, public LoaderSink {
public:
    TestSpotLoader() { setSink(this); }

    int probes = 0;
    std::function<void(const Spot&)> probeHook;
    std::function<bool(const Spot&)> acceptHook;
    std::vector<bool> loads; // the complete flag of each loaded() call

    bool trackerLeftOpen() const { return tracker.isOpen() || tracker.group() != nullptr; }

    std::vector<Spot> load(StorageGroup& group, PackedTime t) {
        requestedTime = t;
        probes = 0;
        run(&group);
        return std::vector<Spot>(spots().begin(), spots().begin() + count());
    }

protected:
    bool accept(const Spot& s) override { return acceptHook ? acceptHook(s) : SpotLoader::accept(s); }
    void onProbe(const Spot& p) override {
        ++probes;
        if (probeHook)
            probeHook(p);
    }
    void spanFound(const ClipRecord&) override { ADD_FAILURE() << "a spot loader lists no spans"; }
    void loaded(bool complete) override { loads.push_back(complete); }
};

std::string text(const std::vector<Spot>& spots) {
    std::ostringstream o;
    for (const Spot& s : spots)
        o << s.generation << '/' << s.time.minute() << ':' << s.time.second() << '.' << s.tick << ' ';
    return o.str();
}

Spot at(uint32_t second, uint32_t generation, uint32_t tick = 0) {
    return testkit::spotAt(second, tick, generation);
}

} // namespace

TEST(SpotLoader, RandomGenerationsMatchTheBruteForceAnswer) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        const bool spoil = seed % 3 == 0;
        const Recording rec = randomRecording(rng, 10, spoil);
        const std::vector<PlainFrame> frames = plainFrames(rec);
        testkit::PlaybackImage img;
        StorageGroup& group = rec.write(img);
        for (int q = 0; q < 4; ++q) {
            // Mostly seconds that hold frames, so that most generations have something to find.
            const PackedTime t = rng() % 4 ? frames[rng() % frames.size()].spot.time : timeAt(rng() % 330);
            TestSpotLoader loader;
            const std::vector<Spot> got = loader.load(group, t);
            const std::string where = "seed " + std::to_string(seed) + " query " + std::to_string(q);
            EXPECT_EQ(text(got), text(bruteSpots(frames, t))) << where;
            EXPECT_EQ(std::set<Spot>(got.begin(), got.end()).size(), got.size()) << where << " duplicates";
            EXPECT_EQ(loader.loads, std::vector<bool>{true}) << where;
            EXPECT_FALSE(loader.trackerLeftOpen()) << where;
            if (!spoil) {
                EXPECT_LE(loader.probes, 2 * int(generationCount(frames) + 1)) << where;
            }
        }
    }
}

TEST(SpotLoader, Cases) {
    struct Case {
        const char* name;
        std::vector<testkit::Shot> frames; // one time-lapse bank
        uint32_t second;
        std::vector<Spot> expected;
    };
    const Case cases[] = {
        // The clock was set back once and 10:00:10 was recorded in both generations: newest first, the
        // last frame of the second in each.
        {"set back once",
         {{0, 5, 0, 0, 1},
          {0, 10, 0, 0, 1},
          {0, 10, 4, 1, 1},
          {0, 12, 0, 1, 1},
          {0, 8, 0, 0, 2},
          {0, 10, 2, 1, 2}},
         10,
         {at(10, 2, 2), at(10, 1, 4)}},
        {"second recorded in no generation", {{0, 5, 0, 0, 1}, {0, 15, 0, 0, 1}, {0, 9, 0, 0, 2}}, 10, {}},
        // Generation 3 recorded only after the second: the probe of generation 3 lands on the frame of
        // generation 2, which is listed once and settles generation 2.
        {"landing in an earlier generation",
         {{0, 1, 0, 0, 1}, {0, 10, 0, 0, 1}, {0, 10, 0, 0, 2}, {0, 30, 0, 0, 3}},
         10,
         {at(10, 2), at(10, 1)}},
        // Generation 1 has no key frame: the search stops above it.
        {"before the first key frame",
         {{0, 10, 0, 1, 1}, {0, 11, 0, 1, 1}, {0, 3, 0, 0, 2}, {0, 10, 0, 1, 2}},
         10,
         {at(10, 2)}},
        {"generations far apart",
         {{0, 10, 0, 0, 1}, {0, 10, 0, 0, 3000000000u}, {0, 10, 0, 0, 0xFFFFFFFEu}},
         10,
         {at(10, 0xFFFFFFFEu), at(10, 3000000000u), at(10, 1)}},
        {"no key frame at all", {{0, 10, 0, 1, 1}}, 10, {}},
    };
    for (const Case& c : cases) {
        testkit::PlaybackImage img;
        img.addFrames(0, BankType::TIME_LAPSE, c.frames);
        TestSpotLoader loader;
        EXPECT_EQ(text(loader.load(img.group(), timeAt(c.second))), text(c.expected)) << c.name;
        EXPECT_EQ(loader.loads, std::vector<bool>{true}) << c.name;
        EXPECT_LE(loader.probes, 8) << c.name;
    }
}

TEST(SpotLoader, EmptyRecordingAndInvalidTime) {
    testkit::PlaybackImage empty;
    TestSpotLoader loader;
    EXPECT_TRUE(loader.load(empty.group(), timeAt(10)).empty());
    EXPECT_EQ(loader.loads, std::vector<bool>{true});

    testkit::PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 10, 0, 0, 1}});
    TestSpotLoader invalid;
    EXPECT_TRUE(invalid.load(img.group(), PackedTime::invalid()).empty());
    EXPECT_EQ(invalid.probes, 0);
}

TEST(SpotLoader, AcceptFiltersAndTheTableHoldsAThousand) {
    std::vector<testkit::Shot> frames;
    for (uint32_t g = 1; g <= 1005; ++g)
        frames.push_back({0, 10, 0, 0, g});
    testkit::PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, frames);
    TestSpotLoader all;
    const std::vector<Spot> got = all.load(img.group(), timeAt(10));
    ASSERT_EQ(got.size(), 1000u);
    EXPECT_EQ(got.front(), at(10, 1005));
    EXPECT_EQ(got.back(), at(10, 6));

    TestSpotLoader odd;
    odd.acceptHook = [](const Spot& s) { return s.generation % 2 == 1; };
    const std::vector<Spot> some = odd.load(img.group(), timeAt(10));
    ASSERT_EQ(some.size(), 503u);
    EXPECT_EQ(some.front(), at(10, 1005));
    EXPECT_EQ(some.back(), at(10, 1));
    EXPECT_LE(odd.probes, 1006); // a refused Spot still settles its generation
}

TEST(SpotLoader, DamagedEntriesAreNeverListed) {
    Recording rec;
    rec.banks.push_back({0,
                         BankType::TIME_LAPSE,
                         {{0, 1, 0, 1, 1}, // damaged: the walk starts on a damaged entry
                          {0, 2, 0, 0, 1},
                          {0, 10, 0, 0, 1},
                          {0, 10, 1, 1, 1},
                          {0, 10, 2, 1, 1}, // damaged: the frame before it is the last of the second
                          {0, 4, 0, 0, 2},
                          {0, 10, 0, 1, 2}}, // damaged: generation 2 has nothing at 10:00:10
                         {0, 4, 6}});
    testkit::PlaybackImage img;
    StorageGroup& group = rec.write(img);
    TestSpotLoader loader;
    EXPECT_EQ(text(loader.load(group, timeAt(10))), text({at(10, 1, 1)}));
}

TEST(SpotLoader, StopsAndFailuresReachTheSink) {
    std::vector<testkit::Shot> frames;
    for (uint32_t g = 1; g <= 8; ++g)
        frames.push_back({0, 10, 0, 0, g});
    testkit::PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, frames);

    TestSpotLoader stopped;
    stopped.probeHook = [&](const Spot& p) {
        if (p.generation == 6)
            stopped.requestStop();
    };
    const std::vector<Spot> partial = stopped.load(img.group(), timeAt(10));
    EXPECT_LE(partial.size(), 3u);
    EXPECT_TRUE(stopped.stopped());
    EXPECT_EQ(stopped.loads, std::vector<bool>{false});
    EXPECT_FALSE(stopped.trackerLeftOpen());

    TestSpotLoader failing;
    failing.probeHook = [](const Spot& p) {
        if (p.generation == 6)
            throw Exception("test failure", 6, __FILE__, __LINE__);
    };
    failing.load(img.group(), timeAt(10));
    EXPECT_EQ(failing.loads, std::vector<bool>{false});
    EXPECT_FALSE(failing.trackerLeftOpen());
    EXPECT_FALSE(failing.isRunning());

    // Both run whole the next time.
    stopped.probeHook = nullptr;
    failing.probeHook = nullptr;
    EXPECT_EQ(stopped.load(img.group(), timeAt(10)).size(), 8u);
    EXPECT_EQ(failing.load(img.group(), timeAt(10)).size(), 8u);
    EXPECT_EQ(failing.loads, (std::vector<bool>{false, true}));
}
