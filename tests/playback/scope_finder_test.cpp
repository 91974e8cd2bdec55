// The scope finder over images written with our frame writer: the searches by generation against a
// brute-force answer over the frame list, the probe bound, duplicates after a clock set-back, the
// documented cases, stops, damaged entries and failures.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "playback/ScopeFinder.h"
#include "storage/records/BankType.h"
#include "support/GenerationRecording.h"

using namespace Vorel;
using namespace Vorel::playtest;

namespace {

class TestScopeFinder : public ScopeFinder<Frame, FrameTracker>, public ScopeReport {
public:
    TestScopeFinder() { setReport(this); }

    int forwardProbes = 0;
    int backwardProbes = 0;
    std::function<void(const Spot&, bool)> probeHook;

    // The report.
    int reports = 0;
    int failures = 0;
    bool reportedStopped = false;
    std::vector<TimeRange> reported;

    bool trackerOpenAfterRun() const { return tracker.isOpen() || tracker.group() != nullptr; }

    void find(StorageGroup& group, PackedTime from, PackedTime to) {
        requestedFrom = searchFrom = from;
        requestedTo = searchTo = to;
        forwardProbes = backwardProbes = 0;
        run(&group);
    }

    std::vector<TimeRange> result() const {
        return std::vector<TimeRange>(scopes().begin(), scopes().begin() + scopeCount());
    }

protected:
    void attachTracker() override { tracker.attach(storageGroup(), false); }
    void onProbe(const Spot& probe, bool forward) override {
        ++(forward ? forwardProbes : backwardProbes);
        if (probeHook)
            probeHook(probe, forward);
    }
    void scopesFound(const TimeRange* scopes, int count, bool stopped) override {
        ++reports;
        reportedStopped = stopped;
        reported.assign(scopes, scopes + count);
    }
    void scopeSearchFailed(const Exception&) override { ++failures; }
};

std::string text(const Spot& s) {
    if (!s.isValid())
        return "open";
    std::ostringstream o;
    o << s.generation << '/' << s.time.hour() << ':' << s.time.minute() << ':' << s.time.second() << '.'
      << s.tick;
    return o.str();
}

std::string text(const std::vector<TimeRange>& scopes) {
    std::string out;
    for (const TimeRange& r : scopes)
        out += "[" + text(r.begin) + " " + text(r.end) + "] ";
    return out;
}

Spot at(uint32_t second, uint32_t generation, uint32_t tick = 0) {
    return testkit::spotAt(second, tick, generation);
}

} // namespace

// The property: random generation sets, open and closed bounds, with and without damaged entries.
TEST(ScopeFinder, RandomGenerationsMatchTheBruteForceAnswer) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        const bool spoil = seed % 3 == 0;
        const Recording rec = randomRecording(rng, 10, spoil);
        const std::vector<PlainFrame> frames = plainFrames(rec);
        testkit::PlaybackImage img;
        StorageGroup& group = rec.write(img);

        for (int q = 0; q < 4; ++q) {
            // Bounds at frame seconds (exact hits) or anywhere; sometimes open.
            const uint32_t s1 = rng() % 2 ? frames[rng() % frames.size()].spot.time.second() +
                                                60u * frames[rng() % frames.size()].spot.time.minute()
                                          : rng() % 330;
            const uint32_t s2 = s1 + rng() % 150;
            const bool openBegin = rng() % 5 == 0, openEnd = rng() % 5 == 0;
            const PackedTime from = openBegin ? PackedTime::invalid() : timeAt(s1);
            const PackedTime to = openEnd ? PackedTime::invalid() : timeAt(s2);
            const PackedTime searchFrom = openBegin ? PackedTime(1970, 1, 1, 0, 0, 0) : from;
            const PackedTime searchTo = openEnd ? PackedTime(2033, 12, 31, 23, 59, 59) : to;

            TestScopeFinder finder;
            finder.find(group, from, to);
            const std::vector<TimeRange> expected =
                bruteScopes(bruteBegins(frames, openBegin, searchFrom, searchTo),
                            bruteEnds(frames, openEnd, searchFrom, searchTo));
            const std::string where = "seed " + std::to_string(seed) + " query " + std::to_string(q);
            EXPECT_EQ(text(finder.result()), text(expected)) << where;
            EXPECT_EQ(finder.reports, 1) << where;
            EXPECT_FALSE(finder.stopped()) << where;
            EXPECT_FALSE(finder.trackerOpenAfterRun()) << where;

            std::set<std::pair<Spot, Spot>> seen;
            for (const TimeRange& r : finder.result()) {
                EXPECT_TRUE(seen.insert({r.begin, r.end}).second) << where << " duplicate " << text({r});
                if (r.begin.isValid() && r.end.isValid()) {
                    EXPECT_LE(r.begin, r.end) << where;
                }
            }
            if (!spoil) {
                // Damaged entries cost extra positionings; a sound index keeps to two probes a generation.
                const int bound = 2 * int(generationCount(frames) + 1);
                EXPECT_LE(finder.forwardProbes, bound) << where;
                EXPECT_LE(finder.backwardProbes, bound) << where;
            }
        }
    }
}

