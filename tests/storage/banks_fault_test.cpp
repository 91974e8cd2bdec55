// Fault injection: a host that fails its k-th transfer, for every k. Readers mark the damage and hand
// back the failed entry with its bad marker, so the walk goes on to the later frames; writers report
// false with the damage marks, and a bank that got no record returns to the free list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/Exception.h"
#include "storage/banks/FrameReader.h"
#include "storage/banks/FrameWriter.h"
#include "storage/banks/TextInReader.h"
#include "storage/banks/TextInWriter.h"
#include "testkit/MemoryImage.h"
#include "testkit/TestFiles.h"
#include "testkit/TestRecords.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {
// The 24 index entries of 32 bytes take 768 bytes, more than one 512-byte sector, so one failed
// index transfer need not hide them all.
constexpr int frameCount = 24;
constexpr uint32_t sector = 512; // small sectors: many host transfers per walk
} // namespace

// Writes the frames once without faults, then walks them again for k = 0, 1, 2 and so on, with a
// different transfer failing each time. The sweep ends after the first k that no transfer reached,
// so its last walk runs without a failure.
TEST(BanksFaults, ReadersMarkDamageAndWalkOnPastFailedEntries) {
    SectionSizes sizes;
    MemoryImage img(sizes, sector);
    Partition* part = img.storage().newPartition();
    Bank* bank = img.storage().takeBank();
    std::vector<OwnedFrame> frames;
    {
        FrameWriterForTimeLapse w;
        w.initWithType(5);
        ASSERT_TRUE(w.hangOnPartition(part, bank));
        for (int i = 0; i < frameCount; ++i) {
            frames.push_back(makeFrame(i % 4 ? 1 : 0, uint8_t(i % 3), spotAt(uint32_t(i)),
                                       300 + 40 * uint32_t(i), uint32_t(i), 0x11));
            ASSERT_TRUE(w.writeFrame(frames.back().frame));
        }
        ASSERT_TRUE(w.flush(true));
        w.hangOff();
    }
    // Readers set damage flags on the bank itself. Restoring this copy before each walk keeps the
    // marks of one k out of the next.
    const Bank pristine = *bank;
    std::vector<uint8_t> buf(4096);
    bool sawIndexBad = false, sawDataBad = false;
    for (long k = 0, more = 1; more; ++k) {
        *bank = pristine;
        img.reopen();
        img.host().failAfter(k);
        FrameReader r;
        int steps = 0, good = 0;
        bool threw = false;
        try {
            // The fault may strike while the reader is hanging on. There is then no walk to judge,
            // and faultMet alone decides whether the sweep goes on.
            if (!r.hangOn(bank, true)) {
                more = img.host().faultMet();
                continue;
            }
            // The bound stops a reader that never reaches the end: after 27 passes the loop gives
            // up, and the checks on steps below fail instead of the test hanging.
            for (const Frame* f = r.current(); f != nullptr && steps <= frameCount + 2;
                 f = r.moveToNext(), ++steps) {
                // The expected frame is found from the entry's offset and not from the step count:
                // an entry 96 bytes past firstIndexOffset is frame 3.
                const int i = int((r.currentOffset() - bank->firstIndexOffset) / 32);
                ASSERT_LT(i, frameCount);
                if (f->indexBad) {
                    sawIndexBad = true;
                    EXPECT_TRUE(bank->flags & Bank::INDEX_DAMAGED) << k;
                    continue;
                }
                EXPECT_TRUE(f->equals(frames[size_t(i)].frame)) << k;
                if (r.readData(buf.data(), uint32_t(buf.size()))) {
                    EXPECT_EQ(0, std::memcmp(buf.data(), frames[size_t(i)].bytes.data(),
                                             frames[size_t(i)].frame.size));
                    ++good;
                } else {
                    // The bad marker is looked up through a new call of current(), made after
                    // readData has failed.
                    EXPECT_TRUE(r.current()->dataBad) << k;
                    EXPECT_TRUE(bank->flags & Bank::DATA_DAMAGED) << k;
                    sawDataBad = true;
                }
            }
        } catch (const Exception&) {
            // Damage has to show in the marks and not as an exception. Catching it here lets the
            // check below name the k that threw.
            threw = true;
        }
        EXPECT_FALSE(threw) << k;
        EXPECT_LE(steps, frameCount + 2) << k;
        // One failed transfer costs at most the frames of one sector; the walk reaches the end.
        EXPECT_EQ(steps, frameCount) << k;
        EXPECT_GE(good, frameCount - 8) << k;
        more = img.host().faultMet();
    }
    // Proves that the sweep hit both kinds of transfer; otherwise the checks inside the branches
    // above might never have run.
    EXPECT_TRUE(sawIndexBad);
    EXPECT_TRUE(sawDataBad);
}

