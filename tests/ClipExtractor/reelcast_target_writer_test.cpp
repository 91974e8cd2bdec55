// The export's target writer: the clip records it makes of each camera's stretches (read back by an
// independent python reader of "clip.idx" and "clip.dat"), measuring against writing, the refusals (a
// camera channel past 31, an estimate past the capacity, kinds of record the image has no room for) and
// what open gives back when it cannot start.

#include "ClipExtractor/ExportClipInfo.h"
#include "ClipExtractor/ExportDiskHeader.h"
#include "ClipExtractor/ReelcastTargetWriter.h"
#include "playback/EventLogTracker.h"
#include "playback/TextInTracker.h"
#include "storage/host/FileHandler.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/BankPool.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/EventLogRecord.h"
#include "storage/records/TextInRecord.h"
#include "storage/reelcast/ClipImage.h"
#include "storage/reelcast/ReelcastStorage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/fixtures/ClipRecords.h"
#include "tests/fixtures/CodedStreams.h"

using namespace Vorel;
using Vorel::clipextractor::ReelcastTargetWriter;
using Refusal = ReelcastTargetWriter::Refusal;
using reeltest::TempDir;

namespace {

constexpr int64_t kStart = 1773478800; // 2026-03-14 09:00:00 UTC

// One record to hand the writer.
struct Rec {
    enum Kind { Video, Audio, Event, Text } kind;
    int camera;
    uint32_t generation;
    int64_t second; // from kStart
    uint32_t size = 57;
};

Spot spotOf(const Rec& r) {
    return Spot(r.generation, PackedTime::fromUtcSeconds(kStart + r.second), uint32_t(r.second * 1000));
}

std::string spotText(const Spot& s) {
    const PackedTime& t = s.time;
    char text[64];
    std::snprintf(text, sizeof text, "%u/%04d-%02d-%02d %02d:%02d:%02d.%u", s.generation, t.year(), t.month(),
                  t.day(), t.hour(), t.minute(), t.second(), s.tick);
    return text;
}

// The python reader's line for a clip of the camera from one record's spot to another's.
std::string clipLine(int camera, const Rec& begin, const Rec& end) {
    return std::to_string(camera) + " 5 " + spotText(spotOf(begin)) + " " + spotText(spotOf(end));
}

// Hands one record to the writer; the data bytes live in data.
bool feed(ReelcastTargetWriter& w, const Rec& r, std::vector<uint8_t>& data) {
    data.assign(r.size, uint8_t(r.camera * 16 + r.second));
    const Spot at = spotOf(r);
    switch (r.kind) {
    case Rec::Event: {
        EventLogRecord ev;
        ev.assign(1, 0, at, 0, 0, "event");
        return w.writeEventLog(ev);
    }
    case Rec::Text: {
        TextInRecord t;
        t.clear();
        t.time = at;
        t.length = r.size;
        t.channelMask = 1;
        t.text = data.data();
        return w.writeTextIn(t);
    }
    default: {
        Frame f;
        f.type = r.kind == Rec::Audio ? FrameType::AUDIO : FrameType::KEY;
        f.channel = uint8_t(r.camera);
        f.audioChannel = r.kind == Rec::Audio ? uint8_t(r.camera) : 255;
        f.time = at;
        f.size = r.size;
        f.flags = FrameFlag::TIME_LAPSE | FrameFlag::FINGERPRINT;
        f.data = data.data();
        return w.writeFrame(f);
    }
    }
}

// Measures the records: the grown layout and the clip information.
struct Measured {
    StorageLayout layout;
    ReelcastClipInfo info;
    bool ok = true;
};

Measured measure(const std::vector<Rec>& recs, uint32_t capacity = 0) {
    Measured m;
    ReelcastTargetWriter w;
    w.attach(nullptr);
    w.setInfoRecord(&m.info);
    EXPECT_TRUE(w.open());
    StorageLayout start(0, StorageLayout::kMiB, StorageLayout::kMiB);
    start.setSize(StorageLayout::ClipData, 0x4000);
    start.capacityLimit = capacity;
    w.setLayout(start);
    std::vector<uint8_t> data;
    for (const Rec& r : recs)
        m.ok = feed(w, r, data) && m.ok;
    m.ok = w.flush() && m.ok;
    w.close();
    m.layout.assign(w.layout());
    return m;
}

// A new image in a file, formatted as an export formats one, in a group open for writing.
class TargetImage {
public:
    TargetImage(const std::string& path, const StorageLayout& layout)
        : path_(path), banks_(BankPool::defaultBankCount, BankPool::defaultPartitionCount), storage_(banks_),
          group_(banks_) {
        { std::ofstream made(path_, std::ios::binary | std::ios::trunc); }
        uint64_t size = layout.totalSize64();
        FileHandler host;
        EXPECT_TRUE(host.openFile(path_, size, true));
        host.close();
        disk_.setPath(path_);
        EXPECT_TRUE(disk_.open(true));
        EXPECT_TRUE(storage_.format(disk_, layout, clipextractor::exportDiskHeader(0, 0)));
        group_.open(StorageGroup::MODE_WRITE);
        group_.addStorage(storage_);
    }
    ~TargetImage() { finish(); }