TEST(ScopeFinder, DocumentedCases) {
    struct Case {
        const char* name;
        std::vector<testkit::Shot> frames; // one time-lapse bank
        uint32_t from, to;                 // seconds after 10:00:00
        std::vector<TimeRange> expected;
    };
    const uint32_t h = 3600;
    const Case cases[] = {
        // 10:00 to 12:00 recorded, 11:00 to 11:30 asked: first frame at or after, last at or before.
        {"one generation",
         {{0, 0}, {0, h - 7}, {0, h + 5, 2}, {0, h + 1800}, {0, h + 1800, 3}, {0, h + 1801}, {0, 2 * h}},
         h,
         h + 1800,
         {{at(h + 5, 1, 2), at(h + 1800, 1, 3)}}},
        // Three generations that each cover the request: three begins, three ends, six scopes.
        {"three generations",
         {{0, 0, 0, 0, 1},
          {0, 40, 0, 0, 1},
          {0, 60, 0, 0, 1},
          {0, 100, 0, 0, 1},
          {0, 0, 0, 0, 2},
          {0, 40, 0, 0, 2},
          {0, 60, 0, 0, 2},
          {0, 100, 0, 0, 2},
          {0, 0, 0, 0, 3},
          {0, 40, 0, 0, 3},
          {0, 60, 0, 0, 3},
          {0, 100, 0, 0, 3}},
         10,
         90,
         {{at(40, 1), at(60, 1)},
          {at(40, 1), at(60, 2)},
          {at(40, 1), at(60, 3)},
          {at(40, 2), at(60, 2)},
          {at(40, 2), at(60, 3)},
          {at(40, 3), at(60, 3)}}},
        // Generation 1 ends before the request: its probe lands in generation 4, searched next.
        {"generation before the request",
         {{0, 1, 0, 0, 1}, {0, 2, 0, 0, 1}, {0, 30, 0, 0, 4}, {0, 40, 0, 0, 4}},
         20,
         35,
         {{at(30, 4), at(30, 4)}}},
        // A frame at exactly the begin is taken in a later generation, once.
        {"exact begin in a later generation",
         {{0, 1, 0, 0, 1}, {0, 20, 0, 0, 2}, {0, 50, 0, 0, 2}},
         20,
         60,
         {{at(20, 2), at(50, 2)}}},
        // After a set-back the new generation starts at exactly the begin, while the old one went on to
        // the range's end: both generations begin, and the new generation's begin is found once.
        {"segment starting at the chosen second",
         {{0, 0, 0, 0, 1}, {0, 30, 0, 0, 1}, {0, 70, 0, 0, 1}, {0, 10, 0, 0, 2}, {0, 40, 0, 0, 2}},
         10,
         70,
         {{at(30, 1), at(70, 1)}, {at(30, 1), at(40, 2)}, {at(10, 2), at(40, 2)}}},
        // An exact end in an earlier generation than the probe's, found once.
        {"exact end in an earlier generation",
         {{0, 5, 0, 0, 1}, {0, 50, 0, 0, 1}, {0, 80, 0, 0, 2}, {0, 90, 0, 0, 2}},
         0,
         50,
         {{at(5, 1), at(50, 1)}}},
        {"nothing in range", {{0, 1, 0, 0, 1}, {0, 90, 0, 0, 1}, {0, 2, 0, 0, 2}}, 20, 60, {}},
    };
    for (const Case& c : cases) {
        testkit::PlaybackImage img;
        img.addFrames(0, BankType::TIME_LAPSE, c.frames);
        TestScopeFinder finder;
        finder.find(img.group(), timeAt(c.from), timeAt(c.to));
        EXPECT_EQ(text(finder.result()), text(c.expected)) << c.name;
        EXPECT_EQ(text(finder.reported), text(c.expected)) << c.name;
        EXPECT_EQ(finder.reports, 1) << c.name;
    }
}