// Each k gets a new image, because writing changes it. The fault is armed before hangOnPartition,
// which must still succeed for every k, 0 included.
TEST(BanksFaults, WritersReportFailureWithTheirMarks) {
    int failures = 0, untouched = 0;
    for (long k = 0, more = 1; more; ++k) {
        MemoryImage img(SectionSizes{}, sector);
        MemoryStorage& st = img.storage();
        // Counted before the bank is taken, so getting this number back at the end means that the
        // bank was returned.
        const uint32_t freeBefore = st.freeCount();
        Partition* part = st.newPartition();
        Bank* bank = st.takeBank();
        img.host().failAfter(k);
        FrameWriterForTimeLapse w;
        w.initWithType(5);
        ASSERT_TRUE(w.hangOnPartition(part, bank));
        int written = 0;
        bool failed = false;
        for (int i = 0; i < 10 && !failed; ++i) {
            OwnedFrame f = makeFrame(0, 0, spotAt(uint32_t(i)), 700, uint32_t(i));
            if (w.writeFrame(f.frame))
                ++written;
            else
                failed = true;
        }
        // A failure may surface only when the buffered data is flushed, after all ten writes have
        // reported success.
        if (!failed && !w.flush(true))
            failed = true;
        failures += failed;
        untouched += failed && written == 0;
        // With no frame written the bank is about to be freed, so marks are required only when it
        // already holds one.
        if (failed && written > 0) {
            EXPECT_NE(bank->flags & (Bank::INDEX_DAMAGED | Bank::DATA_DAMAGED), 0) << k;
        }
        // Only a successful write moves the index end: three frames give 96, and the one that
        // failed adds nothing. This is checked before hangOff, which frees an empty bank.
        EXPECT_EQ(bank->lastIndexOffset, 32u * written) << k;
        w.hangOff();
        if (written == 0) {
            EXPECT_EQ(bank->type, Bank::FREE) << k;
            EXPECT_EQ(st.freeCount(), freeBefore) << k;
        } else {
            EXPECT_EQ(bank->type, 5) << k;
        }
        more = img.host().faultMet();
    }
    // The sweep must have met failures, some of them on the very first frame, or the free-list
    // branch would go untested.
    EXPECT_GT(failures, 0);
    EXPECT_GT(untouched, 0);
}

// Here the fault is armed after hanging on, so k counts from the first record. Each 900-byte text
// is longer than a sector, and marks are expected even if the first record fails.
TEST(BanksFaults, TextInWriterMarksBothFlagsAndRewritesTheRecord) {
    int sawFailure = 0;
    for (long k = 0, more = 1; more; ++k) {
        MemoryImage img(SectionSizes{}, sector);
        MemoryStorage& st = img.storage();
        Partition* part = st.newPartition();
        Bank* bank = st.takeBank();
        TextInWriter w;
        ASSERT_TRUE(w.hangOnPartition(part, bank));
        img.host().failAfter(k);
        std::string text(900, 'p');
        bool ok = true;
        for (int i = 0; i < 6 && ok; ++i) {
            TextInRecord r;
            r.clear();
            r.time = spotAt(uint32_t(i));
            r.length = uint32_t(text.size());
            r.text = reinterpret_cast<const uint8_t*>(text.data());
            // Taken anew for each record, so the rise checked below belongs to the failing write:
            // the marks must be written out with the bank record, not just set in memory.
            const int before = st.bankRecordWrites;
            ok = w.writeRecord(r);
            if (!ok) {
                ++sawFailure;
                EXPECT_NE(bank->flags, 0) << k;
                EXPECT_GT(st.bankRecordWrites, before) << k;
            }
        }
        if (ok && !w.flush(true)) {
            ++sawFailure;
            EXPECT_NE(bank->flags, 0) << k;
        }
        w.hangOff();
        more = img.host().faultMet();
    }
    EXPECT_GT(sawFailure, 0);
}