    // Takes the storage out of the group and closes the file, so that readers see what was written.
    void finish() {
        if (finished_)
            return;
        finished_ = true;
        group_.removeStorage(storage_);
        group_.close();
        storage_.detach();
        disk_.close();
    }

    StorageGroup& group() { return group_; }
    ReelcastStorage& storage() { return storage_; }
    BankPool& banks() { return banks_; }

private:
    std::string path_;
    BankPool banks_;
    ZavroDisk disk_;
    ReelcastStorage storage_;
    StorageGroup group_;
    bool finished_ = false;
};

// Writes the records into a new image at path laid out as measuring said; every write must succeed.
// The number of clip records measuring counted.
size_t writeImage(const std::string& path, const std::vector<Rec>& recs) {
    const Measured m = measure(recs);
    EXPECT_TRUE(m.ok);
    TargetImage image(path, m.layout);
    ReelcastTargetWriter w;
    w.attach(&image.group());
    EXPECT_TRUE(w.open());
    std::vector<uint8_t> data;
    for (const Rec& r : recs)
        EXPECT_TRUE(feed(w, r, data)) << spotText(spotOf(r));
    EXPECT_TRUE(w.flush());
    w.detach();
    return m.layout.clipDataDemand / ClipRecord::recordSize;
}

std::vector<Rec> everyTenSeconds(int camera, uint32_t generation, int64_t from, int64_t to) {
    std::vector<Rec> out;
    for (int64_t s = from; s <= to; s += 10)
        out.push_back({Rec::Video, camera, generation, s});
    return out;
}

} // namespace

