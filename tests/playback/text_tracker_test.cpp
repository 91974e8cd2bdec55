// The text-in and event-log trackers over images written with our writers: walk order in both directions
// against an oracle that reads the raw records, positioning by Spot in and between banks and partitions,
// turning round, the text-in plugin and the texts it lets through, damaged banks and records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "playback/EventLogTracker.h"
#include "playback/TextInTracker.h"
#include "storage/records/BankType.h"
#include "support/Oracle.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::playtest;
using namespace Vorel::testkit;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

std::string line(const TextInRecord& r) {
    std::ostringstream o;
    o << r.time.generation << ' ' << r.time.time.value() << ' ' << r.time.tick << ' '
      << (r.text ? std::string(reinterpret_cast<const char*>(r.text), r.length) : std::string("<none>"));
    return o.str();
}

std::string line(const EventLogRecord& r) {
    std::ostringstream o;
    o << r.time.generation << ' ' << r.time.time.value() << ' ' << r.time.tick << ' ' << r.word1 << ' '
      << r.text;
    return o.str();
}

// Which record (by its number in walk order) a record is: the text "t<n>" or the event word n.
int idOf(const TextInRecord& r) {
    return r.text ? std::stoi(std::string(reinterpret_cast<const char*>(r.text) + 1, r.length - 1)) : -2;
}
int idOf(const EventLogRecord& r) {
    return int(r.word1);
}
template <class R>
int idOrNull(const R* r) {
    return r ? idOf(*r) : -1;
}

struct AcceptAll : TextInTracker::Plugin {
    bool accept(const TextInRecord&) override { return true; }
};

struct AcceptMask : TextInTracker::Plugin {
    explicit AcceptMask(uint32_t m) : mask(m) {}
    bool accept(const TextInRecord& r) override {
        ++asked;
        return (r.channelMask & mask) != 0;
    }
    uint32_t mask;
    int asked = 0;
};

// Record n at second secs[n]. Partition 0: banks A {10, 20, 20, 30}, B {30, 35}, C {60, 70} (a gap from
// 35 to 60); partition 1 holds frames only (200 .. 300); partition 2: bank D {400, 410, 410, 420}.
const uint32_t secs[] = {10, 20, 20, 30, 30, 35, 60, 70, 400, 410, 410, 420};
constexpr int recordCount = 12;
struct BankRun {
    unsigned partition;
    int from, to; // record numbers [from, to)
};
const BankRun runs[] = {{0, 0, 4}, {0, 4, 6}, {0, 6, 8}, {2, 8, 12}};

struct Layout {
    PlaybackImage img;
    std::vector<Bank*> textBanks, eventBanks;
    explicit Layout(bool withEvents = true) {
        img.addFrames(0, BankType::TIME_LAPSE, {{0, 0}, {0, 100}});
        for (const BankRun& r : runs) {
            std::vector<TextLine> texts;
            std::vector<EventLine> events;
            for (int n = r.from; n < r.to; ++n) {
                texts.push_back({at(secs[n]), 1u << (n % 3), "t" + std::to_string(n)});
                events.push_back({at(secs[n]), "ev" + std::to_string(n), uint32_t(n)});
            }
            textBanks.push_back(img.addTexts(r.partition, texts));
            if (withEvents)
                eventBanks.push_back(img.addEvents(r.partition, events));
            if (r.partition == 0 && r.to == 8)
                img.addFrames(1, BankType::TIME_LAPSE, {{0, 200}, {0, 300}});
        }
    }
};

template <class Tracker>
std::vector<std::string> walk(Tracker& t, bool forward) {
    std::vector<std::string> out;
    for (auto* r = forward ? t.first() : t.last(); r != nullptr; r = forward ? t.next() : t.previous())
        out.push_back(line(*r));
    return out;
}

template <class Tracker>
std::vector<int> walkIds(Tracker& t, bool forward) {
    std::vector<int> out;
    for (auto* r = forward ? t.first() : t.last(); r != nullptr; r = forward ? t.next() : t.previous())
        out.push_back(idOf(*r));
    return out;
}

