// A range's scopes found by the spot search, placed by the banks' ranges, against the same range resolved
// by walking every frame: identical over healthy recordings (one bank and many, a pause in the recording,
// the clock set back) and over damaged copies, where the search must see the order it relies on broken
// and walk every frame instead.

#include "support/ExportTestKit.h"

#include "ClipExtractor/ReelcastScope.h"
#include "foundation/PackedTime.h"
#include "playback/FrameTracker.h"
#include "storage/host/PFilePool.h"
#include "storage/reelcast/ClipImage.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace exporttest;
using namespace Vorel;
using namespace Vorel::clipextractor;

namespace {

PackedTime secondOf(int h, int m, int s) {
    return PackedTime(2026, 3, 14, h, m, s);
}

std::string spotText(const Spot& s) {
    return s.isValid() ? spotArg(s) : "-";
}

std::string described(const ReelcastScopes& r) {
    std::string s = "refusal " + std::to_string(r.refusal) + (r.stopped ? " stopped" : "") + ":";
    for (const TimeRange& scope : r.scopes)
        s += " " + spotText(scope.begin) + "~" + spotText(scope.end);
    return s;
}

struct Range {
    const char* name;
    PackedTime from, to; // invalid: the recording's first / last second
};

// Every range resolved both ways; searched tells whether the search must have found them itself (false:
// either way, as long as both agree).
void resolvesAsTheWholeWalk(const std::string& image, const std::vector<Range>& ranges, bool searched,
                            int* searchedCount = nullptr) {
    PFilePool files;
    ClipImage clip;
    ASSERT_EQ(clip.open(image), ClipOpened);
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.name);
        const ReelcastScopes whole =
            resolveReelcastRange(clip.group(), range.from, range.to, {}, RangeWalk::whole);
        const ReelcastScopes found = resolveReelcastRange(clip.group(), range.from, range.to);
        EXPECT_EQ(described(found), described(whole));
        if (searched) {
            EXPECT_TRUE(found.searched);
        }
        if (searchedCount != nullptr && found.searched)
            ++*searchedCount;
    }
}

const std::vector<Range>& rangesOfTenSeconds() {
    static const std::vector<Range> ranges = {
        {"whole", PackedTime::invalid(), PackedTime::invalid()},
        {"the first seconds", secondOf(9, 0, 0), secondOf(9, 0, 1)},
        {"from before the recording", secondOf(8, 0, 0), secondOf(9, 0, 2)},
        {"the middle", secondOf(9, 0, 3), secondOf(9, 0, 6)},
        {"a range's begin on a key frame's second", secondOf(9, 0, 5), secondOf(9, 0, 7)},
        {"the last seconds", secondOf(9, 0, 8), secondOf(9, 0, 9)},
        {"to past the recording", secondOf(9, 0, 7), secondOf(10, 0, 0)},
        {"one second", secondOf(9, 0, 4), secondOf(9, 0, 5)},
    };
    return ranges;
}

class ReelcastScopeTest : public SuiteSamples {
protected:
    static void SetUpTestSuite() {
        // 320 entries: two cameras, each with sound, 10 seconds, in one frame bank.
        makeSuiteSample(sample_, "sample.zvd",
                        "--cameras 2 --seconds 10 --fps 8 --key-interval 6 --size 176x144");
    }
    static inline std::string sample_;
};