// A camera's stretch ends at a new generation or at a gap of a whole minute or more in its own frames;
// then every pending clip is written, sorted by end (ties in camera order), each naming the frame bank.
TEST(ReelcastTargetWriter, ClipsFollowEachCamerasStretches) {
    TempDir dir;
    const Rec v0{Rec::Video, 0, 0, 0}, v59{Rec::Video, 0, 0, 59}, v60{Rec::Video, 0, 0, 60};
    struct Case {
        const char* name;
        std::vector<Rec> recs;
        std::vector<std::string> clips;
    };
    std::vector<Case> cases;
    cases.push_back({"59 seconds apart: one stretch", {v0, v59}, {clipLine(0, v0, v59)}});
    cases.push_back({"60 seconds apart: two", {v0, v60}, {clipLine(0, v0, v0), clipLine(0, v60, v60)}});
    {
        // Camera 1 pauses for three minutes while camera 0 records on: when camera 1 resumes, both
        // clips are written, so both cameras get two.
        std::vector<Rec> recs;
        for (int64_t s = 0; s <= 240; s += 10) {
            recs.push_back({Rec::Video, 0, 0, s});
            if (s <= 10 || s >= 190)
                recs.push_back({Rec::Video, 1, 0, s});
        }
        const Rec c0{Rec::Video, 0, 0, 0}, c10{Rec::Video, 1, 0, 10}, c190{Rec::Video, 0, 0, 190},
            c240{Rec::Video, 0, 0, 240};
        cases.push_back({"one camera pauses",
                         recs,
                         {clipLine(1, c0, c10), clipLine(0, c0, c190),
                          clipLine(0, Rec{Rec::Video, 0, 0, 200}, c240), clipLine(1, c190, c240)}});
    }
    {
        // A new generation closes every camera's clip, also one that a text-in or event record brings.
        const Rec a{Rec::Video, 0, 0, 0}, b{Rec::Video, 1, 0, 0}, c{Rec::Video, 0, 0, 5},
            t{Rec::Text, 0, 1, 0}, d{Rec::Video, 1, 1, 3}, e{Rec::Event, 0, 2, 0}, f{Rec::Video, 1, 2, 1};
        cases.push_back({"new generations",
                         {a, b, c, t, d, e, f},
                         {clipLine(1, b, b), clipLine(0, a, c), clipLine(1, d, d), clipLine(1, f, f)}});
    }
    {
        // Sound alone makes no clip and does not stretch a camera's clip.
        const Rec a{Rec::Video, 2, 0, 0}, s1{Rec::Audio, 2, 0, 30}, s2{Rec::Audio, 3, 0, 31},
            b{Rec::Video, 2, 0, 65};
        cases.push_back({"sound", {a, s1, s2, b}, {clipLine(2, a, a), clipLine(2, b, b)}});
    }
    {
        std::vector<Rec> recs = everyTenSeconds(31, 0, 0, 100);
        cases.push_back({"camera 31", recs, {clipLine(31, recs.front(), recs.back())}});
    }
    std::vector<std::string> paths;
    std::vector<size_t> measured;
    for (const Case& c : cases) {
        paths.push_back(dir.file(std::to_string(paths.size()) + ".zvd"));
        measured.push_back(writeImage(paths.back(), c.recs));
    }
    const std::vector<std::vector<std::string>> stored = reeltest::storedClipRecords(paths);
    ASSERT_EQ(stored.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(stored[i], cases[i].clips);
        EXPECT_EQ(measured[i], cases[i].clips.size());
    }
}

// A frame whose camera channel is 32 or more is refused before it touches a clip, a mask or the estimate.
TEST(ReelcastTargetWriter, RefusesACameraChannelOf32OrMore) {
    const Rec a{Rec::Video, 3, 0, 0}, b{Rec::Video, 3, 0, 20};
    for (int channel : {32, 33, 200, 255}) {
        for (Rec::Kind kind : {Rec::Video, Rec::Audio}) {
            SCOPED_TRACE(std::to_string(channel) + (kind == Rec::Video ? " picture" : " sound"));
            ReelcastTargetWriter w;
            ReelcastClipInfo info;
            w.attach(nullptr);
            w.setInfoRecord(&info);
            ASSERT_TRUE(w.open());
            std::vector<uint8_t> data;
            ASSERT_TRUE(feed(w, a, data));
            const StorageLayout before = w.layout();
            EXPECT_FALSE(feed(w, Rec{kind, channel, 0, 10}, data));
            EXPECT_EQ(w.refusal(), Refusal::BadCamera);
            EXPECT_EQ(w.layout().frameIndexDemand, before.frameIndexDemand);
            EXPECT_EQ(w.layout().frameDataDemand, before.frameDataDemand);
            ASSERT_TRUE(feed(w, b, data));
            w.close();
            EXPECT_EQ(info.channelMask, 1u << 3);
            EXPECT_EQ(w.layout().clipDataDemand, ClipRecord::recordSize);
        }
    }
}