std::vector<int> allIds() {
    std::vector<int> ids;
    for (int n = 0; n < recordCount; ++n)
        ids.push_back(n);
    return ids;
}

} // namespace

TEST(RecordTrackers, WalkOrderMatchesTheRawRecordsBothWays) {
    Layout l;
    std::vector<std::string> args{l.img.writeImageFile("record_oracle.img")};
    for (const std::string& a : l.img.textInArgs())
        args.push_back(a);
    for (const std::string& a : l.img.eventLogArgs())
        args.push_back(a);
    std::vector<std::string> wantText, wantEvent;
    for (const std::string& got : lines(runOracle("record_oracle.py", args))) {
        if (got.rfind("textin ", 0) == 0)
            wantText.push_back(got.substr(7));
        else if (got.rfind("eventlog ", 0) == 0)
            wantEvent.push_back(got.substr(9));
    }
    ASSERT_EQ(wantText.size(), size_t(recordCount));
    ASSERT_EQ(wantEvent.size(), size_t(recordCount));

    TextInTracker texts;
    AcceptAll all;
    texts.attach(&l.img.group(), false);
    texts.setPlugin(&all);
    EventLogTracker events;
    events.attach(&l.img.group(), true);
    for (bool forward : {true, false}) {
        std::vector<std::string> t = walk(texts, forward), e = walk(events, forward);
        if (!forward) {
            std::reverse(t.begin(), t.end());
            std::reverse(e.begin(), e.end());
        }
        EXPECT_EQ(t, wantText) << "forward=" << forward;
        EXPECT_EQ(e, wantEvent) << "forward=" << forward;
    }
}

TEST(RecordTrackers, RandomLayoutsMatchTheRawRecords) {
    // Partitions with one to three banks of each kind (some with none of a kind, some with frames only),
    // random record counts, runs of equal spots inside and across banks, ticks, and a later generation whose
    // clock starts again (partitions 3 and 4).
    for (uint32_t seed : {3u, 11u}) {
        std::mt19937 rng(seed);
        PlaybackImage img;
        uint32_t second = 0;
        for (unsigned part = 0; part < 5; ++part) {
            img.addFrames(part, BankType::TIME_LAPSE, {{0, second, 0, 0, 1 + part / 3}});
            const unsigned kinds = rng() % 4; // bit 0 text-in, bit 1 event log
            for (unsigned kind : {1u, 2u}) {
                if ((kinds & kind) == 0)
                    continue;
                uint32_t s = second;
                for (unsigned bank = 0, n = 1 + rng() % 3; bank < n; ++bank) {
                    std::vector<TextLine> texts;
                    std::vector<EventLine> events;
                    for (unsigned r = 0, m = rng() % 9; r < m; ++r) {
                        s += rng() % 3;
                        const uint32_t tick = rng() % 2, generation = 1 + part / 3;
                        texts.push_back({at(s, tick, generation), 1,
                                         "p" + std::to_string(part) + "-" + std::to_string(r)});
                        events.push_back(
                            {at(s, tick, generation), "e" + std::to_string(r), uint32_t(rng() % 1000)});
                    }
                    // Ticks must not go back within one second.
                    for (size_t i = 1; i < texts.size(); ++i)
                        if (texts[i].time.time == texts[i - 1].time.time &&
                            texts[i].time.tick < texts[i - 1].time.tick)
                            texts[i].time.tick = events[i].time.tick = texts[i - 1].time.tick;
                    if (texts.empty())
                        continue;
                    if (kind == 1)
                        img.addTexts(part, texts);
                    else
                        img.addEvents(part, events);
                }
            }
            second = part == 2 ? 0 : second + 200;
        }
        std::vector<std::string> args{img.writeImageFile("record_oracle_" + std::to_string(seed) + ".img")};
        for (const std::string& a : img.textInArgs())
            args.push_back(a);
        for (const std::string& a : img.eventLogArgs())
            args.push_back(a);
        std::vector<std::string> wantText, wantEvent;
        for (const std::string& got : lines(runOracle("record_oracle.py", args))) {
            if (got.rfind("textin ", 0) == 0)
                wantText.push_back(got.substr(7));
            else if (got.rfind("eventlog ", 0) == 0)
                wantEvent.push_back(got.substr(9));
        }
        ASSERT_GT(wantText.size(), 5u) << seed;
        ASSERT_GT(wantEvent.size(), 5u) << seed;
        TextInTracker texts;
        AcceptAll all;
        texts.attach(&img.group(), false);
        texts.setPlugin(&all);
        EventLogTracker events;
        events.attach(&img.group(), false);
        for (bool forward : {true, false}) {
            std::vector<std::string> t = walk(texts, forward), e = walk(events, forward);
            if (!forward) {
                std::reverse(t.begin(), t.end());
                std::reverse(e.begin(), e.end());
            }
            EXPECT_EQ(t, wantText) << "seed " << seed << " forward=" << forward;
            EXPECT_EQ(e, wantEvent) << "seed " << seed << " forward=" << forward;
        }
    }
}

