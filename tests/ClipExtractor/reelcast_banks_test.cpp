// The export job over a recording held in several frame banks, as a recorder fills bank after bank: both
// walks enter near the range's begin by the banks' own ranges, and an export of any range plays exactly
// the frames the source plays there for the chosen cameras (both listed by the player, the export's
// stored frames read back with struct alone): ranges late in the recording, one that begins inside a
// group whose key frame lies in the bank before, a damaged key frame there, and bank records out of order
// (the walks then start at the first record).

#include "support/ExportTestKit.h"

#include "foundation/PackedTime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace exporttest;
using namespace Vorel;
using namespace Vorel::clipextractor;
namespace fs = std::filesystem;

namespace {

TEST(ReelcastBanksTest, ExportOfARangeOverManyBanksHoldsEveryFrameTheSourcePlaysThere) {
    Folder folder;
    const std::string sample = folder.file("sample.zvd");
    // 320 entries, 32 a second: two cameras, each with sound, a key frame every 6 pictures (entries 168
    // and 170 are the key frames at 09:00:05 t262, 192 and 194 the next ones at 09:00:06 t300).
    ASSERT_EQ(makeSample(sample, "--cameras 2 --seconds 10 --fps 8 --key-interval 6 --size 176x144"), "");
    // The same cameras for 12 seconds, then with the clock set back 6 seconds for 12 more (generation 1):
    // 384 entries a stretch.
    const std::string setBack = folder.file("set_back.zvd");
    ASSERT_EQ(makeSample(setBack, "--cameras 2 --seconds 12 --fps 8 --key-interval 6 --size 176x144 "
                                  "--second-generation"),
              "");
    struct Source {
        const char* name;
        const char* damage;   // damaged_source.py specs, before the split
        const char* split;    // split_banks.py arguments
        bool midGroup = true; // the ranges that begin inside a group apply
        bool setBack = false; // split from the recording with the clock set back
    };
    // Banks from entries 0, 96, 160, 176 and 224: the one from 176 begins inside the group of key frame 168.
    const Source sources[] = {
        {"five banks", "", "96 160 176 224"},
        {"a key frame damaged in the bank before the range's", "size:168:0x10000000", "96 160 176 224"},
        // Bank records that cannot place the begin: both walks start at the first record. Placed by these
        // ends, a range from 09:00:05 would enter at the bank from 176 and lose the frames from 168. (The
        // key frames a range from inside a group needs are found by a search over these ends: not here.)
        {"two banks whose ends lie before their begins", "", "96 160 176 224 end:2:40 end:3:40", false},
        // Banks from entries 0, 192, 384 (the clock set back), 448 and 576.
        {"the clock set back", "", "192 384 448 576", true, true},
    };
    struct Range {
        const char* name;
        Spot begin, end;
        uint32_t cameras;
        bool midGroup = false;
        bool setBack = false; // only over the recording with the clock set back
    };
    const Spot later = Spot(1, PackedTime(2026, 3, 14, 9, 0, 9), 0);
    const Range ranges[] = {
        {"whole", Spot(), Spot(), 0xFFFFFFFFu},
        {"2-6 s", at(9, 0, 2), at(9, 0, 6), 0xFFFFFFFFu},
        {"from the key frames at 09:00:05", at(9, 0, 5, 262), at(9, 0, 8), 0xFFFFFFFFu},
        {"from inside a group across a bank boundary", at(9, 0, 5, 275), at(9, 0, 8), 0xFFFFFFFFu, true},
        {"camera 1, from inside a group", at(9, 0, 5, 281), at(9, 0, 7), 0b1u, true},
        {"the last seconds", at(9, 0, 8), at(9, 0, 9, Spot::lastTick), 0xFFFFFFFFu},
        {"after the clock was set back", later, Spot(1, PackedTime(2026, 3, 14, 9, 0, 12), 0), 0xFFFFFFFFu,
         false, true},
        {"across the clock change", at(9, 0, 10), later, 0xFFFFFFFFu, false, true},
    };
    for (const Source& s : sources) {
        const std::string damaged = folder.file("damaged.zvd"), source = folder.file("banks.zvd");
        ASSERT_EQ(oracle("damaged_source.py",
                         "damage '" + (s.setBack ? setBack : sample) + "' '" + damaged + "' " + s.damage),
                  "ok\n")
            << s.name;
        ASSERT_EQ(oracle("split_banks.py", "'" + damaged + "' '" + source + "' " + s.split), "ok 5\n")
            << s.name;
        for (const Range& range : ranges) {
            if ((range.midGroup && !s.midGroup) || (range.setBack && !s.setBack))
                continue;
            SCOPED_TRACE(std::string(s.name) + ", " + range.name);
            ExportRequest r;
            r.source = source;
            r.program = "/usr/bin/true";
            r.target = folder.file("export.exe");
            r.scope = TimeRange(range.begin, range.end);
            r.cameras = range.cameras;
            fs::remove(r.target);
            const Log log = exportClip(r, nullptr);
            ASSERT_EQ(log.last(), "completed") << log.joined();
            // Against the range, each camera from its own key frame before it where it needs one.
            const std::string verdict =
                compareWithSource(source, r.target, range.cameras, range.begin, range.end, " leadin");
            EXPECT_EQ(verdict.substr(0, 5), "same ") << verdict << " from " << spotArg(range.begin);
        }
    }
}

} // namespace
