// The clip and recorded-time loaders over images written with our frame, clip and rec-time writers: the
// recorded hours newest first, then the clip records of the cameras asked for, cut to the request and the
// frames; damaged clip records; the hours loader heeding the clip loader's stop; failures reported to the
// sink as an incomplete load.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "playback/ClipLoader.h"
#include "playback/LoaderSink.h"
#include "playback/RecTimeLoader.h"
#include "storage/records/BankType.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

constexpr uint32_t h = 3600;

// A span as text: "hh:mm:ss-hh:mm:ss cN kK" (with the generation when it is not 1).
std::string text(const ClipRecord& c) {
    auto t = [](const Spot& s) {
        std::ostringstream o;
        if (s.generation != 1)
            o << s.generation << '/';
        o << s.time.hour() << ':' << s.time.minute() << ':' << s.time.second();
        return o.str();
    };
    return t(c.range.begin) + "-" + t(c.range.end) + " c" + std::to_string(c.channel) + " k" +
           std::to_string(c.kind);
}

std::string hourSpan(int hour) {
    return std::to_string(hour) + ":0:0-" + std::to_string(hour) + ":59:59 c0 k39";
}

class TestClipLoader : public ClipLoader, public LoaderSink {
public:
    TestClipLoader() { setSink(this); }

    std::vector<std::string> spans;
    std::vector<bool> loads;
    int badOffered = 0;                          // damaged records that reached accept
    std::function<void(const ClipRecord&)> hook; // runs in each span's report

    std::vector<std::string> load(StorageGroup& group, const TimeRange& range, uint32_t mask) {
        request = range;
        cameraMask = mask;
        spans.clear();
        run(&group);
        return spans;
    }
    bool trackerLeftOpen() const { return tracker.isOpen() || tracker.group() != nullptr; }

protected:
    bool accept(const ClipRecord& c) override {
        badOffered += c.bad ? 1 : 0;
        return ClipLoader::accept(c);
    }
    void spanFound(const ClipRecord& c) override {
        spans.push_back(text(c));
        if (hook)
            hook(c);
    }
    void loaded(bool complete) override { loads.push_back(complete); }
};

class TestRecTimeLoader : public RecTimeLoader, public LoaderSink {
public:
    TestRecTimeLoader() { setSink(this); }
    std::vector<std::string> cells;
    std::vector<bool> loads;
    std::function<void(const RecTime&)> hook;

    bool trackerLeftOpen() const { return tracker.isOpen() || tracker.group() != nullptr; }

protected:
    void onCell(const RecTime& c) override {
        std::ostringstream o;
        o << c.spot.time.month() << '-' << c.spot.time.day() << ' ' << c.spot.time.hour();
        cells.push_back(o.str());
        if (hook)
            hook(c);
    }
    void spanFound(const ClipRecord&) override { ADD_FAILURE() << "cells are not spans"; }
    void loaded(bool complete) override { loads.push_back(complete); }
};

TimeRange between(uint32_t from, uint32_t to) {
    return TimeRange(testkit::spotAt(from), testkit::spotAt(to, Spot::lastTick));
}

const TimeRange everything;

// Frames from 10:00:00 to 12:59:59, hours 10, 11 and 12 recorded, and clips of cameras 0, 1 and 3 (all in
// one slot, so clip j is record j of the slot's segment).
struct Layout {
    PlaybackImage img;
    explicit Layout(const std::vector<ClipSpec>& clips, bool hours = true) {
        img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}, {1, 3 * h - 1}});
        if (hours)
            img.addRecordedHours(0, {{PackedTime(2012, 5, 8, 10, 0, 0), {{0, RecKind::TIME_LAPSE}}},
                                     {PackedTime(2012, 5, 8, 11, 0, 0), {{0, RecKind::TIME_LAPSE}}},
                                     {PackedTime(2012, 5, 8, 12, 0, 0), {{3, RecKind::EVENT}}}});
        clipBank = img.addClips(0, clips);
    }
    // Makes clip record j unreadable (a channel no recorder writes).
    void spoilClip(size_t j) {
        img.image().sectionBytes("clip.dat#" + std::to_string(clipBank->number()))[128 * j + 24] = 77;
        img.image().reopen();
    }
    Bank* clipBank = nullptr;
};

} // namespace