// A record whose Spot is not valid is refused, of every kind: it would become the begin of its bank, or
// the partition's key, and no player could open the image.
TEST(ReelcastTargetWriter, RefusesARecordWhoseTimeIsNotValid) {
    for (Rec::Kind kind : {Rec::Video, Rec::Audio, Rec::Event, Rec::Text}) {
        SCOPED_TRACE(int(kind));
        ReelcastTargetWriter w;
        ReelcastClipInfo info;
        w.attach(nullptr);
        w.setInfoRecord(&info);
        ASSERT_TRUE(w.open());
        std::vector<uint8_t> data;
        const StorageLayout before = w.layout();
        EXPECT_FALSE(feed(w, Rec{kind, 1, Spot::invalidGeneration, 0}, data));
        EXPECT_EQ(w.refusal(), Refusal::BadTime);
        EXPECT_EQ(w.layout().totalSize64(), before.totalSize64());
        EXPECT_EQ(w.layout().frameIndexDemand + w.layout().textInIndexDemand + w.layout().eventLogDemand, 0u);
        w.close();
        EXPECT_EQ(info.channelMask, 0u);
    }
}

// Writing, a refused record between two frames of a camera leaves its stretch whole: a camera channel of
// 32 or more, and text-in or event records in an image measured without them, whose sections have no
// bytes (the writer opens all the same).
TEST(ReelcastTargetWriter, ARefusedRecordLeavesTheStretchWhole) {
    TempDir dir;
    const Rec a{Rec::Video, 0, 0, 0}, b{Rec::Video, 0, 0, 5};
    const Measured m = measure({a, b});
    ASSERT_EQ(m.layout.size(StorageLayout::EventLog), 0u);
    ASSERT_EQ(m.layout.size(StorageLayout::TextInData), 0u);
    struct Case {
        Rec refused;
        Refusal why;
    } cases[] = {{{Rec::Video, 40, 0, 1}, Refusal::BadCamera},
                 {{Rec::Audio, 33, 0, 1}, Refusal::BadCamera},
                 {{Rec::Text, 0, 0, 1}, Refusal::WriteFailed},
                 {{Rec::Event, 0, 0, 1}, Refusal::WriteFailed}};
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(paths.size());
        paths.push_back(dir.file(std::to_string(paths.size()) + ".zvd"));
        TargetImage image(paths.back(), m.layout);
        ReelcastTargetWriter w;
        w.attach(&image.group());
        ASSERT_TRUE(w.open());
        std::vector<uint8_t> data;
        ASSERT_TRUE(feed(w, a, data));
        EXPECT_FALSE(feed(w, c.refused, data));
        EXPECT_EQ(w.refusal(), c.why);
        EXPECT_STRNE(ReelcastTargetWriter::refusalText(w.refusal()), "");
        ASSERT_TRUE(feed(w, b, data));
        EXPECT_TRUE(w.flush());
        w.detach();
    }
    for (const std::vector<std::string>& clips : reeltest::storedClipRecords(paths))
        EXPECT_EQ(clips, std::vector<std::string>{clipLine(0, a, b)});
}

// A frame without a valid time is refused, measuring too, and leaves its camera's pending clip as it was:
// the stretch before it is counted once.
TEST(ReelcastTargetWriter, APendingClipWithoutValidBoundsIsNeverWritten) {
    ReelcastTargetWriter w;
    w.attach(nullptr);
    ASSERT_TRUE(w.open());
    std::vector<uint8_t> data;
    ASSERT_TRUE(feed(w, Rec{Rec::Video, 0, 0, 0}, data));
    Frame timeless;
    timeless.type = FrameType::KEY;
    timeless.channel = 0;
    timeless.size = 57;
    timeless.data = data.data();
    ASSERT_FALSE(w.writeFrame(timeless));
    EXPECT_EQ(w.refusal(), Refusal::BadTime);
    ASSERT_TRUE(w.flush());
    EXPECT_EQ(w.layout().clipDataDemand, ClipRecord::recordSize);
    w.close();
}

