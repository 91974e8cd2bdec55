// Walking and searching frame, text-in and event-log banks: the time search table (binary and linear
// search agree), the walk table over index offsets and pre-event segments, bank checks and damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

#include "foundation/Exception.h"
#include "storage/banks/EventLogReader.h"
#include "storage/banks/EventLogWriter.h"
#include "storage/banks/FrameReaderForPreEvent.h"
#include "storage/banks/FrameWriter.h"
#include "storage/banks/PreEventSegment.h"
#include "storage/banks/TextInReader.h"
#include "storage/banks/TextInWriter.h"
#include "storage/host/PFileCursor.h"
#include "testkit/FrameBankImage.h"
#include "testkit/MemoryImage.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

// Writes one frame per time (seconds after 10:00:00) into a fresh bank of the type.
Bank* writeFrameBank(MemoryImage& img, const std::vector<uint32_t>& seconds, uint8_t type = 5) {
    Partition* part = img.storage().newPartition();
    Bank* bank = img.storage().takeBank();
    FrameWriterForTimeLapse w;
    w.initWithType(type);
    EXPECT_TRUE(w.hangOnPartition(part, bank));
    for (size_t i = 0; i < seconds.size(); ++i) {
        OwnedFrame f = makeFrame(i % 3 ? 1 : 0, 0, spotAt(seconds[i]), 64, uint32_t(i));
        EXPECT_TRUE(w.writeFrame(f.frame));
    }
    EXPECT_TRUE(w.flush(true));
    w.hangOff();
    return bank;
}

// Frame number of the reader's position (index offset / 32).
int at(const FrameReader& r) {
    return int(r.currentOffset() / 32);
}

struct SearchCase {
    uint32_t seconds;
    bool forward;
    int found;  // record returned, -1 for null
    int restOn; // record the reader stands on afterwards
};

const SearchCase searchTable[] = {
    {20, true, 1, 1}, {20, false, 3, 3}, {25, true, -1, 4},  {25, false, -1, 3}, {5, false, -1, 0},
    {5, true, -1, 0}, {35, true, -1, 4}, {35, false, -1, 4}, {10, true, 0, 0},   {30, false, 4, 4},
};

} // namespace

TEST(BanksSearch, FindSpotTableBinaryAndLinearAgree) {
    MemoryImage img;
    Bank* bank = writeFrameBank(img, {10, 20, 20, 20, 30});
    for (bool damaged : {false, true}) {
        bank->flags = damaged ? Bank::INDEX_DAMAGED : 0;
        FrameReader r;
        ASSERT_TRUE(r.hangOn(bank, true));
        for (const SearchCase& c : searchTable) {
            const Frame* f = r.findSpot(spotAt(c.seconds), c.forward);
            if (c.found < 0) {
                EXPECT_EQ(f, nullptr) << c.seconds << " fwd=" << c.forward << " damaged=" << damaged;
            } else {
                ASSERT_NE(f, nullptr) << c.seconds << " fwd=" << c.forward << " damaged=" << damaged;
                EXPECT_EQ(f->time, spotAt(c.seconds));
            }
            EXPECT_EQ(at(r), c.found >= 0 ? c.found : c.restOn)
                << c.seconds << " fwd=" << c.forward << " damaged=" << damaged;
        }
        r.hangOff();
    }
}

TEST(BanksSearch, TextInSearchReturnsTheRecordItRestsOn) {
    MemoryImage img;
    Partition* part = img.storage().newPartition();
    Bank* bank = img.storage().takeBank();
    TextInWriter w;
    ASSERT_TRUE(w.hangOnPartition(part, bank));
    const char* body = "T";
    for (uint32_t s : {10u, 20u, 20u, 20u, 30u}) {
        TextInRecord rec;
        rec.clear();
        rec.time = spotAt(s);
        rec.length = 1;
        rec.text = reinterpret_cast<const uint8_t*>(body);
        ASSERT_TRUE(w.writeRecord(rec));
    }
    w.hangOff();
    for (bool damaged : {false, true}) {
        bank->flags = damaged ? Bank::INDEX_DAMAGED : 0;
        TextInReader r;
        ASSERT_TRUE(r.hangOn(bank, true));
        for (const SearchCase& c : searchTable) {
            const TextInRecord* t = r.findSpot(spotAt(c.seconds), c.forward);
            // Without an exact time the text-in reader answers the record it rests on, when there is one on
            // the asked side.
            const bool sideExists = c.found >= 0 || (c.forward ? c.seconds < 30 : c.seconds > 10);
            if (!sideExists) {
                EXPECT_EQ(t, nullptr) << c.seconds << " fwd=" << c.forward;
                continue;
            }
            ASSERT_NE(t, nullptr) << c.seconds << " fwd=" << c.forward << " damaged=" << damaged;
            EXPECT_EQ(int(r.currentOffset() / 32), c.found >= 0 ? c.found : c.restOn);
        }
    }
}