TEST(ClipLoader, HoursNewestFirstThenTheClipsAskedFor) {
    struct Case {
        const char* name;
        std::vector<ClipSpec> clips;
        TimeRange request;
        uint32_t mask;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"hours then the clip of camera 3",
         {{h + 600, h + 1200, 3}},
         everything,
         1u << 3,
         {hourSpan(12), hourSpan(11), hourSpan(10), "11:10:0-11:20:0 c3 k5"}},
        {"cameras outside the mask are left out",
         {{100, 200, 0}, {h + 600, h + 1200, 3}, {h + 700, h + 1300, 1}, {2 * h, 2 * h + 5, 3}},
         everything,
         (1u << 3) | 1u,
         {hourSpan(12), hourSpan(11), hourSpan(10), "12:0:0-12:0:5 c3 k5", "11:10:0-11:20:0 c3 k5",
          "10:1:40-10:3:20 c0 k5"}},
        // Asked for 11:05 to 11:15: the hour 11, the clip over it; the clip ending before ends the walk, the
        // clips beginning after are passed over, also one that ends before a listed one.
        {"request cuts hours and clips",
         {{100, 200, 0}, {h + 1000, h + 1100, 3}, {h + 600, h + 1200, 3}, {h + 960, h + 2000, 0}},
         between(h + 300, h + 900),
         0xFFFFFFFFu,
         {hourSpan(11), "11:10:0-11:20:0 c3 k5"}},
        {"no camera asked for",
         {{h + 600, h + 1200, 3}},
         everything,
         0,
         {hourSpan(12), hourSpan(11), hourSpan(10)}},
        // The request reaches past the recording: the hours of the frames only.
        {"request wider than the frames",
         {{h + 600, h + 1200, 3}},
         TimeRange(testkit::spotAt(0, 0, 0), testkit::spotAt(0, 0, 5)),
         1,
         {hourSpan(12), hourSpan(11), hourSpan(10)}},
    };
    for (const Case& c : cases) {
        Layout l(c.clips);
        TestClipLoader loader;
        EXPECT_EQ(loader.load(l.img.group(), c.request, c.mask), c.expected) << c.name;
        EXPECT_EQ(loader.loads, std::vector<bool>{true}) << c.name;
        EXPECT_FALSE(loader.trackerLeftOpen()) << c.name;
    }
}

TEST(ClipLoader, NoHoursOrNoFrames) {
    {
        Layout l({{h + 600, h + 1200, 3}}, false);
        TestClipLoader loader;
        EXPECT_EQ(loader.load(l.img.group(), everything, 1u << 3),
                  std::vector<std::string>{"11:10:0-11:20:0 c3 k5"});
        EXPECT_EQ(loader.loads, std::vector<bool>{true});
    }
    {
        PlaybackImage img; // nothing recorded: no spans, and the owner still hears the end
        TestClipLoader loader;
        EXPECT_TRUE(loader.load(img.group(), everything, 0xFFFFFFFFu).empty());
        EXPECT_EQ(loader.loads, std::vector<bool>{true});
    }
}