// Measuring grows the layout by what writing stores (frames with their fingerprints, sound, text-in,
// events, one clip record per stretch), so a copy that fills its sections exactly still fits; the clip
// information gets the cameras of the pictures and the seconds of their runs, and the export's texts.
TEST(ReelcastTargetWriter, MeasuringSizesWhatWritingStores) {
    TempDir dir;
    // 64 pictures of 157 bytes: 64 x (32 + 35 + 157 + 32) = 16 KiB of frame data, exactly one step.
    std::vector<Rec> recs;
    for (int i = 0; i < 64; ++i)
        recs.push_back({Rec::Video, i % 2, 0, i < 32 ? i / 2 : 100 + i / 2, 157});
    recs.insert(recs.begin() + 5, Rec{Rec::Audio, 5, 0, 2, 300});
    recs.insert(recs.begin() + 1, Rec{Rec::Text, 0, 0, 0, 40});
    recs.insert(recs.begin(), Rec{Rec::Event, 0, 0, 0});
    const Measured m = measure(recs);
    ASSERT_TRUE(m.ok);
    const uint32_t audioStored = 32 + 300 + 32;
    EXPECT_EQ(m.layout.frameIndexDemand, 65u * 32);
    EXPECT_EQ(m.layout.frameDataDemand, 16384u + audioStored);
    EXPECT_EQ(m.layout.textInIndexDemand, 32u);
    EXPECT_EQ(m.layout.textInDataDemand, 72u);
    EXPECT_EQ(m.layout.eventLogDemand, 64u);
    EXPECT_EQ(m.layout.size(StorageLayout::FrameData), 32768u);
    EXPECT_EQ(m.info.channelMask, 0x3u);
    // Runs 0..15 and 116..131: the sound of camera 5 is no picture, the gap of 100 seconds splits.
    EXPECT_EQ(m.info.durationSeconds, 15u + 15u);

    // Without the sound the frame data fills its section to the last byte.
    std::vector<Rec> pictures;
    for (const Rec& r : recs)
        if (r.kind == Rec::Video)
            pictures.push_back(r);
    const Measured exact = measure(pictures);
    EXPECT_EQ(exact.layout.size(StorageLayout::FrameData), 16384u);
    EXPECT_EQ(writeImage(dir.file("pictures.zvd"), pictures), 4u);
    EXPECT_EQ(writeImage(dir.file("all.zvd"), recs), 4u);
    const std::vector<std::vector<std::string>> stored =
        reeltest::storedClipRecords({dir.file("pictures.zvd"), dir.file("all.zvd")});
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].size(), 4u);
    EXPECT_EQ(stored[1], stored[0]);

    ReelcastClipInfo source;
    source.copyTime = Spot(7, PackedTime(2026, 1, 1, 0, 0, 0), 3);
    source.setSiteName("North");
    source.setCameraName(0, "Gate");
    source.setCameraName(1, std::string(40, 'n'));
    source.setCameraName(2, "Not exported");
    ReelcastClipInfo target = m.info;
    const TimeRange scope(spotOf(recs.front()), spotOf(recs.back()));
    clipextractor::fillInfoRecord(target, source, scope, PackedTime(2026, 3, 15, 12, 0, 0));
    EXPECT_EQ(target.range.begin, scope.begin);
    EXPECT_EQ(target.range.end, scope.end);
    EXPECT_EQ(target.copyTime, Spot(7, PackedTime(2026, 3, 15, 12, 0, 0), 0));
    EXPECT_EQ(std::string(target.userName, 17), std::string("Internal-Copy\0\0\0\0", 17));
    EXPECT_EQ(std::string(target.siteName), "North" + std::string(27, ' '));
    EXPECT_EQ(std::string(target.cameraNames[0]), "Gate");
    EXPECT_EQ(std::string(target.cameraNames[1]), std::string(31, 'n'));
    EXPECT_EQ(std::string(target.cameraNames[2]), "");
    EXPECT_EQ(target.channelMask, 0x3u);
    EXPECT_EQ(target.durationSeconds, 30u);
}