TEST(BanksSearch, EventLogSearchTable) {
    MemoryImage img;
    Partition* part = img.storage().newPartition();
    Bank* bank = img.storage().takeBank();
    EventLogWriter w;
    ASSERT_TRUE(w.hangOnPartition(part, bank));
    for (uint32_t s : {10u, 20u, 20u, 20u, 30u}) {
        EventLogRecord e;
        e.assign(0, 0, spotAt(s), s, 0, "e");
        ASSERT_TRUE(w.writeRecord(e));
    }
    w.hangOff();
    for (bool damaged : {false, true}) {
        bank->flags = damaged ? Bank::DATA_DAMAGED : 0;
        EventLogReader r;
        ASSERT_TRUE(r.hangOn(bank, true));
        for (const SearchCase& c : searchTable) {
            const EventLogRecord* e = r.findSpot(spotAt(c.seconds), c.forward);
            EXPECT_EQ(e == nullptr, c.found < 0) << c.seconds << " fwd=" << c.forward;
            EXPECT_EQ(int(r.currentOffset() / 64), c.found >= 0 ? c.found : c.restOn)
                << c.seconds << " fwd=" << c.forward << " damaged=" << damaged;
        }
    }
}

TEST(BanksWalk, IndexOffsetTable) {
    struct Case {
        uint32_t first, last;
        std::vector<int> forward; // frame numbers from the first frame on
    };
    const Case cases[] = {
        {0, 64, {0, 1}}, {32, 192, {1, 2, 3, 4, 5}}, {0, 32, {0}}, {96, 96, {}}, {0, 0, {}},
    };
    MemoryImage img;
    Bank* bank = writeFrameBank(img, {1, 2, 3, 4, 5, 6});
    for (const Case& c : cases) {
        bank->firstIndexOffset = c.first;
        bank->lastIndexOffset = c.last;
        FrameReader r;
        ASSERT_TRUE(r.hangOn(bank, true)) << c.first << "," << c.last;
        std::vector<int> seen;
        for (const Frame* f = r.current(); f != nullptr; f = r.moveToNext())
            seen.push_back(at(r));
        EXPECT_EQ(seen, c.forward) << c.first << "," << c.last;
        std::vector<int> back;
        if (c.last >= 32)
            for (const Frame* f = r.moveToLast(); f != nullptr; f = r.moveToPrev())
                back.insert(back.begin(), at(r));
        EXPECT_EQ(back, c.forward) << c.first << "," << c.last;
        r.hangOff();
    }
}

TEST(BanksWalk, InconsistentIndexOffsetsFailHangOnAndMarkDamage) {
    struct Case {
        uint32_t first, last;
    };
    MemoryImage img;
    Bank* bank = writeFrameBank(img, {1, 2, 3});
    const uint32_t windowEnd = 64 * 1024;
    for (const Case& c : {Case{0, 70}, Case{16, 96}, Case{96, 64}, Case{0, windowEnd + 32}}) {
        bank->flags = 0;
        bank->firstIndexOffset = c.first;
        bank->lastIndexOffset = c.last;
        FrameReader r;
        EXPECT_FALSE(r.hangOn(bank, true)) << c.first << "," << c.last;
        EXPECT_EQ(bank->flags, Bank::INDEX_DAMAGED);
        EXPECT_FALSE(r.isHungOn());
    }
}