TEST(RecordTrackers, MoveToInBanksGapsAndBeyondTheEnds) {
    struct Case {
        uint32_t second;
        bool forward;
        int textFound, eventFound; // record number returned, -1 for null
        int standsOn;              // record current() gives afterwards
    };
    // Between two records of one bank the text-in reader answers the record on the asked side; the event
    // log reader only an equal time.
    const Case cases[] = {
        {20, true, 1, 1, 1},      {20, false, 2, 2, 2},    {30, true, 3, 3, 3},      {30, false, 4, 4, 4},
        {35, true, 5, 5, 5},      {15, true, 1, -1, 1},    {15, false, 0, -1, 0},    {45, true, -1, -1, 6},
        {45, false, -1, -1, 5},   {250, true, -1, -1, 8},  {250, false, -1, -1, 7},  {5, true, -1, -1, 0},
        {5, false, -1, -1, 0},    {500, true, -1, -1, 11}, {500, false, -1, -1, 11}, {410, true, 9, 9, 9},
        {410, false, 10, 10, 10}, {405, false, 8, -1, 8},  {70, true, 7, 7, 7},
    };
    Layout l;
    TextInTracker texts;
    AcceptAll all;
    texts.attach(&l.img.group(), false);
    texts.setPlugin(&all);
    EventLogTracker events;
    events.attach(&l.img.group(), false);
    for (const Case& c : cases) {
        const Spot spot = testkit::spotAt(c.second);
        const std::string what = std::to_string(c.second) + (c.forward ? " fwd" : " bwd");
        EXPECT_EQ(idOrNull(texts.moveTo(spot, c.forward)), c.textFound) << what;
        EXPECT_EQ(idOrNull(texts.current()), c.standsOn) << what;
        EXPECT_EQ(idOrNull(events.moveTo(spot, c.forward)), c.eventFound) << what;
        EXPECT_EQ(idOrNull(events.current()), c.standsOn) << what;
        // The walk goes on from where it stands, in either direction.
        const int after = c.standsOn + 1 < recordCount ? c.standsOn + 1 : -1;
        EXPECT_EQ(idOrNull(events.next()), after) << what;
        events.moveTo(spot, c.forward);
        EXPECT_EQ(idOrNull(events.previous()), c.standsOn - 1) << what;
        texts.moveTo(spot, c.forward);
        EXPECT_EQ(idOrNull(texts.previous()), c.standsOn - 1) << what;
    }
}