// With a camera choice only the chosen cameras' pictures are begins and ends: a range where only other
// cameras (or only sound) were recorded has no scope; without a choice every frame counts, as before.
TEST(ScopeFinder, ACameraChoiceCountsOnlyThoseCamerasPictures) {
    using testkit::Shot;
    struct Case {
        const char* name;
        std::vector<Shot> frames; // one time-lapse bank, several cameras
        uint32_t cameras;
        std::vector<TimeRange> expected; // for the request 20..60
    };
    const std::vector<Shot> mixed = {{0, 5},           {1, 25},         {1, 30, 0, 1},    {0, 40, 0, 2},
                                     {1, 55},          {0, 80},         {0, 10, 0, 0, 2}, {0, 30, 0, 0, 2},
                                     {1, 35, 0, 0, 2}, {0, 50, 0, 1, 2}};
    const Case cases[] = {
        {"no choice",
         mixed,
         ScopeFinder<Frame, FrameTracker>::allCameras,
         {{at(25, 1), at(55, 1)}, {at(25, 1), at(50, 2)}, {at(30, 2), at(50, 2)}}},
        // Camera 1 recorded in generation 1 only: generation 2's begin is its own frame at 35.
        {"camera 1", mixed, 0x2, {{at(25, 1), at(55, 1)}, {at(25, 1), at(35, 2)}, {at(35, 2), at(35, 2)}}},
        // Camera 0 has only sound in generation 1's range: generation 2 alone.
        {"camera 0", mixed, 0x1, {{at(30, 2), at(50, 2)}}},
        {"an unrecorded camera", mixed, 0x4, {}},
        {"only other cameras in the range", {{0, 5}, {1, 30}, {1, 40}, {0, 70}}, 0x1, {}},
        {"only sound in the range", {{0, 5}, {0, 30, 0, 2}, {0, 70}}, 0x1, {}},
        {"both cameras", {{0, 5}, {1, 30}, {0, 40}, {1, 50}, {0, 70}}, 0x3, {{at(30, 1), at(50, 1)}}},
    };
    for (const Case& c : cases) {
        testkit::PlaybackImage img;
        img.addFrames(0, BankType::TIME_LAPSE, c.frames);
        TestScopeFinder finder;
        finder.setCameras(c.cameras);
        finder.find(img.group(), timeAt(20), timeAt(60));
        EXPECT_EQ(text(finder.result()), text(c.expected)) << c.name;
        EXPECT_EQ(finder.reports, 1) << c.name;
        EXPECT_FALSE(finder.reportedStopped) << c.name;
    }
}

TEST(ScopeFinder, NoFramesGiveNoScopesAndStillReport) {
    testkit::PlaybackImage img;
    TestScopeFinder finder;
    finder.find(img.group(), timeAt(0), timeAt(10));
    EXPECT_EQ(finder.scopeCount(), 0);
    EXPECT_EQ(finder.reports, 1);
    EXPECT_FALSE(finder.reportedStopped);
    EXPECT_EQ(finder.forwardProbes + finder.backwardProbes, 0);
}