TEST(BanksWalk, PreEventSegments) {
    struct Case {
        std::vector<PreEventSegment> segments;
        std::vector<int> frames; // index entry numbers in walking order; empty with ok=false: hang-on fails
        bool ok;
    };
    const Case cases[] = {
        {{{0, 64}, {320, 352}}, {0, 1, 2, 10, 11}, true},
        {{{96, 96}}, {3}, true},
        {{}, {}, true},
        {{{64, 32}}, {}, false},   // last before first
        {{{0, 48}}, {}, false},    // misaligned
        {{{320, 384}}, {}, false}, // past the bank's last entry
        {{{0, 0}, {0, 0xFFFFFFE0u}}, {}, false},
        {{{0, 352}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true}, // every entry: as many as the bank holds
        {std::vector<PreEventSegment>(13, {0, 0}), {}, false},      // more segments than the bank's frames
        {{{0, 352}, {32, 64}}, {}, false},                          // more frames than the bank holds
    };
    for (const Case& c : cases) {
        MemoryImage img;
        Bank* bank = writeFrameBank(img, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, BankType::PRE_EVENT + 2);
        for (size_t i = 0; i < c.segments.size(); ++i)
            ASSERT_TRUE(c.segments[i].write(bank, uint32_t(i)));
        bank->segmentCount = uint8_t(c.segments.size());
        FrameReaderForPreEvent r;
        ASSERT_EQ(r.hangOn(bank, true), c.ok) << c.segments.size();
        if (!c.ok) {
            EXPECT_EQ(bank->flags, Bank::INDEX_DAMAGED);
            continue;
        }
        std::vector<int> seen;
        for (const Frame* f = r.current(); f != nullptr; f = r.moveToNext())
            seen.push_back(int(r.currentOffset() / 32));
        EXPECT_EQ(seen, c.frames);
        std::vector<int> back;
        for (const Frame* f = r.moveToLast(); f != nullptr; f = r.moveToPrev())
            back.insert(back.begin(), int(r.currentOffset() / 32));
        EXPECT_EQ(back, c.frames);
        if (c.frames.size() == 5) {
            EXPECT_EQ(r.offsetOf(3), 320u);
            EXPECT_EQ(r.offsetOf(4), 352u);
            // Search over logical frame numbers: entry 10 holds 10:00:11.
            const Frame* f = r.findSpot(spotAt(11), true);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(r.currentOffset(), 320u);
            EXPECT_EQ(r.findSpot(spotAt(5), true), nullptr); // between segments: rests on the next frame
            EXPECT_EQ(r.currentOffset(), 320u);
        }
    }
}

TEST(BanksWalk, ReelcastLikeStorageWithoutSegmentTablesSkipsPreEventBanks) {
    // A storage that serves no info file for a pre-event bank: the reader refuses the bank, nothing is
    // marked.
    struct NoInfo : MemoryStorage {
        using MemoryStorage::MemoryStorage;
        bool openInfoFile(uint8_t, PFileCursor&, uint16_t, uint32_t) override { return false; }
    };
    MemoryImage img;
    Bank* bank = writeFrameBank(img, {1, 2}, BankType::PRE_EVENT);
    bank->segmentCount = 1;
    NoInfo other(img.storage().pool(), img.storage().disk(), SectionSizes{});
    Storage* owner = bank->owner();
    bank->setOwner(&other, bank->number());
    FrameReaderForPreEvent r;
    EXPECT_FALSE(r.hangOn(bank, true));
    EXPECT_EQ(bank->flags, 0);
    bank->setOwner(owner, bank->number());
}

TEST(BanksWalk, FrontTrimIsFollowedAndReuseIsDetected) {
    MemoryImage img;
    Bank* bank = writeFrameBank(img, {1, 2, 3, 4, 5});
    FrameReader r;
    ASSERT_TRUE(r.hangOn(bank, true));
    ASSERT_NE(r.moveToNext(), nullptr);
    ASSERT_NE(r.moveToNext(), nullptr); // on frame 2
    // The recorder cuts the two oldest frames away.
    bank->firstIndexOffset = 64;
    bank->begin = spotAt(3);
    EXPECT_EQ(r.moveToPrev(), nullptr); // frame 2 is now the first
    const Frame* f = r.moveToNext();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->time, spotAt(4));
    // Freed and reused for another type: the reader notices.
    bank->type = BankType::TEXT_IN;
    bank->begin = spotAt(50);
    EXPECT_THROW(r.moveToNext(), Exception);
    try {
        r.moveToPrev();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.name(), "BankReader::checkBank()");
    }
}