TEST(RecordTrackers, TurningRoundAndStoppingAtTheEnds) {
    // Steps: +1 next, -1 previous; the record expected after each (-1 null).
    struct Case {
        const char* name;
        int start; // 0: first, 1: last
        std::vector<int> steps, want;
    };
    const Case cases[] = {
        {"across banks", 0, {+1, +1, +1, +1, -1, +1}, {1, 2, 3, 4, 3, 4}},
        {"across partitions", 1, {-1, -1, -1, -1, +1, -1}, {10, 9, 8, 7, 8, 7}},
        {"past the end", 1, {+1, +1, -1}, {-1, -1, 10}},
        {"before the start", 0, {-1, -1, +1}, {-1, -1, 1}},
    };
    Layout l;
    EventLogTracker events;
    events.attach(&l.img.group(), false);
    TextInTracker texts;
    AcceptAll all;
    texts.attach(&l.img.group(), false);
    texts.setPlugin(&all);
    for (const Case& c : cases) {
        ASSERT_NE(events.open(c.start == 0), nullptr);
        ASSERT_NE(texts.open(c.start == 0), nullptr);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(idOrNull(c.steps[i] > 0 ? events.next() : events.previous()), c.want[i]) << c.name << i;
            EXPECT_EQ(idOrNull(c.steps[i] > 0 ? texts.next() : texts.previous()), c.want[i]) << c.name << i;
        }
        events.close();
        texts.close();
        EXPECT_EQ(events.current(), nullptr);
        EXPECT_EQ(texts.current(), nullptr);
    }
}

TEST(RecordTrackers, KindsMissingFromTheGroupAndTrackersWithoutOne) {
    Layout l(false); // text-in banks but no event-log banks
    EventLogTracker events;
    events.attach(&l.img.group(), false);
    EXPECT_EQ(events.first(), nullptr);
    EXPECT_EQ(events.last(), nullptr);
    EXPECT_EQ(events.next(), nullptr);
    EXPECT_EQ(events.moveTo(testkit::spotAt(20), true), nullptr);
    EXPECT_EQ(events.current(), nullptr);
    TextInTracker texts;
    EXPECT_EQ(texts.open(true), nullptr); // not attached: nothing
    EXPECT_EQ(texts.first(), nullptr);
    texts.attach(&l.img.group(), false);
    EXPECT_EQ(idOrNull(texts.first()), -2); // no plugin: the record comes without its text
    texts.detach();
    EXPECT_EQ(texts.first(), nullptr);
    EXPECT_EQ(texts.current(), nullptr);

    PlaybackImage empty;
    EventLogTracker none;
    none.attach(&empty.group(), false);
    EXPECT_EQ(none.open(true), nullptr);
    EXPECT_EQ(none.previous(), nullptr);
    EXPECT_EQ(none.moveTo(testkit::spotAt(0), false), nullptr);
}

TEST(RecordTrackers, TextIsReadOnlyForRecordsThePluginAccepts) {
    Layout l(false);
    // Wreck the stored header of record 5's text (bank B's second record): reading that text must fail,
    // and only a read can notice.
    uint8_t* data = l.img.image().sectionBytes("textIn.dat#" + std::to_string(l.textBanks[1]->number()));
    const uint32_t secondRecord = 32 + 2; // bank B's first record: header and its 2-byte text
    const uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(data + secondRecord + 19, &huge, 4); // its length field
    TextInTracker texts;
    texts.attach(&l.img.group(), false);

    for (const TextInRecord* r = texts.first(); r != nullptr; r = texts.next()) {
        EXPECT_EQ(r->text, nullptr);
        EXPECT_FALSE(r->badText);
        EXPECT_FALSE(r->badEntry);
    }

    AcceptMask mask(2); // records 1, 4, 7, 10
    texts.setPlugin(&mask);
    std::vector<int> read;
    int bad = 0;
    for (const TextInRecord* r = texts.first(); r != nullptr; r = texts.next()) {
        if (r->text != nullptr)
            read.push_back(idOf(*r));
        if (r->badText) {
            ++bad;
            EXPECT_EQ(r->text, nullptr);
            EXPECT_EQ(r->time, testkit::spotAt(secs[5]));
        }
    }
    EXPECT_EQ(read, (std::vector<int>{1, 4, 7, 10}));
    EXPECT_EQ(bad, 0); // record 5 was never read
    EXPECT_EQ(mask.asked, recordCount);

    AcceptAll all;
    texts.setPlugin(&all);
    read.clear();
    for (const TextInRecord* r = texts.first(); r != nullptr; r = texts.next())
        read.push_back(r->badText ? 100 + int(read.size()) : idOf(*r));
    std::vector<int> want = allIds();
    want[5] = 105; // delivered, marked, without text
    EXPECT_EQ(read, want);
    EXPECT_NE(l.textBanks[1]->flags & Bank::DATA_DAMAGED, 0);
}

