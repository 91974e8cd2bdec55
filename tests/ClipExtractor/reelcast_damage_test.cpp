// The export job over damaged copies of one small recording: whatever the damage, an export of a range
// plays exactly the frames the source plays in that range for the chosen cameras (both listed by the
// player, the export's stored frames read back with struct alone), or the job fails; it never reports
// completed with fewer. Then the capacity edge: a scope ending anywhere around the record that fills the
// medium either asks or copies everything.

#include "support/ExportTestKit.h"

#include "ClipExtractor/ReelcastRun.h"
#include "ClipExtractor/ReelcastVerifier.h"
#include "foundation/PackedTime.h"
#include "media/model/StringTable.h"
#include "playback/ClipTracker.h"
#include "storage/host/PFilePool.h"
#include "storage/reelcast/ClipImage.h"
#include "storage/reelcast/ReelcastStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

using namespace exporttest;
using namespace Vorel;
using namespace Vorel::clipextractor;
namespace fs = std::filesystem;

namespace {

const char* const kProgram = "/usr/bin/true";

std::string damageCopy(const std::string& source, const std::string& copy, const std::string& specs) {
    return oracle("damaged_source.py", "damage '" + source + "' '" + copy + "' " + specs);
}

// The export against the source's listing within the scope the job used (its begin corrected):
// "same N" or why not.
std::string compareExport(const std::string& source, const std::string& target, uint32_t mask,
                          const Spot& begin, const Spot& end, bool natural, bool prefix = false) {
    return compareWithSource(source, target, mask, begin, end,
                             std::string(natural ? " natural" : "") + (prefix ? " prefix" : ""));
}

// How many frames a listing holds of one second ("YYYY-MM-DD HH:MM:SS").
std::size_t framesOfSecond(const std::string& listing, const std::string& second) {
    const std::string key = "\"time\": \"" + second + "\"";
    std::size_t n = 0;
    for (std::size_t p = 0; (p = listing.find(key, p)) != std::string::npos; ++p)
        ++n;
    return n;
}

struct Outcome {
    Log log;
    Spot begin; // the scope's begin as the job copied it
    Spot end;
    std::string note; // what the completion message adds
};

Outcome exportRange(ExportRequest r, bool answer = true) {
    fs::remove(r.target);
    Outcome out;
    ReelCaster* job = nullptr;
    out.log = exportClip(r, nullptr, answer, [&](ReelCaster& j, Log& l) {
        job = &j;
        l.onProgress = [&](uint32_t) {
            out.begin = job->scope().begin;
            out.end = job->scope().end;
            out.note = reelCastCompletionNote(*job);
        };
    });
    return out;
}

// The export as the dialog runs it once its questions are answered: From/To in whole seconds (invalid: the
// dialog's defaults, the recording's first and last second), the first line of the scope list.
struct DialogRoad {
    Outcome out;
    ReelcastRunResult run;
};

DialogRoad exportThroughDialog(const std::string& source, const std::string& target, PackedTime from,
                               PackedTime to, uint32_t cameras, int line = 1) {
    fs::remove(target);
    DialogRoad d;
    PFilePool files;
    ClipImage clip;
    if (clip.open(source) != ClipOpened) {
        d.run.end = {ReelcastEnd::Refused, NoRecordedData, false};
        d.run.message = ClipImage::message(NoRecordedData);
        return d;
    }
    ReelcastAnswers a;
    a.from = from;
    a.to = to;
    a.cameraMask = cameras;
    a.target = target;
    a.sourcePath = source;
    a.ownProgram = kProgram;
    a.capacity = 0x7FFFFFFF;
    a.scopeLine = line;
    d.run = runReelcastExport(
        clip.group(), clip.storage().clipInfo(), a, [](int id) { return loadStringCopy(id); }, &d.out.log,
        [&d](ReelCaster& job) {
            d.out.log.onProgress = [&d, &job](uint32_t) {
                d.out.begin = job.scope().begin;
                d.out.end = job.scope().end;
                d.out.note = reelCastCompletionNote(job);
            };
        });
    return d;
}

PackedTime secondOf(int h, int m, int s) {
    return PackedTime(2026, 3, 14, h, m, s);
}

// The earlier of two spots (an invalid one gives way).
Spot earlier(const Spot& a, const Spot& b) {
    return !a.isValid() ? b : !b.isValid() ? a : b < a ? b : a;
}

class ReelcastDamageTest : public SuiteSamples {
protected:
    static void SetUpTestSuite() {
        // 320 entries: two cameras, each with sound, 10 seconds.
        makeSuiteSample(sample_, "sample.zvd",
                        "--cameras 2 --seconds 10 --fps 8 --key-interval 6 --size 176x144");
    }
    // The same recording with camera 2's pictures half a key interval after camera 1's.
    static void makeSpreadSample() {
        if (groupApart_.empty())
            makeSuiteSample(groupApart_, "group-apart.zvd",
                            "--cameras 2 --seconds 10 --fps 8 --key-interval 6 --size 176x144 --spread 19");
    }
    static inline std::string sample_, groupApart_;
};

struct Damage {
    const char* name;
    const char* specs;
    bool natural; // the damage shows in the index and the records alone: the estimate is the written size
    bool plays = true;
};

// Every damage of the table over three ranges, each asked as the dialog asks it: the export, opened again
// and listed, plays what the source plays from From to To (and from the begin the job moved back to key
// frames), or nothing of the range plays and nothing is made.
void exportsPlayAsTheSource(const Folder& folder, const std::string& sample,
                            const std::vector<Damage>& damages) {
    struct Range {
        const char* name;
        PackedTime from, to; // invalid: the dialog's defaults
        uint32_t cameras;
    };
    const Range ranges[] = {
        {"whole", PackedTime::invalid(), PackedTime::invalid(), 0xFFFFFFFFu},
        {"2-6 s", secondOf(9, 0, 2), secondOf(9, 0, 6), 0xFFFFFFFFu},
        {"camera 1, 3-7 s", secondOf(9, 0, 3), secondOf(9, 0, 7), 0b10u},
    };
    int n = 0;
    for (const Damage& d : damages) {
        const std::string source = folder.file("damaged" + std::to_string(n++) + ".zvd");
        ASSERT_EQ(damageCopy(sample, source, d.specs), "ok\n") << d.name;
        // The table's premise, from the player: whether the damaged source plays at all.
        ASSERT_EQ(listImage(source).find("No recorded data") == std::string::npos, d.plays) << d.name;
        for (const Range& range : ranges) {
            SCOPED_TRACE(std::string(d.name) + ", " + range.name);
            const std::string target = folder.file("export.exe");
            const DialogRoad road = exportThroughDialog(source, target, range.from, range.to, range.cameras);
            const Outcome& out = road.out;
            const bool whole = !range.from.isValid();
            // What the player plays from From on, each camera from its own key frame before it where its
            // first picture there is an inter frame.
            const Spot from = whole ? Spot() : Spot(0, range.from, 0);
            const Spot to = whole ? Spot() : Spot(0, range.to, Spot::lastTick);
            if (road.run.end.kind != ReelcastEnd::Completed) {
                // Only when nothing of the range plays (a source the player refuses, "No recorded data.", or
                // one cut before the range), and then said before the file is made.
                EXPECT_TRUE(!d.plays ||
                            compareExport(source, "-", range.cameras, from, to, false) == "wanted 0\n");
                EXPECT_TRUE(road.run.end.kind == ReelcastEnd::Refused ||
                            out.log.joined() == "begun 1, failed 10")
                    << out.log.joined() << " / " << road.run.message;
                EXPECT_FALSE(exists(target));
                continue;
            }
            ASSERT_TRUE(d.plays);
            EXPECT_EQ(road.run.message.rfind("Reel-Cast saving is completed.", 0), 0u) << road.run.message;
            // The capacity is ample: no damage may make the estimate run out of it.
            EXPECT_EQ(out.log.joined().find("ask"), std::string::npos) << out.log.joined();
            const std::string verdict = compareWithSource(source, target, range.cameras, from, to,
                                                          whole && d.natural ? " natural leadin" : " leadin");
            EXPECT_EQ(verdict.substr(0, 5), "same ") << verdict << " from " << spotArg(from);
            fs::remove(target);
        }
        fs::remove(source);
    }
}

// The damages of the table's first part.
std::vector<Damage> indexDamages(const std::string& firstLate) {
    return {
        {"none", "", true},
        {"generation leap", "gen:18:224", true},
        {"generation leap at a key frame", "gen:96:224", true},
        {"two leaps side by side", "gen:150:224 gen:151:97", true},
        {"year leap", "year:40:2031", true},
        {"spot of a later frame", "spot:60:300", true},
        {"spot past a short range", "spot:130:230", true},
        {"last entry leaps", "gen:319:224", true},
        {"first entry leaps", "gen:0:224", true},
        {"size past the buffer", "size:70:0x10000000", true},
        {"size past the capacity", "size:75:0xC0000000", true},
        {"size just past the buffer", "size:90:0x80001", true},
        {"channel swapped", "chan:110:1", false},
        {"channel out of range", "chan:111:40", true},
        {"bit flips", "flip:25:3 flip:130:50 flip:200:77 flip:250:160 flip:12:200 flip:170:120", false},
        {"cut inside the frame data", "cut:dat+300000", true},
        {"cut inside the index", "cut:idx+3207", true, false},
        {"cut after the first second", "cut:dat+70000", true},
        // An entry whose tick moved after the rest of its second: the index is no longer in time order
        // at the recording's first second and at a range's.
        {"first entry's tick after its second", "tick:0:49", true},
        {"first entry's tick past every other, every frame off its second's tick", firstLate.c_str(), true},
        {"tick past every other at a range's begin", "tick:64:52370", true},
        {"tick after its second at a range's end", "tick:192:349", true},
        // The player lands on it, and plays the sound after it: the export, which lacks it, starts with
        // that sound, which its player plays after the first picture.
        {"first key frame's record damaged", "zero:dat+0:32", false},
    };
}

// Every frame two ticks late, record and entry alike: no frame on a second's own tick; the first entry's
// tick past every other.
std::string firstLateTicks() {
    std::string lateTicks;
    for (int e = 0; e < 320; ++e)
        lateTicks += " retime:" + std::to_string(e) + ":0:2";
    return lateTicks + " tick:0:52370";
}

TEST_F(ReelcastDamageTest, ExportOfARangeHoldsEveryFrameTheSourcePlaysThere) {
    const std::string firstLate = firstLateTicks();
    exportsPlayAsTheSource(*folder_, sample_, indexDamages(firstLate));
}

// The same damages where the cameras' pictures are not on one tick: each camera begins at its own key
// frame, and no inter frame goes without its own.
TEST_F(ReelcastDamageTest, ExportOfARangeOfCamerasApartHoldsEveryFrameTheSourcePlaysThere) {
    makeSpreadSample();
    const std::string firstLate = firstLateTicks();
    exportsPlayAsTheSource(*folder_, groupApart_, indexDamages(firstLate));
}

// What the recorder itself may store (entry and record agreeing), a damaged group's own key frame,
// damage that changes how a search lands on the begin, and damage across a range's last second.
TEST_F(ReelcastDamageTest, ExportHoldsTheRecordersOwnFramesAsThePlayerPlaysThem) {
    exportsPlayAsTheSource(
        *folder_, sample_,
        {
            // Played in its place, and the frames of its camera after it too.
            {"frame re-timed an hour ahead", "retime:150:3600", true},
            // The clip information's range ends at the last frame, a sound frame here.
            {"sound after the last picture", "retime:319:0:1", true},
            // A key frame of the damaged frame's own group lifts no refusal.
            {"key frame of the damaged group", "size:130:0x10000000 keyid:146:6", true},
            // Copied without one, and read as not signed.
            {"frames without a fingerprint", "unsign:100 unsign:101 unsign:318", true},
            // A leap before the range, damage inside it: the first walk marks the bank damaged, and a search
            // for the begin then lands elsewhere; both walks must still meet the same frames.
            {"a leap before the range, damage inside", "gen:12:224 year:100:2031 flip:120:3", true},
            // The inter frames after a key frame whose entry did not read (its camera unknown) are refused.
            {"a leap before the range, a key entry inside that does not read", "gen:20:224 flip:120:3", true},
            {"entries damaged across the last second", "gen:196:224 year:204:2031 flip:212:3", true},
            // A camera's first key frame gone (a ring buffer freed the bank that held it): its inter frames
            // up to its next key frame are never shown.
            {"a group cut at the recording's start", "drop:2", true},
        });
}

// Raw times given to the job go through the same resolution as the dialog's: a range of seconds over a
// copy whose entry just before it had its generation changed, and the recording's own range over a copy
// whose first entry's tick moved after its second, export every frame the player plays there.
TEST_F(ReelcastDamageTest, RawTimesOverAnIndexOutOfOrderHoldEveryFrameOfTheRange) {
    const std::string wide = folder_->file("wide.zvd");
    // 80 entries a second: four cameras with sound at 10 fps.
    ASSERT_EQ(makeSample(wide, "--cameras 4 --seconds 8 --fps 10 --size 176x144"), "");
    std::string lateTicks;
    for (int e = 0; e < 640; ++e)
        lateTicks += " retime:" + std::to_string(e) + ":0:2";
    struct Case {
        const char* name;
        std::string specs;
        Spot begin, end; // invalid: the recording's own range (frameRange)
    };
    const Case cases[] = {
        {"generation of the entry before the range", "gen:158:224", at(9, 0, 2), at(9, 0, 5, Spot::lastTick)},
        {"tick of the first entry after its second", "tick:0:49", Spot(), Spot()},
        {"tick of the first entry past every other", "tick:0:52370", Spot(), Spot()},
        {"every frame off its second's tick, the first entry's past every other", lateTicks + " tick:0:52370",
         Spot(), Spot()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = folder_->file("raw_damaged.zvd");
        ASSERT_EQ(damageCopy(wide, source, c.specs), "ok\n");
        ExportRequest r;
        r.source = source;
        r.program = kProgram;
        r.target = folder_->file("raw.exe");
        if (c.begin.isValid()) {
            r.scope = TimeRange(c.begin, c.end);
        } else {
            PFilePool files;
            ClipImage clip;
            ASSERT_EQ(clip.open(source), ClipOpened);
            r.scope = clip.group().frameRange();
        }
        const Outcome out = exportRange(r);
        ASSERT_EQ(out.log.last(), "completed") << out.log.joined();
        const Spot from = earlier(out.begin, c.begin);
        const std::string verdict = compareExport(source, r.target, 0xFFFFFFFFu, from, c.end, false);
        EXPECT_EQ(verdict.substr(0, 5), "same ") << verdict;
        if (c.begin.isValid()) {
            EXPECT_EQ(compareExport(source, "-", 0xFFFFFFFFu, from, c.end, false), "wanted 320\n");
        }
        fs::remove(r.target);
        fs::remove(source);
    }
}

// A frame the recorder re-timed an hour ahead, stored inside a range: a range with an end of its own
// leaves it out and counts it with its place; the dialog's whole range (To at the recording's last second)
// runs to the end and holds it in its place.
TEST_F(ReelcastDamageTest, AFrameLeapingPastTheEndIsCountedOrHeldByTheRange) {
    const std::string source = folder_->file("leap.zvd");
    ASSERT_EQ(damageCopy(sample_, source, "retime:150:3600"), "ok\n");
    const std::string target = folder_->file("leap.exe");
    struct Case {
        const char* name;
        PackedTime from, to;
        const char* note;
        const char* listed; // the source's count in the range, where it is the recording's
    };
    const Case cases[] = {
        {"2-6 s", secondOf(9, 0, 2), secondOf(9, 0, 6),
         "1 frame of the range could not be copied because it is damaged (at 2026-03-14 09:00:04).", ""},
        {"the dialog's whole range", PackedTime::invalid(), PackedTime::invalid(), "", "wanted 320\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DialogRoad road = exportThroughDialog(source, target, c.from, c.to, 0xFFFFFFFFu);
        ASSERT_EQ(road.run.end.kind, ReelcastEnd::Completed) << road.run.message;
        EXPECT_EQ(road.out.note, c.note);
        const bool whole = !c.from.isValid();
        const Spot from = earlier(road.out.begin, whole ? Spot() : Spot(0, c.from, 0));
        const Spot to = whole ? Spot() : Spot(0, c.to, Spot::lastTick);
        const std::string verdict = compareExport(source, target, 0xFFFFFFFFu, from, to, false);
        EXPECT_EQ(verdict.substr(0, 5), "same ") << verdict;
        if (*c.listed != '\0') {
            EXPECT_EQ(compareExport(source, "-", 0xFFFFFFFFu, from, to, false), c.listed);
        }
        fs::remove(target);
    }
}

// A camera that starts without its key frame: the export stores exactly the frames the player shows, not
// the inter frames of the lost key frame's group.
TEST_F(ReelcastDamageTest, ACameraThatStartsWithoutItsKeyFrameExportsOnlyWhatThePlayerShows) {
    const std::string clip = folder_->file("no_first_key.clip.zvd");
    ASSERT_EQ(
        makeSample(clip, "--cameras 2 --seconds 3 --fps 10 --key-interval 10 --audio none --size 176x144"),
        "");
    const std::string source = folder_->file("no_first_key.zvd");
    // Entry 1 is camera 2's first key frame.
    ASSERT_EQ(damageCopy(clip, source, "drop:1"), "ok\n");
    ASSERT_EQ(compareExport(source, "-", 0xFFFFFFFFu, Spot(), Spot(), false), "wanted 50\n");
    ExportRequest r;
    r.source = source;
    r.program = kProgram;
    r.target = folder_->file("no_first_key.exe");
    const Outcome out = exportRange(r);
    ASSERT_EQ(out.log.last(), "completed") << out.log.joined();
    // The stored frames (read with struct) and the player's listing of the export: the 50 the source shows.
    EXPECT_EQ(compareExport(source, r.target, 0xFFFFFFFFu, Spot(), Spot(), false), "same 50\n");
    fs::remove(r.target);
}

// The job's failure when nothing of the scope can be copied: every entry damaged, only sound chosen or
// no frame in the range; it comes before the target is made.
TEST_F(ReelcastDamageTest, NothingToCopyFailsAsNoRecordedDataBeforeTheFileIsMade) {
    std::string everyEntry;
    for (int e = 0; e < 320; ++e)
        everyEntry += " size:" + std::to_string(e) + ":0x90000";
    const std::string source = folder_->file("all_damaged.zvd");
    ASSERT_EQ(damageCopy(sample_, source, everyEntry), "ok\n");
    struct Case {
        const char* name;
        std::string source;
        Spot begin, end;
        uint32_t cameras;
    };
    const Case cases[] = {
        {"every frame damaged", source, Spot(), Spot(), 0xFFFFFFFFu},
        {"no frame in the range", sample_, at(9, 0, 30), at(9, 0, 40), 0xFFFFFFFFu},
        {"no chosen camera recorded", sample_, Spot(), Spot(), 0b100u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRequest r;
        r.source = c.source;
        r.program = kProgram;
        r.target = folder_->file("nothing.exe");
        r.scope = TimeRange(c.begin, c.end);
        r.cameras = c.cameras;
        const Outcome out = exportRange(r);
        EXPECT_EQ(out.log.joined(), "begun 1, failed 10");
        EXPECT_FALSE(exists(r.target));
    }
    EXPECT_STREQ(reelCastFailureText(10), "There is nothing to copy in the selected range.");
}

// A fixed capacity, the scope's end swept over the records around the one that fills it: every run either
// asks (and then copies a gapless beginning of the scope) or copies the whole scope.
TEST_F(ReelcastDamageTest, EndSweptAcrossTheCapacityEdgeAsksOrCopiesAll) {
    ExportRequest r;
    r.source = sample_;
    r.program = kProgram;
    r.target = folder_->file("edge.exe");
    const Outcome whole = exportRange(r);
    ASSERT_EQ(whole.log.last(), "completed");
    const uint64_t size = fs::file_size(r.target);
    r.capacity = size - (160u << 10);
    // Where a whole-range copy runs out: the sweep goes around it.
    const Outcome partial = exportRange(r);
    ASSERT_EQ(partial.log.joined().find("ask"), 9u) << partial.log.joined();
    const std::string listed = listImage(sample_);
    std::vector<Spot> spots;
    for (std::size_t p = 0; (p = listed.find("\"generation\": ", p)) != std::string::npos; ++p) {
        unsigned g = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, tick = 0;
        ASSERT_EQ(std::sscanf(listed.c_str() + p,
                              "\"generation\": %u, \"time\": \"%u-%u-%u %u:%u:%u\", \"tick\": %u", &g, &y,
                              &mo, &d, &h, &mi, &s, &tick),
                  8);
        spots.push_back(Spot(g, PackedTime(int(y), int(mo), int(d), int(h), int(mi), int(s)), tick));
    }
    ASSERT_EQ(spots.size(), 320u);
    std::size_t edge = 0;
    while (edge < spots.size() && !(partial.end < spots[edge]))
        ++edge;
    ASSERT_GT(edge, 30u);
    ASSERT_LT(edge + 30, spots.size());
    int asked = 0, whole_ = 0;
    for (std::size_t k = edge - 20; k < edge + 20; ++k) {
        SCOPED_TRACE("end at entry " + std::to_string(k));
        r.scope = TimeRange(Spot(), spots[k]);
        const Outcome out = exportRange(r);
        ASSERT_EQ(out.log.last(), "completed") << out.log.joined();
        const bool ask = out.log.joined().find("ask") != std::string::npos;
        asked += ask;
        whole_ += !ask;
        // A partial copy says up to which time it holds the range; a whole one adds nothing.
        EXPECT_EQ(out.note.rfind("The new file holds the range up to 2026-03-14 09:00:0", 0) == 0, ask)
            << out.note;
        if (!ask) {
            EXPECT_EQ(compareExport(sample_, r.target, 0xFFFFFFFFu, Spot(), spots[k], false).substr(0, 5),
                      "same ")
                << compareExport(sample_, r.target, 0xFFFFFFFFu, Spot(), spots[k], false);
        } else {
            // A beginning without gaps: every frame up to the shortened end.
            EXPECT_EQ(
                compareExport(sample_, r.target, 0xFFFFFFFFu, Spot(), out.end, false, true).substr(0, 5),
                "same ")
                << compareExport(sample_, r.target, 0xFFFFFFFFu, Spot(), out.end, false, true);
        }
        EXPECT_LE(fs::file_size(r.target), r.capacity);
    }
    EXPECT_GT(asked, 0);
    EXPECT_GT(whole_, 0);
}

// A text-in record whose own header lost its time (its index entry intact): the player finds it by its
// entry and shows it; the export copies it with the entry's time, opens and lists what the source lists,
// and no bank of it begins at, or is keyed by, a time that is not valid.
TEST_F(ReelcastDamageTest, TextInWhoseHeaderLostItsTimeIsCopiedWithItsEntrysTime) {
    struct Case {
        const char* name;
        const char* sample;
        const char* specs;
    };
    const Case cases[] = {
        {"first record, MPEG-4", "--codec mpeg4", "textzero:0"},
        {"first record, H.264", "--codec h264", "textzero:0"},
        {"first record, JPEG, behind a player", "--codec jpeg --exe /usr/bin/true", "textzero:0"},
        {"fifth record, MPEG-4", "--codec mpeg4", "textzero:4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = folder_->file("textin.clip.zvd");
        ASSERT_EQ(makeSample(clip, std::string("--cameras 2 --seconds 3 --fps 5 --textin --size 176x144 ") +
                                       c.sample),
                  "");
        const std::string source = folder_->file("textin.zvd");
        ASSERT_EQ(damageCopy(clip, source, c.specs), "ok\n");
        ExportRequest r;
        r.source = source;
        r.program = kProgram;
        r.target = folder_->file("textin.exe");
        const Outcome out = exportRange(r);
        ASSERT_EQ(out.log.last(), "completed") << out.log.joined();
        EXPECT_EQ(compareExport(source, r.target, 0xFFFFFFFFu, Spot(), Spot(), false).substr(0, 5), "same ")
            << compareExport(source, r.target, 0xFFFFFFFFu, Spot(), Spot(), false);
        // Every record, with the time of its source entry in its entry and in its own header, and its text.
        const std::string before = oracle("damaged_source.py", "textins '" + source + "'");
        const std::string after = oracle("damaged_source.py", "textins '" + r.target + "'");
        std::string wanted;
        for (std::size_t p = 0; p < before.size();) {
            const std::size_t end = before.find('\n', p);
            const std::string line = before.substr(p, end - p);
            const std::string entry = line.substr(0, line.find('/'));
            wanted += entry + "/" + entry + line.substr(line.find(' ')) + "\n";
            p = end + 1;
        }
        EXPECT_EQ(after, wanted);
        fs::remove(r.target);
    }
}

// The file as the copy stored it, changed under the job before it is read back: the check after the copy
// fails the job with its own code and says what differs; the temporary goes, an old file of the target's
// name stays as it was.
TEST_F(ReelcastDamageTest, ReadBackCheckFailsAFileThatDoesNotHoldWhatWasCopied) {
    // Flips bits of one byte of the new file, at an offset within the image the job's layout gives, as
    // the copy writes it.
    struct GarblingOps : FaultOps {
        std::function<uint64_t()> where;
        uint8_t mask = 0;
        bool met = false;
        std::unique_ptr<CoreFileHandler> makeHandler() override {
            struct Handler : PassingHandler {
                GarblingOps& ops;
                explicit Handler(GarblingOps& o) : ops(o) {}
                uint32_t writeAt(const void* buffer, uint64_t offset, uint32_t n) override {
                    const uint64_t at = ops.where();
                    if (ops.mask == 0 || at < offset || at >= offset + n)
                        return file_.writeAt(buffer, offset, n);
                    std::vector<uint8_t> copy(static_cast<const uint8_t*>(buffer),
                                              static_cast<const uint8_t*>(buffer) + n);
                    copy[std::size_t(at - offset)] ^= ops.mask;
                    ops.met = true;
                    return file_.writeAt(copy.data(), offset, n);
                }
            };
            return std::make_unique<Handler>(*this);
        }
    };
    struct Case {
        const char* name;
        std::function<uint64_t(const StorageLayout&)> where;
        uint8_t mask;
        const char* says;
    };
    const Case cases[] = {
        // The first frame's entry names camera 5 (channel byte): it disagrees with its record, and camera 1's
        // first group has lost its key frame.
        {"an entry of another camera", [](const StorageLayout& l) { return l.frameIndexOffset() + 1; }, 0x04,
         "camera 1 pictures: 80 (2026-03-14 09:00:00 t0 ~ 2026-03-14 09:00:09 t493) copied, 74 "
         "(2026-03-14 09:00:00 t37 ~ 2026-03-14 09:00:09 t493) read back."},
        // The password record's flag.
        {"a password set",
         [](const StorageLayout& l) {
             return l.offset(StorageLayout::StorageInfo) + ReelcastStorage::passwordOffset(5);
         },
         0x01, "its password is not the one given."},
        // The frame bank record's type: no frame bank is left to play. The window's refusal, in its order:
        // the Player finds no frame to start on.
        {"a frame bank record of another kind",
         [](const StorageLayout& l) {
             return l.offset(StorageLayout::StorageInfo) + ReelcastStorage::bankRecordOffset(1);
         },
         0x80, "it does not open (No recorded data. the image holds no frame bank)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        ExportRequest r;
        r.source = sample_;
        r.program = kProgram;
        r.target = folder.file("old.exe");
        const std::string oldMd5 = putOldFile(r.target, 70000);
        GarblingOps ops;
        int code = -1;
        std::string note;
        const Log log = exportClip(r, &ops, true, [&](ReelCaster& job, Log& l) {
            ops.where = [&job, &c] { return c.where(job.layout()); };
            ops.mask = c.mask;
            l.onFailed = [&job, &code, &note](int failure) {
                code = failure;
                note = std::string(reelCastFailureText(failure)) + " " + reelCastFailureNote(job, failure);
            };
        });
        ASSERT_TRUE(ops.met);
        EXPECT_EQ(log.last(), "failed 16") << log.joined();
        EXPECT_EQ(code, ReelCastFailure::notHeld);
        EXPECT_EQ(note.rfind(std::string("The new file does not hold what was copied: ") + c.says, 0), 0u)
            << note;
        EXPECT_EQ(md5Of(r.target), oldMd5);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder.path))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"old.exe"});
    }
}

// A recording of many clips (each camera's stretch of each of 64 generations): the export's clip bank holds
// every clip record, and its slot never ends full, so that the player's clip reader lists them all.
// However many streams differ, the message names the first difference and counts the others: one line
// for 32 cameras, not one a camera.
TEST(ReelcastReadBackMessage, NamesTheFirstDifferenceAndCountsTheRest) {
    auto picture = [](uint8_t channel, uint32_t tick) {
        Frame f;
        f.type = FrameType::KEY;
        f.channel = channel;
        f.time = Spot(0, PackedTime(2026, 3, 14, 9, 0, 1), tick);
        return f;
    };
    CopyTally copied, read;
    for (uint8_t c = 0; c < 32; ++c) {
        copied.addFrame(picture(c, 50));
        copied.addFrame(picture(c, 60));
        read.addFrame(picture(c, 60));
    }
    EXPECT_EQ(
        tallyDifference(copied, read),
        "camera 1 pictures: 2 (2026-03-14 09:00:01 t50 ~ 2026-03-14 09:00:01 t60) copied, 1 (2026-03-14 "
        "09:00:01 t60 ~ 2026-03-14 09:00:01 t60) read back; 31 other streams differ");
    read.addFrame(picture(0, 50));
    copied.clips = 3;
    EXPECT_EQ(
        tallyDifference(copied, read),
        "camera 2 pictures: 2 (2026-03-14 09:00:01 t50 ~ 2026-03-14 09:00:01 t60) copied, 1 (2026-03-14 "
        "09:00:01 t60 ~ 2026-03-14 09:00:01 t60) read back; 31 other streams differ");
    EXPECT_EQ(tallyDifference(copied, copied), "");
    read = copied;
    read.textIns = 1;
    EXPECT_EQ(tallyDifference(copied, read), "text-in records: 0 copied, 1 read back");
}

TEST_F(ReelcastDamageTest, ExportOfManyClipsKeepsItsClipRecordsReadable) {
    const std::string base = folder_->file("clips.base.zvd");
    ASSERT_EQ(makeSample(base, "--cameras 2 --seconds 1 --fps 2 --audio none --size 176x144"), "");
    const std::string source = folder_->file("clips.zvd");
    ASSERT_EQ(
        run("python3 '" REEL_SOURCE_DIR "/bench/support/grow_sample.py' '" + base + "' '" + source + "' 64"),
        "");
    ExportRequest r;
    r.source = source;
    r.program = kProgram;
    r.target = folder_->file("clips.exe");
    const Outcome out = exportRange(r);
    ASSERT_EQ(out.log.last(), "completed") << out.log.joined();
    // 128 records of 128 bytes, read with struct alone.
    // (The program part, a small program, takes one MiB.)
    const std::string records =
        run("cd '" REEL_SOURCE_DIR "/tests/fixtures' && python3 clip_records.py 1048576 '" + r.target +
            "' | grep -c ' 5 '");
    EXPECT_EQ(records, "128\n");
    // The player's clip reader.
    ClipImage opened;
    ASSERT_EQ(opened.open(r.target), ClipOpened);
    ClipTracker clips;
    clips.attach(&opened.group(), false);
    int n = 0;
    for (const ClipRecord* c = clips.open(true); c != nullptr; c = clips.next())
        n += c->bad ? 0 : 1;
    clips.detach();
    EXPECT_EQ(n, 128);
    EXPECT_EQ(compareExport(source, r.target, 0xFFFFFFFFu, Spot(), Spot(), false).substr(0, 5), "same ");
    fs::remove(r.target);
}

// A copy shortened where room ran out names the last second it holds whole: every frame of that second
// the player lists in the source is in the export, and of the next one at most a part.
TEST_F(ReelcastDamageTest, PartialCopyNamesTheLastSecondItHoldsWhole) {
    ExportRequest r;
    r.source = sample_;
    r.program = kProgram;
    r.target = folder_->file("partial.exe");
    const Outcome whole = exportRange(r);
    ASSERT_EQ(whole.log.last(), "completed");
    const uint64_t size = fs::file_size(r.target);
    const std::string listed = listImage(sample_);
    const std::string prefix = "The new file holds the range up to ";
    int cutInsideASecond = 0;
    for (uint64_t less = 96u << 10; less <= (448u << 10); less += 32u << 10) {
        SCOPED_TRACE("capacity " + std::to_string(less >> 10) + " KiB short");
        r.capacity = size - less;
        const Outcome out = exportRange(r);
        ASSERT_EQ(out.log.last(), "completed") << out.log.joined();
        const std::string copied = listImage(r.target);
        const std::string inPart = "The new file holds the range only up to its frame at ";
        if (out.note.rfind(inPart, 0) == 0) {
            // Not even the first second fits whole: the note names the last frame held, of that second.
            const std::string first = out.note.substr(inPart.size(), 19);
            EXPECT_EQ(first, "2026-03-14 09:00:00");
            EXPECT_LT(framesOfSecond(copied, first), framesOfSecond(listed, first));
            ++cutInsideASecond;
            continue;
        }
        ASSERT_EQ(out.note.rfind(prefix, 0), 0u) << out.note;
        const std::string named = out.note.substr(prefix.size(), 19);
        EXPECT_GT(framesOfSecond(listed, named), 0u) << out.note;
        EXPECT_EQ(framesOfSecond(copied, named), framesOfSecond(listed, named)) << out.note;
        const std::string next = named.substr(0, 18) + char(named[18] + 1);
        EXPECT_LT(framesOfSecond(copied, next), framesOfSecond(listed, next)) << out.note;
        cutInsideASecond += framesOfSecond(copied, next) > 0;
    }
    // The sweep met copies that end inside a second.
    EXPECT_GT(cutInsideASecond, 0);
}

// Damage the copy meets (data that fails its record, entries that do not read): the export completes
// without those frames and the inter frames after them, and tells how many frames of the range it left
// out and when; the player's listing of the source lacks exactly those.
TEST_F(ReelcastDamageTest, FramesLeftOutAsDamagedAreCountedWithTheirTimes) {
    struct Case {
        const char* name;
        std::string specs;
        bool times; // the left-out frames' own Spots are trustworthy (their entries read)
        const char* note;
    };
    std::string garbled;
    for (int e = 40; e < 72; ++e)
        garbled += " flip:" + std::to_string(e) + ":3";
    const Case cases[] = {
        {"40 KB of frame data zeroed", "zero:dat+120000:40000", true,
         "38 frames of the range could not be copied because they are damaged (from 2026-03-14 09:00:03 to "
         "2026-03-14 09:00:04).\n1 frame was copied as it is; its fingerprint does not verify."},
        {"32 garbled index entries", garbled, false,
         "32 frames of the range could not be copied because they are damaged (from 2026-03-14 09:00:01 to "
         "2026-03-14 09:00:02)."},
        // Entries amid the recording whose times left it, before its first second and after its last: they
        // count where they are stored, and their own times do not widen the note's span.
        {"entries moved out of the recording", "year:100:2004 year:230:2031", false,
         "8 frames of the range could not be copied because they are damaged (from 2026-03-14 09:00:03 to "
         "2026-03-14 09:00:07)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = folder_->file("left_out.zvd");
        ASSERT_EQ(damageCopy(sample_, source, c.specs), "ok\n");
        const std::string listing = source + ".json";
        run(std::string(REEL_BINARY_DIR) + "/make-sample --list '" + source + "' > '" + listing + "'");
        const std::string missing = oracle("damaged_source.py", "missing '" + source + "' '" + listing + "'");
        unsigned count = 0;
        ASSERT_EQ(std::sscanf(missing.c_str(), "%u", &count), 1) << missing;
        ASSERT_GT(count, 0u);
        ExportRequest r;
        r.source = source;
        r.program = kProgram;
        r.target = folder_->file("left_out.exe");
        ReelcastRecorder::LeftOut left;
        uint32_t copied = 0;
        std::string note;
        const Outcome out = [&] {
            fs::remove(r.target);
            Outcome o;
            o.log = exportClip(r, nullptr, true, [&](ReelCaster& job, Log& l) {
                l.onProgress = [&job, &left, &copied, &note](uint32_t) {
                    left = job.damagedLeftOut();
                    copied = job.recorder().framesCopied();
                    note = reelCastCompletionNote(job);
                };
            });
            return o;
        }();
        ASSERT_EQ(out.log.last(), "completed") << out.log.joined();
        EXPECT_EQ(compareExport(source, r.target, 0xFFFFFFFFu, Spot(), Spot(), false).substr(0, 5), "same ");
        EXPECT_EQ(left.frames, count);
        EXPECT_EQ(copied + left.frames, 320u);
        if (c.times)
            EXPECT_EQ(std::to_string(left.frames) + " " + spotArg(left.first) + " " + spotArg(left.last) +
                          "\n",
                      missing);
        else
            EXPECT_TRUE(left.first.isValid() && !(left.last < left.first));
        EXPECT_EQ(note, c.note);
        fs::remove(listing);
        fs::remove(source);
        fs::remove(r.target);
    }
}

// Frames whose data no longer matches their fingerprints are copied as they are (their verdict kept), and
// the note counts them: as many as the player finds failing in the source and in the export.
TEST_F(ReelcastDamageTest, FramesWithFailingFingerprintsAreCopiedAndCounted) {
    struct Case {
        const char* name;
        std::string specs;
        const char* line; // the note's line about them, empty for none
    };
    std::string ten;
    for (int e = 10; e < 110; e += 10)
        ten += " garble:" + std::to_string(e);
    const Case cases[] = {
        {"ten frames' data garbled", ten,
         "10 frames were copied as they are; their fingerprints do not verify."},
        {"one frame's data garbled", "garble:40",
         "1 frame was copied as it is; its fingerprint does not verify."},
        {"none", "", ""},
    };
    auto failing = [](const std::string& image) {
        const std::string listed = listImage(image);
        std::size_t n = 0;
        for (std::size_t p = 0; (p = listed.find("\"verdict\": 2", p)) != std::string::npos; ++p)
            ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = folder_->file("unverified.zvd");
        ASSERT_EQ(damageCopy(sample_, source, c.specs), "ok\n");
        const std::size_t expected = std::string(c.line).empty() ? 0 : std::size_t(std::atoi(c.line));
        ASSERT_EQ(failing(source), expected);
        ExportRequest r;
        r.source = source;
        r.program = kProgram;
        r.target = folder_->file("unverified.exe");
        const Outcome out = exportRange(r);
        ASSERT_EQ(out.log.last(), "completed") << out.log.joined();
        EXPECT_EQ(out.note, c.line);
        EXPECT_EQ(failing(r.target), expected);
        EXPECT_EQ(compareExport(source, r.target, 0xFFFFFFFFu, Spot(), Spot(), false), "same 320\n");
        fs::remove(r.target);
        fs::remove(source);
    }
}

// A source that stops being readable while it is exported (cut between the measure and the copy, during
// the copy, or inside its index): the job fails with its own code and the time where reading failed; an
// old file of the target's name stays as it was, and no temporary is left beside it.
TEST_F(ReelcastDamageTest, SourceCutDuringTheExportFailsAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        const char* cut;
        int step; // cut as this step begins (0: during the copy, once some of it went out)
    };
    const Case cases[] = {
        {"between the measure and the copy", "cut:dat+150000", 2},
        {"during the copy", "cut:dat+150000", 0},
        {"inside the index before the copy", "cut:idx+3207", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string source = folder.file("source.zvd");
        ASSERT_EQ(damageCopy(sample_, source, ""), "ok\n");
        // The size the cut leaves, from a cut copy made beside it.
        const std::string cutCopy = folder_->file("cut.zvd");
        ASSERT_EQ(damageCopy(sample_, cutCopy, c.cut), "ok\n");
        const auto cutSize = fs::file_size(cutCopy);
        fs::remove(cutCopy);
        ExportRequest r;
        r.source = source;
        r.program = kProgram;
        r.target = folder.file("old.exe");
        const std::string oldMd5 = putOldFile(r.target, 100000);
        bool cut = false;
        Spot failedAt;
        int code = -1;
        std::string note;
        const Log log = exportClip(r, nullptr, true, [&](ReelCaster& job, Log& l) {
            auto doCut = [&] {
                if (!cut)
                    fs::resize_file(source, cutSize);
                cut = true;
            };
            l.onStepBegun = [&, doCut](int step) {
                if (step == c.step)
                    doCut();
            };
            l.onProgress = [&job, doCut, &c](uint32_t percent) {
                if (c.step == 0 && job.state() == ReelCaster::CopyData && percent > 45)
                    doCut();
            };
            l.onFailed = [&job, &failedAt, &code, &note](int failure) {
                code = failure;
                failedAt = job.failedAt();
                note = reelCastFailureNote(job, failure);
            };
        });
        ASSERT_TRUE(cut);
        EXPECT_EQ(log.last(), "failed 12") << log.joined();
        EXPECT_EQ(code, ReelCastFailure::unreadable);
        EXPECT_TRUE(failedAt.isValid());
        // The message names the recording and the time where reading failed.
        EXPECT_EQ(note.rfind("Reading " + source + " failed at 2026-03-14 09:00:0", 0), 0u) << note;
        EXPECT_EQ(md5Of(r.target), oldMd5);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder.path))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"old.exe", "source.zvd"}));
    }
}

// Recorder findings, when a folder of them is named in REEL_EXPORT_FINDINGS: every .zvd there exports
// whole with every frame the player lists for it.
TEST_F(ReelcastDamageTest, FindingsExportWhole) {
    const char* dir = std::getenv("REEL_EXPORT_FINDINGS");
    if (dir == nullptr)
        GTEST_SKIP() << "REEL_EXPORT_FINDINGS not set";
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".zvd")
            continue;
        SCOPED_TRACE(entry.path().string());
        ExportRequest r;
        r.source = entry.path().string();
        r.program = kProgram;
        r.target = folder_->file("finding.exe");
        const Outcome out = exportRange(r);
        ASSERT_EQ(out.log.last(), "completed") << out.log.joined();
        const std::string verdict = compareExport(r.source, r.target, 0xFFFFFFFFu, Spot(), Spot(), false);
        EXPECT_EQ(verdict.substr(0, 5), "same ") << verdict;
        std::printf("%s: %s, %llu bytes\n", entry.path().filename().c_str(), verdict.c_str(),
                    (unsigned long long)fs::file_size(r.target));
        fs::remove(r.target);
    }
}

} // namespace