TEST(BanksWalk, WrongTypesAreRefusedWithoutLeakingWindows) {
    MemoryImage img;
    Bank* bank = writeFrameBank(img, {1});
    const size_t openBefore = img.storage().disk().fileManager().openCount();
    TextInReader t;
    EXPECT_THROW(t.hangOn(bank, true), Exception);
    EventLogReader e;
    EXPECT_THROW(e.hangOn(bank, true), Exception);
    bank->type = Bank::FREE;
    FrameReader f;
    EXPECT_THROW(f.hangOn(bank, true), Exception);
    EXPECT_FALSE(f.isHungOn());
    EXPECT_EQ(img.storage().disk().fileManager().openCount(), openBefore);
}

namespace {

// One frame a walk stood on: where, its header and whether the entry was damaged.
struct Seen {
    uint32_t offset = 0;
    FrameHeader header;
    bool indexBad = false;
    bool operator==(const Seen& o) const {
        return offset == o.offset && header.equals(o.header) && indexBad == o.indexBad;
    }
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{entry " << s.offset / 32 << (s.indexBad ? " bad" : "") << " size " << s.header.size << "}";
}

Seen seenOf(const FrameReader& r, const Frame& f) {
    return {r.currentOffset(), f, f.indexBad};
}

// The walk by steps, which read the entries ahead a block at a time.
std::vector<Seen> stepWalk(Bank* bank, bool forward) {
    std::vector<Seen> seen;
    FrameReader r;
    if (!r.hangOn(bank, forward))
        return seen;
    for (const Frame* f = r.current(); f != nullptr; f = forward ? r.moveToNext() : r.moveToPrev())
        seen.push_back(seenOf(r, *f));
    return seen;
}

// The same walk entry by entry: standing on each record by number reads that entry alone.
std::vector<Seen> entryWalk(Bank* bank, bool forward) {
    std::vector<Seen> seen;
    FrameReader r;
    if (!r.hangOn(bank, forward))
        return seen;
    const int64_t first = bank->firstIndexOffset / 32;
    const int64_t last = int64_t(bank->lastIndexOffset / 32) - 1;
    for (int64_t n = forward ? first : last; forward ? n <= last : n >= first; n += forward ? 1 : -1)
        seen.push_back(seenOf(r, *r.standOn(n)));
    return seen;
}

// Frames one a second from `from` on, a key frame in three.
std::vector<FrameSpec> framesFrom(uint32_t from, uint32_t count) {
    std::vector<FrameSpec> frames(count);
    for (uint32_t i = 0; i < count; ++i) {
        frames[i].type = i % 3 ? 1 : 0;
        frames[i].time = spotAt(from + i);
    }
    return frames;
}

// Banks whose entries lie one after another in the index, over 512-byte cache sectors.
FrameBankImage::Layout smallSectors() {
    FrameBankImage::Layout layout;
    layout.sectorSize = 512;
    return layout;
}

} // namespace

// Two banks side by side in one index window, long enough for several read-ahead blocks over small cache
// sectors: steps give what reading each entry on its own gives, for sound entries, damaged entries (at the
// blocks' edges too) and an index cut short by the end of the host, both ways.
TEST(BanksWalk, ReadAheadStepsMatchEntryByEntryReads) {
    enum class Damage { none, badEntries, truncated };
    for (Damage damage : {Damage::none, Damage::badEntries, Damage::truncated}) {
        FrameBankImage img(smallSectors());
        Bank* a = img.addBank(0, BankType::TIME_LAPSE, framesFrom(0, 300));
        Bank* b = img.addBank(1, BankType::TIME_LAPSE, framesFrom(400, 200));
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->lastIndexOffset, b->firstIndexOffset);
        uint8_t* index = img.memory().sectionBytes("frame.idx");
        if (damage == Damage::badEntries) {
            // A size of 0 makes an entry invalid.
            for (uint32_t n : {0u, 1u, 127u, 128u, 129u, 200u, 299u})
                std::memset(index + a->firstIndexOffset + n * 32 + 19, 0, 4);
            for (uint32_t n : {0u, 130u, 199u})
                std::memset(index + b->firstIndexOffset + n * 32 + 19, 0, 4);
        } else if (damage == Damage::truncated) {
            // The host ends inside entry 150 of the first bank; everything after it is gone.
            img.memory().bytes().resize(img.memory().sectionBase("frame.idx") + a->firstIndexOffset +
                                        150 * 32 + 16);
        }
        for (Bank* bank : {a, b})
            for (bool forward : {true, false}) {
                const std::vector<Seen> steps = stepWalk(bank, forward);
                const std::vector<Seen> entries = entryWalk(bank, forward);
                EXPECT_EQ(steps, entries) << "damage " << int(damage) << (bank == a ? " bank a" : " bank b")
                                          << (forward ? " forward" : " backward");
                const size_t bad = size_t(
                    std::count_if(steps.begin(), steps.end(), [](const Seen& s) { return s.indexBad; }));
                if (damage == Damage::none) {
                    EXPECT_EQ(bad, 0u);
                } else if (bank == a) {
                    EXPECT_GT(bad, 0u) << "the fixture damaged nothing";
                }
            }
    }
}