TEST(RecordTrackers, RefusedBanksArePassedOver) {
    // Bank B's index end is not a whole number of entries, and partition 2's only bank has its data end
    // beyond its file: the readers refuse them, the walk goes on to the banks beyond.
    Layout l;
    l.textBanks[1]->lastIndexOffset += 3;
    l.eventBanks[1]->dataOffset += 5;
    TextInTracker texts;
    texts.attach(&l.img.group(), false);
    AcceptAll all;
    texts.setPlugin(&all);
    EventLogTracker events;
    events.attach(&l.img.group(), false);
    const std::vector<int> want{0, 1, 2, 3, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(walkIds(texts, true), want);
    EXPECT_EQ(walkIds(events, true), want);
    std::vector<int> back(want.rbegin(), want.rend());
    EXPECT_EQ(walkIds(texts, false), back);
    EXPECT_EQ(walkIds(events, false), back);
    EXPECT_EQ(idOrNull(events.moveTo(testkit::spotAt(35), true)), -1);
    EXPECT_EQ(idOrNull(events.current()), 6);
    EXPECT_EQ(idOrNull(events.moveTo(testkit::spotAt(35), false)), -1);
    EXPECT_EQ(idOrNull(events.current()), 3);

    // A whole partition whose banks are refused: the walk crosses it, and stops short of it at the end.
    l.textBanks[3]->lastIndexOffset += 1;
    EXPECT_EQ(walkIds(texts, true), (std::vector<int>{0, 1, 2, 3, 6, 7}));
    EXPECT_EQ(idOrNull(texts.last()), 7); // the refused partition is the latest: last skips it too
    EXPECT_EQ(texts.next(), nullptr);
    EXPECT_EQ(idOrNull(texts.current()), 7);
    EXPECT_EQ(idOrNull(texts.previous()), 6);
}

TEST(RecordTrackers, RecordsWhoseEntryFailsAreDeliveredMarked) {
    // Each run fails one host transfer during the walk; the walk still visits every position once, a
    // failed entry comes as a record marked bad, every other record is the one stored there.
    int marked = 0;
    for (long k = 0, more = 1; more; ++k) {
        Layout l;
        l.img.image().reopen();
        EventLogTracker events;
        events.attach(&l.img.group(), false);
        TextInTracker texts;
        texts.attach(&l.img.group(), false);
        l.img.image().host().failAfter(k);
        int n = 0;
        for (const EventLogRecord* r = events.first(); r != nullptr && n <= recordCount;
             r = events.next(), ++n) {
            if (r->bad)
                ++marked;
            else
                EXPECT_EQ(idOf(*r), n) << k;
        }
        EXPECT_EQ(n, recordCount) << k;
        more = l.img.image().host().faultMet();
        l.img.image().host().failAfter(k);
        n = 0;
        for (const TextInRecord* r = texts.first(); r != nullptr && n <= recordCount; r = texts.next(), ++n) {
            if (r->badEntry)
                ++marked;
            else
                EXPECT_EQ(r->time, testkit::spotAt(secs[n])) << k;
        }
        EXPECT_EQ(n, recordCount) << k;
        more = more || l.img.image().host().faultMet();
    }
    EXPECT_GT(marked, 0);
}