// A damaged record inside the range neither ends the walk nor is listed; the records around it are.
TEST(ClipLoader, DamagedRecordsArePassedOver) {
    for (size_t spoilt : {0u, 1u, 2u}) {
        Layout l({{100, 200, 0}, {h + 600, h + 1200, 3}, {2 * h, 2 * h + 5, 3}});
        l.spoilClip(spoilt);
        TestClipLoader loader;
        const std::vector<std::string> got = loader.load(l.img.group(), everything, 0xFFFFFFFFu);
        std::vector<std::string> expected{hourSpan(12), hourSpan(11), hourSpan(10)};
        const char* clips[3] = {"10:1:40-10:3:20 c0 k5", "11:10:0-11:20:0 c3 k5", "12:0:0-12:0:5 c3 k5"};
        for (size_t j = 3; j-- > 0;)
            if (j != spoilt)
                expected.push_back(clips[j]);
        EXPECT_EQ(got, expected) << spoilt;
        EXPECT_EQ(loader.badOffered, 0) << spoilt; // never offered as a clip
        EXPECT_EQ(loader.loads, std::vector<bool>{true}) << spoilt;
    }
}

// A stop asked for during the hours ends the hours walk at once (it heeds the clip loader's stop, not only
// its own) and the clip walk; the owner hears an incomplete load.
TEST(ClipLoader, StopDuringTheHoursEndsTheWholeJob) {
    Layout l({{h + 600, h + 1200, 3}});
    TestClipLoader loader;
    loader.hook = [&](const ClipRecord&) { loader.requestStop(); };
    EXPECT_EQ(loader.load(l.img.group(), everything, 0xFFFFFFFFu), std::vector<std::string>{hourSpan(12)});
    EXPECT_TRUE(loader.stopped());
    EXPECT_EQ(loader.loads, std::vector<bool>{false});
    EXPECT_FALSE(loader.trackerLeftOpen());
    // The next start is whole.
    loader.hook = nullptr;
    EXPECT_EQ(loader.load(l.img.group(), everything, 0xFFFFFFFFu).size(), 4u);
    EXPECT_EQ(loader.loads, (std::vector<bool>{false, true}));
}

TEST(ClipLoader, FailuresReachTheSinkAsAnIncompleteLoad) {
    // During the clip walk: the job fails, the tracker is closed, the owner hears it.
    {
        Layout l({{h + 600, h + 1200, 3}, {2 * h, 2 * h + 5, 3}});
        TestClipLoader loader;
        loader.hook = [](const ClipRecord& c) {
            if (c.kind != ClipLoader::hourSpanKind)
                throw Exception("test failure", 6, __FILE__, __LINE__);
        };
        loader.load(l.img.group(), everything, 0xFFFFFFFFu);
        EXPECT_EQ(loader.loads, std::vector<bool>{false});
        EXPECT_FALSE(loader.trackerLeftOpen());
        EXPECT_FALSE(loader.isRunning());
    }
    // During the hours: the hours end there, the clips are still listed, the load is incomplete.
    {
        Layout l({{h + 600, h + 1200, 3}});
        TestClipLoader loader;
        loader.hook = [](const ClipRecord& c) {
            if (c.kind == ClipLoader::hourSpanKind && c.range.begin.time.hour() == 11)
                throw Exception("test failure", 6, __FILE__, __LINE__);
        };
        EXPECT_EQ(loader.load(l.img.group(), everything, 0xFFFFFFFFu),
                  (std::vector<std::string>{hourSpan(12), hourSpan(11), "11:10:0-11:20:0 c3 k5"}));
        EXPECT_EQ(loader.loads, std::vector<bool>{false});
    }
}

// Cameras out of the mask's range (a record from a damaged bank) are refused, never shifted by.
TEST(ClipLoader, AcceptRefusesChannelsOutOfRange) {
    struct Probe : ClipLoader {
        using ClipLoader::accept;
    } probe;
    probe.cameraMask = 0xFFFFFFFFu;
    ClipRecord c;
    for (unsigned channel : {0u, 31u, 32u, 200u, 255u}) {
        c.channel = uint8_t(channel);
        c.bad = false;
        EXPECT_EQ(probe.accept(c), channel < 32) << channel;
        c.bad = true;
        EXPECT_FALSE(probe.accept(c)) << channel;
    }
    probe.cameraMask = 1u << 5;
    c.bad = false;
    c.channel = 5;
    EXPECT_TRUE(probe.accept(c));
    c.channel = 4;
    EXPECT_FALSE(probe.accept(c));
}