TEST_F(ReelcastScopeTest, HealthyRecordingsAreSearchedToTheWholeWalksScopes) {
    // One bank, then the same entries in five banks (0, 96, 160, 176, 224) as a recorder fills them.
    resolvesAsTheWholeWalk(sample_, rangesOfTenSeconds(), true);
    const std::string banks = folder_->file("banks.zvd");
    ASSERT_EQ(oracle("split_banks.py", "'" + sample_ + "' '" + banks + "' 96 160 176 224"), "ok 5\n");
    resolvesAsTheWholeWalk(banks, rangesOfTenSeconds(), true);

    // Cameras apart, a pause of two minutes from second 4 on: ranges before, in, across and after it.
    const std::string gap = folder_->file("gap.zvd");
    ASSERT_EQ(makeSample(gap, "--cameras 3 --seconds 10 --fps 5 --key-interval 5 --size 32x32 --spread 7 "
                              "--gap 4,2"),
              "");
    resolvesAsTheWholeWalk(gap,
                           {{"whole", PackedTime::invalid(), PackedTime::invalid()},
                            {"before the pause", secondOf(9, 0, 1), secondOf(9, 0, 3)},
                            {"inside the pause", secondOf(9, 1, 0), secondOf(9, 1, 30)},
                            {"across the pause", secondOf(9, 0, 2), secondOf(9, 2, 6)},
                            {"from inside the pause", secondOf(9, 1, 0), PackedTime::invalid()},
                            {"to inside the pause", PackedTime::invalid(), secondOf(9, 1, 0)}},
                           true);

    // The clock set back 6 seconds after 12: the same seconds in two generations, split into five banks
    // (from 0, 192, 384 at the clock change, 448 and 576).
    const std::string setBack = folder_->file("set_back.zvd");
    ASSERT_EQ(makeSample(setBack, "--cameras 2 --seconds 12 --fps 8 --key-interval 6 --size 176x144 "
                                  "--second-generation"),
              "");
    const std::vector<Range> twice = {
        {"whole", PackedTime::invalid(), PackedTime::invalid()},
        {"seconds recorded once", secondOf(9, 0, 1), secondOf(9, 0, 4)},
        {"seconds recorded twice", secondOf(9, 0, 7), secondOf(9, 0, 9)},
        {"from the first generation into the second's", secondOf(9, 0, 3), secondOf(9, 0, 14)},
        {"the last seconds", secondOf(9, 0, 15), PackedTime::invalid()},
        {"the first second", PackedTime::invalid(), secondOf(9, 0, 1)},
    };
    resolvesAsTheWholeWalk(setBack, twice, true);
    const std::string setBackBanks = folder_->file("set_back_banks.zvd");
    ASSERT_EQ(oracle("split_banks.py", "'" + setBack + "' '" + setBackBanks + "' 192 384 448 576"), "ok 5\n");
    resolvesAsTheWholeWalk(setBackBanks, twice, true);
}

TEST_F(ReelcastScopeTest, DamagedRecordingsResolveAsTheWholeWalk) {
    struct Damage {
        const char* name;
        const char* specs;      // damaged_source.py specs
        const char* split = ""; // split_banks.py arguments, none: one bank
    };
    const Damage damages[] = {
        {"generation leap", "gen:18:224"},
        {"generation leap at a key frame", "gen:96:224"},
        {"two leaps side by side", "gen:150:224 gen:151:97"},
        {"year leap", "year:40:2031"},
        {"spot of a later frame", "spot:60:300"},
        {"spot past a short range", "spot:130:230"},
        {"spot of an earlier frame", "spot:250:20"},
        {"last entry leaps", "gen:319:224"},
        {"first entry leaps", "gen:0:224"},
        {"bit flips", "flip:25:3 flip:130:50 flip:200:77 flip:250:160 flip:12:200 flip:170:120"},
        {"cut inside the frame data", "cut:dat+300000"},
        {"cut after the first second", "cut:dat+70000"},
        {"first entry's tick after its second", "tick:0:49"},
        {"tick past every other at a range's begin", "tick:64:52370"},
        {"tick after its second at a range's end", "tick:192:349"},
        {"first index moved to the last entry", "firstidx"},
        {"an entry dropped", "drop:100"},
        // The same over five banks: out-of-order entries in a bank the range does not reach.
        {"banks, spot of a later frame in the first", "spot:20:300", "96 160 176 224"},
        {"banks, spot of an earlier frame in the last", "spot:300:40", "96 160 176 224"},
        {"banks, year leap in the middle", "year:170:2031", "96 160 176 224"},
        {"banks, generation leap in the middle", "gen:120:224", "96 160 176 224"},
        {"banks whose ends lie before their begins", "", "96 160 176 224 end:2:40 end:3:40"},
        {"banks whose begins go back", "", "96 160 176 224 begin:3:10"},
    };
    int searched = 0;
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const std::string damaged = folder_->file("damaged.zvd"), source = folder_->file("source.zvd");
        ASSERT_EQ(oracle("damaged_source.py", "damage '" + sample_ + "' '" + damaged + "' " + d.specs),
                  "ok\n");
        const std::string split = d.split;
        if (!split.empty()) {
            ASSERT_EQ(oracle("split_banks.py", "'" + damaged + "' '" + source + "' " + split), "ok 5\n");
        }
        const std::string image = split.empty() ? damaged : source;
        PFilePool files;
        ClipImage probe;
        if (probe.open(image) != ClipOpened)
            continue; // the player refuses it: nothing to resolve
        resolvesAsTheWholeWalk(image, rangesOfTenSeconds(), false, &searched);
    }
    // The table also holds damage the search must pass through by itself.
    EXPECT_GT(searched, 0);
}