// Seeks and turns between steps, the damaged entries included: every frame the reader stands on is the
// one reading that entry alone gives.
TEST(BanksWalk, ReadAheadSurvivesSeeksAndTurns) {
    FrameBankImage img(smallSectors());
    Bank* bank = img.addBank(0, BankType::TIME_LAPSE, framesFrom(0, 300));
    ASSERT_NE(bank, nullptr);
    uint8_t* index = img.memory().sectionBytes("frame.idx");
    for (uint32_t n : {5u, 127u, 128u, 250u})
        std::memset(index + bank->firstIndexOffset + n * 32 + 19, 0, 4);
    const std::vector<Seen> reference = entryWalk(bank, true);
    ASSERT_EQ(reference.size(), 300u);
    FrameReader r;
    ASSERT_TRUE(r.hangOn(bank, true));
    uint32_t state = 12345;
    for (int op = 0; op < 3000; ++op) {
        state = state * 1103515245u + 12345u;
        const uint32_t pick = (state >> 16) % 100;
        const Frame* f = nullptr;
        if (pick < 45)
            f = r.moveToNext();
        else if (pick < 90)
            f = r.moveToPrev();
        else if (pick < 96)
            f = r.findSpot(spotAt((state >> 8) % 300), (state & 1) != 0);
        else
            f = (state & 2) != 0 ? r.moveToFirst() : r.moveToLast();
        if (f == nullptr)
            f = r.current();
        ASSERT_NE(f, nullptr) << "op " << op;
        const Seen& want = reference[r.currentOffset() / 32 - bank->firstIndexOffset / 32];
        ASSERT_EQ(f->indexBad, want.indexBad) << "op " << op << " entry " << r.currentOffset() / 32;
        if (!f->indexBad) {
            ASSERT_TRUE(f->FrameHeader::equals(want.header))
                << "op " << op << " entry " << r.currentOffset() / 32;
        }
    }
}

// An entry rewritten in the window after the reader read ahead over it is read again, not served from
// the block.
TEST(BanksWalk, ReadAheadSeesEntriesWrittenSince) {
    FrameBankImage img(smallSectors());
    Bank* bank = img.addBank(0, BankType::TIME_LAPSE, framesFrom(0, 300));
    ASSERT_NE(bank, nullptr);
    FrameReader r;
    ASSERT_TRUE(r.hangOn(bank, true));
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(r.moveToNext(), nullptr);
    const uint32_t nextOffset = r.currentOffset() + 32;
    FrameHeader changed = makeFrame(0, 7, spotAt(10), 999, 42).frame;
    changed.dataPosition = 12345;
    {
        PFileCursor w;
        ASSERT_TRUE(w.open(img.memory().disk(), "frame.idx", PFileCursor::ModeWrite));
        ASSERT_TRUE(w.seek(nextOffset));
        ASSERT_TRUE(changed.write(w));
        ASSERT_TRUE(w.close());
    }
    const Frame* f = r.moveToNext();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->FrameHeader::equals(changed)) << "size " << f->size << " channel " << int(f->channel);
    // Backwards: a block read back from entry 11 holds entry 9 when it is rewritten.
    ASSERT_NE(r.moveToNext(), nullptr);
    ASSERT_NE(r.moveToPrev(), nullptr);
    ASSERT_NE(r.moveToPrev(), nullptr);
    {
        PFileCursor w;
        ASSERT_TRUE(w.open(img.memory().disk(), "frame.idx", PFileCursor::ModeWrite));
        changed.size = 777;
        ASSERT_TRUE(w.seek(nextOffset - 64));
        ASSERT_TRUE(changed.write(w));
        ASSERT_TRUE(w.close());
    }
    f = r.moveToPrev();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(r.currentOffset(), nextOffset - 64);
    EXPECT_EQ(f->size, 777u);
}