TEST(ScopeFinder, OpenBoundsSearchOneGenerationAndGetDefaults) {
    testkit::PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE,
                  {{0, 10, 0, 0, 1},
                   {0, 20, 0, 0, 1},
                   {0, 10, 0, 0, 2},
                   {0, 20, 0, 0, 2},
                   {0, 10, 0, 0, 3},
                   {0, 20, 0, 0, 3}});
    struct Case {
        bool openFrom, openTo;
        std::vector<TimeRange> expected;
    };
    const Case cases[] = {
        // Open begin: the first generation only, from its first frame.
        {true, false, {{at(10, 1), at(10, 1)}, {at(10, 1), at(10, 2)}, {at(10, 1), at(10, 3)}}},
        // Open end: the last generation only, to its last frame.
        {false, true, {{at(20, 1), at(20, 3)}, {at(20, 2), at(20, 3)}, {at(20, 3), at(20, 3)}}},
        {true, true, {{at(10, 1), at(20, 3)}}},
    };
    for (const Case& c : cases) {
        TestScopeFinder finder;
        // Asked from 10:00:15 (between the frames) to 10:00:15.
        finder.find(img.group(), c.openFrom ? PackedTime::invalid() : timeAt(15),
                    c.openTo ? PackedTime::invalid() : timeAt(15));
        EXPECT_EQ(text(finder.result()), text(c.expected)) << c.openFrom << c.openTo;
        EXPECT_EQ(finder.searchFrom, c.openFrom ? PackedTime(1970, 1, 1, 0, 0, 0) : timeAt(15));
        EXPECT_EQ(finder.searchTo, c.openTo ? PackedTime(2033, 12, 31, 23, 59, 59) : timeAt(15));
    }
}

// More than 100 matching generations: each search stops at 100 hits, and 100 scopes are kept.
TEST(ScopeFinder, AHundredHitsAtMost) {
    std::vector<testkit::Shot> frames;
    for (uint32_t g = 1; g <= 130; ++g)
        frames.push_back({0, 30, 0, 0, g});
    testkit::PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, frames);
    TestScopeFinder finder;
    finder.find(img.group(), timeAt(20), timeAt(40));
    ASSERT_EQ(finder.scopeCount(), 100);
    // Begins from generation 1 up, ends from generation 130 down: begin 1 pairs with the ends 31..130.
    EXPECT_EQ(finder.scopes()[0].begin, at(30, 1));
    EXPECT_EQ(finder.scopes()[0].end, at(30, 31));
    EXPECT_EQ(finder.scopes()[99].end, at(30, 130));
    EXPECT_LE(finder.forwardProbes, 101);
    EXPECT_LE(finder.backwardProbes, 101);
}

// Generations far apart: each probe past a generation jumps to the next one that holds frames.
TEST(ScopeFinder, HugeGenerationGapsTakeFewProbes) {
    testkit::PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE,
                  {{0, 5, 0, 0, 1},
                   {0, 50, 0, 0, 2000000000u},
                   {0, 90, 0, 0, 4000000000u},
                   {0, 95, 0, 0, 0xFFFFFFFEu}});
    TestScopeFinder finder;
    finder.find(img.group(), timeAt(40), timeAt(92));
    EXPECT_EQ(text(finder.result()), text({{at(50, 2000000000u), at(50, 2000000000u)},
                                           {at(50, 2000000000u), at(90, 4000000000u)},
                                           {at(90, 4000000000u), at(90, 4000000000u)}}));
    EXPECT_LE(finder.forwardProbes, 2 * 5);
    EXPECT_LE(finder.backwardProbes, 2 * 5);
}

// A stop during either search: no scopes (never the partial begins with open ends), reported as stopped.
TEST(ScopeFinder, StoppedSearchReportsNoScopes) {
    std::vector<testkit::Shot> frames;
    for (uint32_t g = 1; g <= 6; ++g)
        frames.push_back({0, 30, 0, 0, g});
    testkit::PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, frames);
    for (bool duringBegins : {true, false}) {
        TestScopeFinder finder;
        int seen = 0;
        finder.probeHook = [&](const Spot&, bool forward) {
            if (forward == duringBegins && ++seen == 3)
                finder.requestStop();
        };
        finder.find(img.group(), timeAt(20), timeAt(40));
        EXPECT_EQ(finder.scopeCount(), 0) << duringBegins;
        EXPECT_TRUE(finder.stopped()) << duringBegins;
        EXPECT_EQ(finder.reports, 1) << duringBegins;
        EXPECT_TRUE(finder.reportedStopped) << duringBegins;
        if (duringBegins) {
            EXPECT_EQ(finder.backwardProbes, 0); // the end search did not start
        }
        EXPECT_FALSE(finder.trackerOpenAfterRun());
        // The next run is whole again.
        finder.probeHook = nullptr;
        finder.find(img.group(), timeAt(20), timeAt(40));
        EXPECT_FALSE(finder.stopped());
        EXPECT_EQ(finder.scopeCount(), 21);
    }
}