TEST(RecTimeLoader, CellsOfTheFramesPartOfTheRequestBothWays) {
    PlaybackImage img;
    // Frames from 05-08 10:00:00 to 23:59:59; hours that day and two on the next, after the frames.
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}, {0, 13 * h + 3599}});
    img.addRecordedHours(0, {{PackedTime(2012, 5, 8, 10, 0, 0), {{0, RecKind::TIME_LAPSE}}},
                             {PackedTime(2012, 5, 8, 14, 0, 0), {{0, RecKind::TIME_LAPSE}}},
                             {PackedTime(2012, 5, 8, 23, 0, 0), {{1, RecKind::EVENT}}},
                             {PackedTime(2012, 5, 9, 0, 0, 0), {{1, RecKind::EVENT}}},
                             {PackedTime(2012, 5, 9, 1, 0, 0), {{1, RecKind::EVENT}}}});
    struct Case {
        uint8_t unit;
        bool backward;
        TimeRange request;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {RecTime::HOUR, false, everything, {"5-8 10", "5-8 14", "5-8 23"}},
        {RecTime::HOUR, true, everything, {"5-8 23", "5-8 14", "5-8 10"}},
        // The request's bounds go to the start of their hour: 14:30 takes in the hour 14.
        {RecTime::HOUR, false, between(4 * h + 1800, 13 * h + 1), {"5-8 14", "5-8 23"}},
        {RecTime::HOUR, true, between(4 * h + 1800, 13 * h + 1), {"5-8 23", "5-8 14"}},
        {RecTime::DAY, false, everything, {"5-8 0"}},
        {RecTime::DAY, true, between(4 * h, 5 * h), {"5-8 0"}},
        // A month cell starts on day 1: walked backwards it is still inside a request from day 8.
        {RecTime::MONTH, true, everything, {"5-1 0"}},
        {RecTime::MONTH, false, everything, {"5-1 0"}},
        // A request between recorded hours: nothing, in both directions.
        {RecTime::HOUR, false, between(5 * h, 6 * h), {}},
        {RecTime::HOUR, true, between(5 * h, 6 * h), {}},
    };
    for (const Case& c : cases) {
        TestRecTimeLoader loader;
        loader.unit = c.unit;
        loader.backward = c.backward;
        loader.request = c.request;
        loader.run(&img.group());
        EXPECT_EQ(loader.cells, c.expected) << int(c.unit) << " backward " << c.backward;
        EXPECT_EQ(loader.loads, std::vector<bool>{true});
        EXPECT_FALSE(loader.trackerLeftOpen());
    }
}

TEST(RecTimeLoader, StopAndFailureAreAnIncompleteLoad) {
    PlaybackImage img;
    img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}, {0, 5 * h}});
    img.addRecordedHours(0, {{PackedTime(2012, 5, 8, 10, 0, 0), {{0, 1}}},
                             {PackedTime(2012, 5, 8, 11, 0, 0), {{0, 1}}},
                             {PackedTime(2012, 5, 8, 12, 0, 0), {{0, 1}}}});
    TestRecTimeLoader stopped;
    stopped.hook = [&](const RecTime&) { stopped.requestStop(); };
    stopped.run(&img.group());
    EXPECT_EQ(stopped.cells.size(), 1u);
    EXPECT_EQ(stopped.loads, std::vector<bool>{false});

    TestRecTimeLoader failing;
    failing.hook = [](const RecTime&) { throw Exception("test failure", 6, __FILE__, __LINE__); };
    failing.run(&img.group());
    EXPECT_EQ(failing.loads, std::vector<bool>{false});
    EXPECT_FALSE(failing.trackerLeftOpen());
}
