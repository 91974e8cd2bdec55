// The clip records of sample images, read as the window reads them: the cameras found by walking the clip
// records, the stretches the clip loader lists, and the records as an independent python reader finds them
// in "clip.idx" and "clip.dat", each against the stretches the options made. The clip information holds the
// cameras, the recorded seconds and the names, as an export fills it.

#include "playback/ClipLoader.h"
#include "playback/ClipTracker.h"
#include "playback/LoaderSink.h"
#include "support/SampleClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixtures/ClipRecords.h"
#include "tests/fixtures/CodedStreams.h"

using namespace reeltest;

namespace {

std::string spotText(const Vorel::Spot& s) {
    const Vorel::PackedTime& t = s.time;
    char text[64];
    std::snprintf(text, sizeof text, "%u/%04d-%02d-%02d %02d:%02d:%02d.%u", s.generation, t.year(), t.month(),
                  t.day(), t.hour(), t.minute(), t.second(), s.tick);
    return text;
}

// "CHANNEL KIND BEGIN END", as the python reader prints a clip record.
std::string clipText(const Vorel::ClipRecord& c) {
    return std::to_string(c.channel) + " " + std::to_string(c.kind) + " " + spotText(c.range.begin) + " " +
           spotText(c.range.end);
}

// The main window's camera mask: every clip record walked from the first, camera bits ORed.
uint32_t cameraMaskOfClips(Vorel::StorageGroup& group) {
    Vorel::ClipTracker tracker;
    tracker.attach(&group, true);
    uint32_t mask = 0;
    for (const Vorel::ClipRecord* c = tracker.open(true); c != nullptr; c = tracker.next())
        mask |= 1u << (c->channel % 32);
    tracker.close();
    tracker.detach();
    return mask;
}

class SpanList : public Vorel::ClipLoader, public Vorel::LoaderSink {
public:
    SpanList() { setSink(this); }
    std::vector<Vorel::ClipRecord> spans;
    bool complete = false;

    void load(Vorel::StorageGroup& group) {
        request = Vorel::TimeRange();
        cameraMask = 0xFFFFFFFFu;
        run(&group);
    }

protected:
    void spanFound(const Vorel::ClipRecord& c) override { spans.push_back(c); }
    void loaded(bool done) override { complete = done; }
};

// Stretch begin and end, with each camera's records made from them.
struct Stretch {
    const char* begin;
    const char* end;
};

std::vector<std::string> records(int cameras, const std::vector<Stretch>& stretches) {
    std::vector<std::string> out;
    for (const Stretch& s : stretches)
        for (int c = 0; c < cameras; ++c)
            out.push_back(std::to_string(c) + " 5 " + s.begin + " " + s.end);
    return out;
}

} // namespace

// Ticks are fields (50 a second at 176x144). One stretch, a pause of three minutes, and a second clock
// generation: each gives exactly its stretches per camera, stored sorted by end as each stretch closes,
// listed newest first by the loader, and the cameras found through the clip records are exactly the cameras
// written.
TEST(SampleClips, ClipRecordsFollowTheStretchesOfEachCamera) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string args;
        int cameras;
        std::vector<Stretch> stretches;
        uint32_t seconds; // recorded seconds in the clip information
    } cases[] = {
        {"one stretch",
         "--cameras 3 --seconds 3 --fps 5 --audio ulaw --textin",
         3,
         {{"0/2026-03-14 09:00:00.0", "0/2026-03-14 09:00:02.140"}},
         2},
        {"every camera",
         "--cameras 32 --seconds 1 --fps 2 --audio none --no-events",
         32,
         {{"0/2026-03-14 09:00:00.0", "0/2026-03-14 09:00:00.25"}},
         0},
        {"a pause",
         "--cameras 2 --seconds 4 --fps 5 --audio alaw --gap 2,3",
         2,
         {{"0/2026-03-14 09:00:00.0", "0/2026-03-14 09:00:01.90"},
          {"0/2026-03-14 09:03:02.9100", "0/2026-03-14 09:03:03.9190"}},
         2},
        {"two generations",
         "--cameras 2 --seconds 4 --fps 5 --second-generation --textin",
         2,
         {{"0/2026-03-14 09:00:00.0", "0/2026-03-14 09:00:03.190"},
          {"1/2026-03-14 09:00:02.0", "1/2026-03-14 09:00:05.190"}},
         6},
        {"a pause in both generations",
         "--cameras 1 --seconds 3 --fps 2 --second-generation --gap 1,1",
         1,
         {{"0/2026-03-14 09:00:00.0", "0/2026-03-14 09:00:00.25"},
          {"0/2026-03-14 09:01:01.3050", "0/2026-03-14 09:01:02.3125"},
          {"1/2026-03-14 09:00:01.0", "1/2026-03-14 09:00:01.25"},
          {"1/2026-03-14 09:01:02.3050", "1/2026-03-14 09:01:03.3125"}},
         2},
    };
    std::vector<std::string> images;
    for (const Case& c : cases) {
        images.push_back(dir.file(std::to_string(images.size()) + ".zvd"));
        ASSERT_EQ(makeSample(images.back(), c.args + " --codec jpeg --size 176x144 --key-interval 3 "
                                                     "--site 'Dock 4' --camera-names Gate,Yard"),
                  "")
            << c.name;
    }
    const std::vector<std::vector<std::string>> storedRecords = storedClipRecords(images);
    ASSERT_EQ(storedRecords.size(), images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const Case& c = cases[i];
        const std::string& image = images[i];
        SCOPED_TRACE(c.name);
        const std::vector<std::string> stored = records(c.cameras, c.stretches);
        EXPECT_EQ(storedRecords[i], stored);

        SampleClip clip;
        ASSERT_EQ(clip.open(image), ClipOpened);
        const uint32_t mask = c.cameras == 32 ? 0xFFFFFFFFu : (1u << c.cameras) - 1;
        EXPECT_EQ(cameraMaskOfClips(clip.group()), mask);

        // The loader lists every stored stretch once, newest end first.
        SpanList loader;
        loader.load(clip.group());
        std::vector<std::string> listed;
        for (size_t i = 0; i < loader.spans.size(); ++i) {
            listed.push_back(clipText(loader.spans[i]));
            if (i > 0) {
                EXPECT_FALSE(loader.spans[i - 1].range.end < loader.spans[i].range.end) << i;
            }
        }
        std::vector<std::string> expected = stored;
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        EXPECT_TRUE(loader.complete);

        const Vorel::ReelcastClipInfo& info = clip.storage().clipInfo();
        EXPECT_EQ(info.channelMask, mask);
        EXPECT_EQ(info.durationSeconds, c.seconds);
        EXPECT_EQ(std::string(info.userName, 16), std::string("Internal-Copy\0\0\0", 16));
        EXPECT_EQ(std::string(info.siteName), "Dock 4" + std::string(26, ' '));
        EXPECT_EQ(std::string(info.cameraNames[0]), "Gate");
        if (c.cameras > 1) {
            EXPECT_EQ(std::string(info.cameraNames[1]), "Yard");
        }
        if (c.cameras > 2) {
            EXPECT_EQ(std::string(info.cameraNames[2]), "Camera 3");
        }
        EXPECT_EQ(std::string(info.cameraNames[c.cameras % 32]), c.cameras == 32 ? "Gate" : "");
        EXPECT_EQ(spotText(info.range.begin), c.stretches.front().begin);
    }
}