// The estimate stops at the capacity: the record that does not fit is refused and changes nothing.
TEST(ReelcastTargetWriter, MeasuringStopsAtTheCapacity) {
    StorageLayout start(0, StorageLayout::kMiB, StorageLayout::kMiB);
    start.setSize(StorageLayout::ClipData, 0x4000);
    // Room for one step of frame index and one of frame data.
    start.capacityLimit = start.totalSize() + 2 * StorageLayout::kGrowStep;
    ReelcastTargetWriter w;
    w.attach(nullptr);
    ASSERT_TRUE(w.open());
    w.setLayout(start);
    std::vector<uint8_t> data;
    // 32 + 35 + size + 32 bytes stored: this one fills its step to the last byte.
    ASSERT_TRUE(feed(w, Rec{Rec::Video, 0, 0, 0, StorageLayout::kGrowStep - 99}, data));
    const StorageLayout before = w.layout();
    EXPECT_FALSE(feed(w, Rec{Rec::Video, 0, 0, 1, 1}, data));
    EXPECT_EQ(w.refusal(), Refusal::NoRoom);
    EXPECT_EQ(w.layout().frameDataDemand, before.frameDataDemand);
    EXPECT_EQ(w.layout().frameIndexDemand, before.frameIndexDemand);
    EXPECT_EQ(w.layout().totalSize(), before.totalSize());
    w.close();
}

// Text-in and event records that were measured are written and walked back in order.
TEST(ReelcastTargetWriter, TextInAndEventsAreWritten) {
    TempDir dir;
    const Rec a{Rec::Video, 0, 0, 0}, b{Rec::Video, 0, 0, 5};
    const std::vector<Rec> recs = {Rec{Rec::Event, 0, 0, 0},    a,
                                   Rec{Rec::Text, 0, 0, 1, 12}, b,
                                   Rec{Rec::Text, 0, 0, 6, 30}, Rec{Rec::Event, 0, 0, 7}};
    EXPECT_EQ(writeImage(dir.file("records.zvd"), recs), 1u);
    ClipImage opened;
    ASSERT_EQ(opened.open(dir.file("records.zvd")), ClipOpened);
    TextInTracker texts;
    texts.attach(&opened.group(), false);
    std::vector<std::string> seen;
    for (const TextInRecord* t = texts.open(true); t != nullptr; t = texts.next())
        seen.push_back(spotText(t->time) + " " + std::to_string(t->length));
    texts.detach();
    EventLogTracker events;
    events.attach(&opened.group(), false);
    for (const EventLogRecord* e = events.open(true); e != nullptr; e = events.next())
        seen.push_back(spotText(e->time));
    events.detach();
    EXPECT_EQ(seen,
              (std::vector<std::string>{spotText(spotOf(recs[2])) + " 12", spotText(spotOf(recs[4])) + " 30",
                                        spotText(spotOf(recs[0])), spotText(spotOf(recs[5]))}));
}

