// Queued frame items, the bounded frame queue and the reported-frame sets.
#include "media/model/PlayFrameQueue.h"
#include "media/model/ReportedFrameSet.h"

#include "foundation/PackedTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace Vorel;
using namespace Vorel::common;

namespace {

// A frame and the bytes it points to. frame.data points into the vector's own block, so moving a
// Source keeps the pointer good, while the frame of a copy would still point into the original's
// bytes.
struct Source {
    std::vector<std::uint8_t> bytes;
    Frame frame;
    explicit Source(std::uint32_t size, std::uint8_t fill = 0x5A, std::uint32_t tick = 1)
        : bytes(size, fill) {
        frame.type = FrameType::KEY;
        frame.channel = 3;
        frame.time = Spot(0, PackedTime(2024, 1, 2, 3, 4, 5), tick);
        frame.size = size;
        // Size 0 gives a null pointer outright, because data() of an empty vector need not be
        // null.
        frame.data = size ? bytes.data() : nullptr;
    }
};

codec::FrameInfoSearch hints() {
    codec::FrameInfoSearch h;
    h.codec = codec::kCodecH264;
    h.frameKind = 1;
    h.cropRect = {1, 2, 3, 4};
    h.deinterlace = 1;
    return h;
}

// push returns the number of items queued after it, so capacity 3 gives 1, 2, 3 and then kFull.
TEST(PlayFrameQueue, CapacityOrderAndHandOver) {
    PlayFrameQueue q(3);
    std::vector<Source> frames;
    // Fills 0x10 to 0x13 and ticks 0 to 3 differ per frame, so a popped item shows by tick and by
    // content which push it came from.
    for (std::uint32_t i = 0; i < 4; ++i)
        frames.emplace_back(100, std::uint8_t(0x10 + i), i);
    EXPECT_EQ(q.push(frames[0].frame, true, ItemKind::verified, hints()), 1);
    EXPECT_EQ(q.push(frames[1].frame, false, ItemKind::none, hints()), 2);
    EXPECT_EQ(q.push(frames[2].frame, true, ItemKind::failed, hints()), 3);
    EXPECT_EQ(q.push(frames[3].frame, true, ItemKind::none, hints()), PlayFrameQueue::kFull);
    EXPECT_EQ(q.size(), 3);

    // The Player reuses its buffer at once: the item keeps its own copy, with 1,024 zero bytes after it.
    std::memset(frames[0].bytes.data(), 0xEE, 100);
    // The same item receives every pop below, so each one must replace what the pop before it left
    // there.
    PlayFrameItem item;
    ASSERT_TRUE(q.popFront(item));
    EXPECT_EQ(item.frame.time.tick, 0u);
    EXPECT_TRUE(item.isTarget);
    EXPECT_EQ(item.itemKind, ItemKind::verified);
    EXPECT_EQ(item.codec, codec::kCodecH264);
    EXPECT_EQ(item.cropRect, (codec::CropRect{1, 2, 3, 4}));
    ASSERT_EQ(item.frame.size, 100u);
    ASSERT_EQ(item.data->capacity(), 100u + PlayFrameItem::kSlack);
    EXPECT_EQ(item.frame.data, item.data->data());
    EXPECT_EQ(std::count(item.frame.data, item.frame.data + 100, 0x10), 100);
    // Bytes 100 to 1123 are the zeroed slack: 100 + 1,024 = 1,124 is the end of the range.
    EXPECT_EQ(std::count(item.frame.data + 100, item.frame.data + 1124, 0), 1024);
    EXPECT_EQ(item.data.use_count(), 1); // the consumer is the only owner

    EXPECT_EQ(q.push(frames[3].frame, true, ItemKind::none, hints()), 3); // room again after one pop
    std::vector<std::uint32_t> ticks;
    while (q.popFront(item))
        ticks.push_back(item.frame.time.tick);
    // Tick 3 appears once: the push refused with kFull left nothing behind, and only the later one
    // counts.
    EXPECT_EQ(ticks, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(q.isEmpty());
    // The byte count falls as items leave the queue, or the byte cap would in time refuse frames
    // with the queue empty.
    EXPECT_EQ(q.heldBytes(), 0u);

    // No data: queued with no buffer of its own.
    Source empty(0);
    EXPECT_EQ(q.push(empty.frame, true, ItemKind::none, hints()), 1);
    ASSERT_TRUE(q.popFront(item));
    // The item held a frame with data before this pop, so both nulls show that the old buffer is
    // not carried over.
    EXPECT_EQ(item.frame.data, nullptr);
    EXPECT_EQ(item.data, nullptr);
    q.push(frames[1].frame, true, ItemKind::none, hints());
    q.clear();
    EXPECT_TRUE(q.isEmpty());
    EXPECT_FALSE(q.popFront(item));
}

TEST(PlayFrameQueue, ByteCapAndFailedCopies) {
    // Three frames of 1,000 bytes plus slack meet the cap exactly and still fit. The fourth is
    // refused by bytes alone, with 477 of the 480 places free.
    PlayFrameQueue q(480, 3 * (1000 + PlayFrameItem::kSlack));
    Source frame(1000);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(q.push(frame.frame, true, ItemKind::none, hints()), i);
    EXPECT_EQ(q.push(frame.frame, true, ItemKind::none, hints()), PlayFrameQueue::kFull);
    // Both frames are larger than this cap of 10 bytes. The first goes in because the queue is
    // empty, otherwise such a frame could never be queued; the second finds an item there and is
    // refused.
    PlayFrameQueue small(480, 10);
    Source big(100000);
    EXPECT_EQ(small.push(big.frame, true, ItemKind::none, hints()), 1); // an empty queue takes one item
    EXPECT_EQ(small.push(frame.frame, true, ItemKind::none, hints()), PlayFrameQueue::kFull);

    // The copy cannot be had: reported, nothing queued, nothing written.
    PlayFrameQueue r(4);
    // 1 makes the next buffer allocation fail and 0 switches that off again. The setting is static
    // and so shared by all buffers: left on, it would fail an allocation in a later test.
    GrowableBuffer::failAllocationAfter(1);
    EXPECT_EQ(r.push(frame.frame, true, ItemKind::none, hints()), PlayFrameQueue::kNoMemory);
    GrowableBuffer::failAllocationAfter(0);
    EXPECT_TRUE(r.isEmpty());
    PlayFrameItem item;
    GrowableBuffer::failAllocationAfter(1);
    EXPECT_FALSE(item.fill(frame.frame, true, ItemKind::none, hints()));
    GrowableBuffer::failAllocationAfter(0);
    EXPECT_EQ(item.frame.data, nullptr);
    EXPECT_EQ(item.data, nullptr);
}

TEST(PlayFrameQueue, TextInItemsOwnTheirText) {
    // 18 bytes with the closing zero. The zero after "LINE ONE" would end a copy made by string
    // length at 8 bytes, so the checks compare by size.
    const char text[] = "LINE ONE\0LINE TWO";
    std::vector<std::uint8_t> playerBuffer(text, text + sizeof text);
    TextInRecord record;
    record.carried0 = 7;
    record.carried1 = 3;
    record.time = Spot(0, PackedTime(2024, 1, 2, 3, 4, 5), 42);
    record.channelMask = 0x5;
    record.text = playerBuffer.data();
    record.length = static_cast<std::uint32_t>(playerBuffer.size());
    PlayFrameQueue q(4);
    ASSERT_EQ(q.pushTextIn(record, true), 1);
    // Overwritten first and then emptied, so an item still pointing into this buffer would show X
    // bytes or read freed memory.
    std::fill(playerBuffer.begin(), playerBuffer.end(), 'X'); // the Player reads its next record
    playerBuffer.clear();
    playerBuffer.shrink_to_fit();

    PlayFrameItem item;
    ASSERT_TRUE(q.popFront(item));
    EXPECT_EQ(item.itemKind, ItemKind::textIn);
    EXPECT_EQ(item.frame.time.tick, 42u);
    EXPECT_EQ(item.text(), std::string(text, sizeof text));
    // The text pointer is filled in when the record is asked for; the one stored in the item stays
    // null, so it cannot go stale when the item moves.
    const TextInRecord copy = item.textInRecord();
    EXPECT_EQ(copy.length, sizeof text);
    EXPECT_EQ(std::memcmp(copy.text, text, sizeof text), 0);
    EXPECT_EQ(copy.channelMask, 0x5u);
    EXPECT_EQ(copy.carried1, 3);
    EXPECT_EQ(item.textIn.text, nullptr); // the stored record points nowhere

    TextInRecord none = record;
    none.text = nullptr;
    none.length = 500; // a length without text
    ASSERT_EQ(q.pushTextIn(none, true), 1);
    ASSERT_TRUE(q.popFront(item));
    EXPECT_EQ(item.textInRecord().length, 0u);
}

// A producer waiting on a full queue gives its frame up when told to stop, and goes on when room comes.
TEST(PlayFrameQueue, WaitingProducerEndsOnStopOrRoom) {
    PlayFrameQueue q(1);
    Source frame(64);
    ASSERT_EQ(q.push(frame.frame, true, ItemKind::none, hints()), 1);
    std::atomic<bool> stop{false};
    // 0 means no answer yet: a successful push returns at least 1.
    std::atomic<int> result{0};
    std::thread producer([&] {
        result = q.pushWaiting(frame.frame, true, ItemKind::none, hints(), [&] { return stop.load(); });
    });
    // Time for the producer to reach its wait. A slow start cannot fail the check below, since the
    // result is 0 until the call returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.load(), 0); // still waiting
    // The flag is set before the wake. The other way round, the producer could wake, still read
    // false and wait again, and join would hang.
    stop = true;
    q.wakeWaiters();
    producer.join();
    EXPECT_EQ(result.load(), PlayFrameQueue::kCancelled);
    EXPECT_EQ(q.size(), 1);

    // Reset before the second producer starts, or it would give up as the first did.
    stop = false;
    std::thread second([&] {
        result = q.pushWaiting(frame.frame, true, ItemKind::none, hints(), [&] { return stop.load(); });
    });
    PlayFrameItem item;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(q.popFront(item));
    second.join();
    // The pop empties the queue, so the push that follows makes the length 1, even if the thread
    // starts only after the pop.
    EXPECT_EQ(result.load(), 1);
}

TEST(GrowableBuffer, ReserveAssignRelease) {
    GrowableBuffer b;
    EXPECT_EQ(b.reserve(0), nullptr);
    std::uint8_t* p = b.reserve(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(b.reserve(50), p); // smaller: the larger block stays
    EXPECT_EQ(b.capacity(), 100u);
    // After reserve, size tells the block held and not the last request: 100, though 50 was asked
    // for.
    EXPECT_EQ(b.size(), 100u);
    EXPECT_NE(b.reserve(200), nullptr);
    EXPECT_EQ(b.capacity(), 200u);
    EXPECT_EQ(b.reserve(0), nullptr); // frees it
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.data(), nullptr);
    const std::uint8_t src[3] = {1, 2, 3};
    EXPECT_TRUE(b.assign(3, src));
    EXPECT_EQ(b.data()[2], 3);
    EXPECT_FALSE(b.assign(0, src));
    EXPECT_FALSE(b.assign(3, nullptr));
    EXPECT_TRUE(b.reserve(10));
    GrowableBuffer::failAllocationAfter(1);
    // 20 is more than the 10 held, so this call has to allocate and meets the forced failure; a
    // smaller request would just return the old block.
    EXPECT_EQ(b.reserve(20), nullptr); // failed growth releases the old block
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.data(), nullptr);
    GrowableBuffer::failAllocationAfter(0);
    EXPECT_TRUE(b.release());
}

TEST(ReportedFrameSet, MarksPerTick) {
    ReportedFrameSet set;
    // Starts true so that the false below proves the lookup wrote it.
    bool reported = true;
    set.lookupOrAdd(10, reported);
    EXPECT_FALSE(reported);
    set.markReported(10);
    set.markReported(11); // absent: stays absent
    EXPECT_TRUE(set.lookupOrAdd(10));
    // Tick 11 is checked through the size, because looking it up would add it.
    EXPECT_EQ(set.size(), 1u);
    set.resetMarks();
    // Resetting clears the marks but keeps the ticks, so 10 is found unmarked and the size stays
    // 1.
    EXPECT_FALSE(set.lookupOrAdd(10));
    EXPECT_EQ(set.size(), 1u);
}

} // namespace
