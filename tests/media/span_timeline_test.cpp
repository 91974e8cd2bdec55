// Recorded spans on one scale of seconds: merging, positions and their inverse, against a python3
// interval-set oracle, under UTC and a zone with DST changes.
#include "media/model/SpanTimeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "support/PythonCases.h"

using Vorel::PackedTime;
using Vorel::SpanTimeline;
using Vorel::Spot;
using Vorel::TimeRange;

namespace {

Spot at(int h, int m, int s = 0, std::uint32_t gen = 0) {
    return Spot(gen, PackedTime(2026, 5, 4, h, m, s), 0);
}
TimeRange range(Spot a, Spot b) {
    return TimeRange(a, b);
}

Spot parseSpot(std::uint32_t gen, const std::string& text) {
    int y, mo, d, h, mi, s;
    std::sscanf(text.c_str(), "%d-%d-%d-%d-%d-%d", &y, &mo, &d, &h, &mi, &s);
    return Spot(gen, PackedTime(y, mo, d, h, mi, s), 0);
}

class TimeZone : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        saved_ = old ? old : "";
        hadTz_ = old != nullptr;
        setenv("TZ", GetParam(), 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved_;
    bool hadTz_ = false;
};

} // namespace

TEST(SpanTimeline, TwoSpansWithAGap) {
    SpanTimeline t;
    t.addSpan(range(at(10, 0), at(10, 10)));
    t.addSpan(range(at(10, 20), at(10, 30)));
    EXPECT_EQ(t.sumSeconds(), 1200);
    EXPECT_EQ(t.secondsTo(at(10, 25)), 900);
    EXPECT_EQ(t.secondsTo(at(10, 15)), 600); // in the gap
    EXPECT_EQ(t.secondsTo(at(9, 0)), 0);
    EXPECT_EQ(t.secondsTo(at(11, 0)), 1200);
    EXPECT_EQ(t.timeAt(650), at(10, 20, 50));
    // Outside every span the last result stays.
    EXPECT_EQ(t.timeAt(5000), at(10, 20, 50));
    EXPECT_EQ(t.timeAt(-1), at(10, 20, 50));
}

TEST(SpanTimeline, MergeIsATrueUnion) {
    struct Case {
        std::vector<std::pair<Spot, Spot>> ranges;
        int total;
        std::size_t spans;
    };
    const Case cases[] = {
        // A span bridging two others joins all three.
        {{{at(10, 0), at(10, 10)}, {at(10, 20), at(10, 30)}, {at(10, 5), at(10, 25)}}, 1800, 1},
        {{{at(10, 0), at(10, 20)}, {at(10, 10), at(10, 30)}}, 1800, 1},
        {{{at(10, 10), at(10, 30)}, {at(10, 0), at(10, 20)}}, 1800, 1},
        // Contained, duplicated, reversed.
        {{{at(10, 0), at(10, 30)}, {at(10, 10), at(10, 20)}, {at(10, 0), at(10, 30)}}, 1800, 1},
        {{{at(10, 30), at(10, 0)}}, 1800, 1},
        // Touching spans add no gap.
        {{{at(10, 0), at(10, 10)}, {at(10, 10), at(10, 20)}}, 1200, 2},
        // Empty, invalid and cross-generation ranges add nothing.
        {{{at(10, 0), at(10, 0)}, {Spot(), at(10, 0)}, {at(10, 0), at(10, 5, 0, 1)}}, 0, 0},
    };
    for (const Case& c : cases) {
        SpanTimeline t;
        for (const auto& [a, b] : c.ranges)
            t.addSpan(range(a, b));
        EXPECT_EQ(t.sumSeconds(), c.total);
        EXPECT_EQ(t.spans().size(), c.spans);
    }
}

TEST(SpanTimeline, GenerationsFollowEachOther) {
    SpanTimeline t;
    t.addSpan(range(at(12, 0, 0, 2), at(12, 10, 0, 2)));
    t.addSpan(range(at(10, 0, 0, 0), at(10, 10, 0, 0)));
    // Generation 1 goes between 0 and 2, although its clock reads earlier than both.
    t.addSpan(range(at(8, 0, 0, 1), at(8, 5, 0, 1)));
    ASSERT_EQ(t.spans().size(), 3u);
    EXPECT_EQ(t.spans()[1].generation, 1u);
    EXPECT_EQ(t.secondsTo(at(10, 5, 0, 0)), 300);
    EXPECT_EQ(t.secondsTo(at(8, 1, 0, 1)), 660);
    EXPECT_EQ(t.secondsTo(at(12, 0, 0, 2)), 900);
    // After the last span of generation 0, before generation 1: the end of generation 0.
    EXPECT_EQ(t.secondsTo(at(11, 0, 0, 0)), 600);
    EXPECT_EQ(t.timeAt(700), at(8, 1, 40, 1));
}

// The oracle's cases, run once for both zones: each "seed" line starts a fresh timeline.
const std::vector<std::string>& oracleLines() {
    static const std::vector<std::string> lines = reeltest::runPython("span_oracle.py 12");
    return lines;
}

void checkRoundTrip(SpanTimeline& t, int total) {
    // Inside the spans, timeAt inverts secondsTo; positions grow along the scale.
    Spot previous;
    for (int p = 0; p <= total; p += 7) {
        const Spot s = t.timeAt(p);
        ASSERT_TRUE(s.isValid());
        ASSERT_EQ(t.secondsTo(s), p);
        if (previous.isValid()) {
            ASSERT_LT(previous, s);
        }
        previous = s;
    }
}

TEST_P(TimeZone, AgreesWithIntervalOracle) {
    std::unique_ptr<SpanTimeline> t;
    int total = -1, seeds = 0;
    for (const std::string& line : oracleLines()) {
        std::istringstream in(line);
        std::string kind, a, b;
        std::uint32_t gen = 0;
        in >> kind;
        if (kind == "seed") {
            if (t)
                checkRoundTrip(*t, total);
            t = std::make_unique<SpanTimeline>();
            ++seeds;
        } else if (kind == "span") {
            in >> gen >> a >> b;
            t->addSpan(range(parseSpot(gen, a), parseSpot(gen, b)));
        } else if (kind == "total") {
            in >> total;
            ASSERT_EQ(t->sumSeconds(), total);
        } else if (kind == "query") {
            int expected = 0;
            in >> gen >> a >> expected;
            ASSERT_EQ(t->secondsTo(parseSpot(gen, a)), expected) << line;
        }
    }
    ASSERT_EQ(seeds, 12);
    checkRoundTrip(*t, total);
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeZone, ::testing::Values("UTC", "Europe/Berlin"));

TEST(SpanTimeline, ReadersNeverSeeSpansFreed) {
    // The video thread asks positions while the UI thread keeps adding and clearing.
    SpanTimeline t;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const int p = t.secondsTo(at(11, 30));
            EXPECT_GE(p, 0);
            t.timeAt(p / 2);
        }
    });
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        const int h = 8 + static_cast<int>(rng() % 8), m = static_cast<int>(rng() % 50);
        t.addSpan(range(at(h, m), at(h, m + 9)));
        if (i % 500 == 499)
            t.clear();
    }
    stop = true;
    reader.join();
}
