// The frame tracker over banks with broken index entries: walks in both directions end, give every sound
// frame once and never give a damaged entry again and again, whatever the channel mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "playback/FrameTracker.h"
#include "storage/model/Bank.h"
#include "storage/records/BankType.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

struct Broken {
    unsigned bank;  // in the order written
    uint32_t entry; // counted from the bank's first entry
};

struct Case {
    const char* name;
    std::vector<Broken> broken;
    uint32_t mask;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// One partition: a time-lapse bank of camera 0 (seconds 1, 4, 7, 10), an event bank of camera 1 (2, 5, 8)
// and a pre-event bank of camera 2 (3, 6, 9).
class DamagedEntries : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedEntries, WalksEndAndGiveEverySoundFrameOnce) {
    const Case& c = GetParam();
    PlaybackImage img;
    std::vector<Bank*> banks{img.addFrames(0, BankType::TIME_LAPSE, {{0, 1}, {0, 4}, {0, 7}, {0, 10}}),
                             img.addFrames(0, BankType::EVENT, {{1, 2}, {1, 5}, {1, 8}}),
                             img.addFrames(0, BankType::PRE_EVENT + 2, {{2, 3}, {2, 6}, {2, 9}})};
    const uint32_t entries = 10;
    // Every entry's data position by bank (the bank's camera) in entry order, read before the damage.
    std::set<uint32_t> sound;
    std::vector<uint32_t> positions[3];
    {
        FrameTracker t;
        t.attach(&img.group(), false);
        for (const Frame* f = t.open(true); f != nullptr && sound.size() <= entries; f = t.next()) {
            sound.insert(f->dataPosition);
            positions[f->channel].push_back(f->dataPosition);
        }
        ASSERT_EQ(sound.size(), entries);
    }
    // An invalid frame type in the broken entries; reopened so that no cached sector hides the change.
    uint8_t* index = img.image().sectionBytes("frame.idx");
    for (const Broken& b : c.broken) {
        index[banks[b.bank]->firstIndexOffset + 32 * b.entry] = 0xFF;
        sound.erase(positions[b.bank][b.entry]);
    }
    img.image().reopen();

    FrameTracker t;
    t.attach(&img.group(), false);
    t.setChannels(c.mask);
    for (int forward = 1; forward >= 0; --forward) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        std::vector<uint32_t> seen;
        uint32_t steps = 0;
        for (const Frame* f = forward ? t.first() : t.last(); f != nullptr;
             f = forward ? t.next() : t.previous()) {
            ASSERT_LE(++steps, entries) << "the walk does not end";
            if (f->indexBad)
                continue;
            EXPECT_TRUE(sound.count(f->dataPosition)) << "not a sound entry: " << f->dataPosition;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), f->dataPosition), 0)
                << "twice: " << f->dataPosition;
            seen.push_back(f->dataPosition);
        }
        if (c.mask == 0xFFFFFFFFu) {
            EXPECT_EQ(std::set<uint32_t>(seen.begin(), seen.end()), sound);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    FrameTracker, DamagedEntries,
    ::testing::Values(Case{"first entry of the first chain", {{0, 0}}, 0xFFFFFFFFu},
                      Case{"first entry of the first chain, empty mask", {{0, 0}}, 0},
                      Case{"first entries of two chains, empty mask", {{0, 0}, {1, 0}}, 0},
                      Case{"first entries of every chain", {{0, 0}, {1, 0}, {2, 0}}, 0xFFFFFFFFu},
                      Case{"first entry of the pre-event chain", {{2, 0}}, 0xFFFFFFFFu},
                      Case{"last entries", {{0, 3}, {1, 2}, {2, 2}}, 0xFFFFFFFFu},
                      Case{"a whole chain", {{1, 0}, {1, 1}, {1, 2}}, 0xFFFFFFFFu},
                      Case{"middle entries, one camera masked", {{0, 1}, {2, 1}}, 1u << 0 | 1u << 2}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string n = info.param.name;
        std::replace_if(
            n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

} // namespace