// Open takes the group's writer storage, four free banks and a partition; when it cannot, it gives back
// what it took. A writer closed without records gives its banks and partition back too.
TEST(ReelcastTargetWriter, OpenGivesBackWhatItTookWhenItCannotStart) {
    TempDir dir;
    const Measured m = measure({Rec{Rec::Video, 0, 0, 0}, Rec{Rec::Text, 0, 0, 0}, Rec{Rec::Event, 0, 0, 0}});
    TargetImage image(dir.file("target.zvd"), m.layout);
    const uint32_t partitions = image.banks().freePartitionCount();
    ASSERT_EQ(image.storage().freeCount(), 4u);

    ReelcastTargetWriter first, second;
    first.attach(&image.group());
    ASSERT_TRUE(first.open());
    EXPECT_EQ(image.storage().freeCount(), 0u);
    EXPECT_TRUE(image.group().hasWriter());
    EXPECT_EQ(image.banks().freePartitionCount(), partitions - 1);
    second.attach(&image.group());
    EXPECT_FALSE(second.open());
    EXPECT_EQ(second.refusal(), Refusal::WriteFailed);
    EXPECT_EQ(image.banks().freePartitionCount(), partitions - 1);
    std::vector<uint8_t> data;
    EXPECT_FALSE(feed(second, Rec{Rec::Video, 0, 0, 0}, data));
    EXPECT_EQ(second.refusal(), Refusal::NotOpen);

    first.close();
    EXPECT_EQ(image.storage().freeCount(), 4u);
    EXPECT_EQ(image.banks().freePartitionCount(), partitions);
    EXPECT_FALSE(image.group().hasWriter());

    StorageGroup empty(image.banks());
    ReelcastTargetWriter none;
    none.attach(&empty);
    EXPECT_FALSE(none.open());
}

// More clips than one step of "clip.dat" holds, the capacity swept over the edge where the estimate fills:
// the frames measuring accepted (it stops at the first refusal, as an export does) are written into an
// image of the measured layout with every clip record, and the estimate counts each of those clips.
TEST(ReelcastTargetWriter, MeasuringCountsTheClipsOfEveryFrameItAccepts) {
    TempDir dir;
    // 200 pictures two minutes apart per camera: every picture closes the clips and opens one of its own.
    std::vector<Rec> recs;
    for (int i = 0; i < 200; ++i)
        recs.push_back({Rec::Video, i % 2, 0, 60 * i, 200});
    const Measured whole = measure(recs);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.layout.clipDataDemand, 200u * ClipRecord::recordSize);
    int shortened = 0;
    for (uint32_t cut = 0; cut <= 3 * StorageLayout::kGrowStep; cut += StorageLayout::kGrowStep / 4) {
        SCOPED_TRACE(cut);
        StorageLayout start(0, StorageLayout::kMiB, StorageLayout::kMiB);
        start.setSize(StorageLayout::ClipData, 0x4000);
        start.capacityLimit = whole.layout.totalSize() - cut;
        ReelcastTargetWriter w;
        w.attach(nullptr);
        ASSERT_TRUE(w.open());
        w.setLayout(start);
        std::vector<uint8_t> data;
        std::vector<Rec> accepted;
        for (const Rec& r : recs) {
            if (!feed(w, r, data))
                break;
            accepted.push_back(r);
        }
        ASSERT_TRUE(w.flush());
        const StorageLayout measured = w.layout();
        w.close();
        shortened += accepted.size() < recs.size();
        EXPECT_EQ(measured.clipDataDemand, accepted.size() * ClipRecord::recordSize);
        EXPECT_EQ(measured.frameIndexDemand, accepted.size() * FrameHeader::recordSize);
        EXPECT_LE(measured.totalSize(), start.capacityLimit);

        TargetImage image(dir.file("clips" + std::to_string(cut) + ".zvd"), measured);
        ReelcastTargetWriter out;
        out.attach(&image.group());
        ASSERT_TRUE(out.open());
        for (const Rec& r : accepted)
            ASSERT_TRUE(feed(out, r, data)) << spotText(spotOf(r));
        EXPECT_TRUE(out.flush());
        out.detach();
        image.finish();
        const std::vector<std::vector<std::string>> stored =
            reeltest::storedClipRecords({dir.file("clips" + std::to_string(cut) + ".zvd")});
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].size(), accepted.size());
    }
    EXPECT_GT(shortened, 0);
}