// A walk entering near spot (the export's measure and copy) against the walk from the first record: it
// meets every undamaged frame from spot on and each camera's last key picture before spot. Returns
// whether it entered after the first record.
bool entersAsTheWalkFromTheFirst(const std::string& image, const Spot& spot) {
    PFilePool files;
    ClipImage clip;
    EXPECT_EQ(clip.open(image), ClipOpened);
    using Met = std::tuple<Spot, uint8_t, uint8_t>; // spot, type, channel
    auto metOf = [](const Frame& f) { return Met(f.time, f.type, f.channel); };
    std::set<Met> wanted;
    std::map<uint8_t, Met> lastKey;
    Spot firstSpot;
    {
        FrameTracker whole;
        whole.attach(&clip.group(), false);
        whole.open(true);
        for (const Frame* f = whole.first(); f != nullptr; f = whole.next()) {
            if (!firstSpot.isValid())
                firstSpot = f->time;
            if (f->indexBad || f->dataBad)
                continue;
            if (!(f->time < spot))
                wanted.insert(metOf(*f));
            else if (f->type == FrameType::KEY && f->channel < 32)
                lastKey[f->channel] = metOf(*f);
        }
        whole.close();
        whole.detach();
    }
    for (const auto& [camera, key] : lastKey)
        wanted.insert(key);
    FrameTracker entered;
    entered.attach(&clip.group(), false);
    entered.open(true);
    Spot passedEnd;
    const Frame* f = entered.enterNear(spot, passedEnd);
    const bool inside = f != nullptr && firstSpot < f->time;
    for (; f != nullptr; f = entered.next())
        wanted.erase(metOf(*f));
    entered.close();
    entered.detach();
    EXPECT_TRUE(wanted.empty()) << wanted.size() << " frames not met, the first at "
                                << spotArg(std::get<0>(*wanted.begin()));
    return inside;
}

TEST_F(ReelcastScopeTest, WalksEnteringNearTheBeginMeetWhatTheWalkFromTheFirstRecordMeets) {
    const std::string apart = folder_->file("apart.zvd");
    ASSERT_EQ(makeSample(apart, "--cameras 3 --seconds 6 --fps 8 --key-interval 6 --size 32x32 --spread 19"),
              "");
    struct Source {
        const char* name;
        std::string image;
        const char* damage; // damaged_source.py specs on the image, none: as it is
        bool inside;        // a begin inside the recording enters after its first record
    };
    const Source sources[] = {
        {"one bank", sample_, "", true},
        {"cameras apart", apart, "", true},
        {"a key frame's entry damaged before the begin", sample_, "flip:168:3", false},
        {"a tick out of order before the begin", sample_, "tick:150:52370", false},
        {"a spot moved back past the begin", sample_, "spot:200:150", false},
        // (A frame stored before the begin whose Spot leaps past it is not one the player plays from the
        // begin: the export's damage table holds those to the player's play.)
    };
    const Spot spots[] = {at(9, 0, 5, 275), at(9, 0, 5, 262), at(9, 0, 3), at(9, 0, 0, 30), at(9, 0, 5, 500)};
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        std::string image = s.image;
        if (*s.damage != 0) {
            image = folder_->file("entry-damaged.zvd");
            ASSERT_EQ(oracle("damaged_source.py", "damage '" + s.image + "' '" + image + "' " + s.damage),
                      "ok\n");
        }
        bool anyInside = false;
        for (const Spot& spot : spots) {
            SCOPED_TRACE(spotArg(spot));
            anyInside = entersAsTheWalkFromTheFirst(image, spot) || anyInside;
        }
        if (s.inside) {
            EXPECT_TRUE(anyInside);
        }
    }
}

} // namespace