// Entries that cannot be read are never bounds: the searches step over them to the sound frames.
TEST(ScopeFinder, DamagedEntriesAreNeverBounds) {
    Recording rec;
    rec.banks.push_back({0,
                         BankType::TIME_LAPSE,
                         {{0, 10, 0, 0, 1},
                          {0, 20, 0, 0, 1},
                          {0, 25, 0, 0, 1},
                          {0, 30, 0, 0, 1},
                          {0, 40, 0, 0, 1},
                          {0, 50, 0, 0, 1},
                          {0, 20, 0, 0, 2},
                          {0, 30, 0, 0, 2},
                          {0, 45, 0, 0, 2}},
                         {1, 4, 7}}); // 10:00:20 and 10:00:40 of generation 1, 10:00:30 of generation 2
    testkit::PlaybackImage img;
    StorageGroup& group = rec.write(img);
    TestScopeFinder finder;
    finder.find(group, timeAt(20), timeAt(40));
    EXPECT_EQ(text(finder.result()),
              text({{at(25, 1), at(30, 1)}, {at(25, 1), at(20, 2)}, {at(20, 2), at(20, 2)}}));
}

// A failure is reported to the owner, not swallowed, and leaves the tracker closed; the finder runs again.
TEST(ScopeFinder, FailureIsReportedAndTheTrackerLeftClosed) {
    testkit::PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 10, 0, 0, 1}, {0, 30, 0, 0, 2}});
    for (bool duringBegins : {true, false}) {
        TestScopeFinder finder;
        finder.probeHook = [&](const Spot&, bool forward) {
            if (forward == duringBegins)
                throw Exception("test failure", 6, __FILE__, __LINE__);
        };
        finder.find(img.group(), timeAt(0), timeAt(40));
        EXPECT_EQ(finder.failures, 1);
        EXPECT_EQ(finder.reports, 0);
        EXPECT_FALSE(finder.trackerOpenAfterRun());
        EXPECT_FALSE(finder.isRunning());
        finder.probeHook = nullptr;
        finder.find(img.group(), timeAt(0), timeAt(40));
        EXPECT_EQ(finder.reports, 1);
        EXPECT_EQ(finder.scopeCount(), 3);
    }
}

namespace {
std::vector<std::string> traced;
void collectTrace(const char* text) {
    traced.emplace_back(text);
}
} // namespace

// The diagnostic trace of a run: both searches' headers, one line per probe with its verdict, the end.
TEST(ScopeFinder, TraceNamesEveryProbe) {
    testkit::PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE,
                  {{0, 20, 0, 0, 1}, {0, 30, 0, 0, 1}, {0, 15, 0, 0, 2}, {0, 50, 0, 0, 3}});
    TestScopeFinder finder;
    traced.clear();
    Trace::setHook(collectTrace);
    finder.find(img.group(), timeAt(15), timeAt(40));
    Trace::setHook(nullptr);
    const std::vector<std::string> expected{
        "Searching for begin 2012-05-08 10:00:15\n",
        "trying : 1 => 1 2012-05-08 10:00:20 => found!!! (in time ragne)\n",
        "trying : 2 => 2 2012-05-08 10:00:15 => found!!! (same time)\n",
        "trying : 3 => 3 2012-05-08 10:00:50 => -_-\n",
        "Searching for end   2012-05-08 10:00:40\n",
        "trying : 3 => 2 2012-05-08 10:00:15 => -_-\n",
        "trying : 2 => 2 2012-05-08 10:00:15 => found!!! (in time range)\n",
        "trying : 1 => 1 2012-05-08 10:00:30 => found!!! (in time range)\n",
        "ScopeFinder is done\n",
    };
    EXPECT_EQ(traced, expected);
    EXPECT_EQ(text(finder.result()),
              text({{at(20, 1), at(30, 1)}, {at(20, 1), at(15, 2)}, {at(15, 2), at(15, 2)}}));
}
