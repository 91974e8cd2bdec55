// The export's queue, per-camera buffers, tick masks, sound buckets, file names and compressor list.
#include "videoexport/CameraBuffer.h"
#include "videoexport/CodecInfoManager.h"
#include "videoexport/FrameQueue.h"
#include "videoexport/SaveFileManager.h"
#include "videoexport/SoundBufferManager.h"
#include "videoexport/TickMaskTable.h"

#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include <cstdio>
#include <sstream>

using namespace Vorel;
using namespace Vorel::savevideo;

namespace {

// The bytes are static, so the returned frame's data pointer stays valid after the call and all
// frames made here share the same 16 bytes. Frames differ only in camera, second, generation and
// type. Both channel fields get the camera number, so the helper serves the sound tests as well as
// the video ones.
Frame videoFrame(int camera, int second, std::uint32_t generation = 1, std::uint8_t type = FrameType::KEY) {
    static const std::uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Frame f;
    f.type = type;
    f.channel = static_cast<std::uint8_t>(camera);
    f.audioChannel = static_cast<std::uint8_t>(camera);
    f.time = Spot(generation, PackedTime(2024, 5, 6, 7, 8, second), 0);
    f.size = sizeof bytes;
    f.data = bytes;
    return f;
}

TEST(TickMaskTable, MatchesTheExactFractionGenerator) {
    // Running the script under the name __main__ makes its main block execute, and its output is
    // read as one line per table entry, in order from 0 to 30.
    std::istringstream in(testkit::runPython(std::string("import runpy; runpy.run_path('") + REEL_SOURCE_DIR +
                                             "/tests/videoexport/tick_masks.py', run_name='__main__')"));
    for (int n = 0; n <= 30; ++n) {
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        char text[16];
        // The comparison is on text, so the script has to print the same form: eight lower-case
        // hex digits with leading zeros.
        std::snprintf(text, sizeof text, "%08x", tickMaskTable[static_cast<std::size_t>(n)]);
        EXPECT_EQ(line, text) << "entry " << n;
    }
    // Counts above 30 use the last entry instead of reading past the table's end.
    EXPECT_EQ(tickMaskFor(45), tickMaskTable[30]);
}

// The ticks at the frames' own times: n frames of a second at ticks 0 and on, frame k within a tick of
// 30 k / n (the second's sound reaches frame k there).
TEST(TickMaskTable, OwnTimeTicksStartAtTheSecondAndFollowEachFramesTime) {
    EXPECT_EQ(ownTimeTicks(0), 0u);
    for (std::uint32_t n = 1; n <= 30; ++n) {
        const std::uint32_t ticks = ownTimeTicks(n);
        // Exactly n set bits means no two frames share a tick, and the next check keeps them all
        // within ticks 0 to 29.
        EXPECT_EQ(std::popcount(ticks), static_cast<int>(n)) << n;
        EXPECT_LT(ticks, 1u << 30) << n;
        // k counts the set ticks met so far, so the k-th one is matched with frame k. For n = 10
        // the own times are 0, 3, 6 and so on to 27, which are the bits of 0x09249249.
        int k = 0;
        for (int t = 0; t < 30; ++t) {
            if (!(ticks >> t & 1u))
                continue;
            const double own = 30.0 * k / n;
            EXPECT_LE(std::abs(t - own), 1.0) << "frame " << k << " of " << n << " at tick " << t;
            ++k;
        }
        // The one-tick tolerance above would let frame 0 sit at tick 1, so the start of the second
        // is checked separately.
        EXPECT_TRUE(ticks & 1u) << n;
    }
    EXPECT_EQ(ownTimeTicks(10), 0x09249249u);
    EXPECT_EQ(ownTimeTicks(2), (1u << 0) | (1u << 15));
    EXPECT_EQ(ownTimeTicks(45), ownTimeTicks(30));
}

// The expected values fit 31 frames per camera, held between 60 and 480: one camera gives 31,
// raised to 60; four give 124; sixteen would give 496, cut to 480.
TEST(FrameQueue, CapacityByCameras) {
    const std::pair<int, std::uint32_t> cases[] = {{1, 60},   {2, 62},   {4, 124},
                                                   {15, 465}, {16, 480}, {32, 480}};
    for (auto [cameras, capacity] : cases)
        EXPECT_EQ(FrameQueue::capacityFor(cameras), capacity) << cameras;
}

// push answers 0 while the queue is disabled, 1 when the frame was taken and -1 when it is full.
// The capacity set for one camera is 60, but it has no effect on push until limitToCapacity is
// called.
TEST(FrameQueue, FullOnlyWhileTheLimitHoldsAndPopLowersTheCount) {
    FrameQueue q;
    const codec::FrameFacts hints;
    const Frame f = videoFrame(0, 1);
    EXPECT_EQ(q.push(hints, f, 0, true, 0), 0) << "disabled before setCapacity";
    q.setCapacity(1);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(q.push(hints, f, 0, true, 1), 1) << "unlimited outside a composed second";
    q.limitToCapacity();
    EXPECT_EQ(q.push(hints, f, 0, true, 1), -1);
    // The queue holds 100 items here, well over its capacity, since limiting it doesn't discard
    // what is already queued. Forty pops bring it down to 60.
    while (q.count() > 60)
        ASSERT_TRUE(q.pop());
    // The test for full is "count above capacity", made before the push, so the count can reach
    // 61. At 61 the next push is refused.
    EXPECT_EQ(q.push(hints, f, 0, true, 1), 1) << "60 is not above the limit";
    EXPECT_EQ(q.push(hints, f, 0, true, 1), -1);
    auto item = q.pop();
    ASSERT_TRUE(item);
    EXPECT_EQ(q.count(), 60u) << "pop lowers the count";
    EXPECT_NE(item->frame.data, f.data) << "the item owns a copy";
    // The item's buffer is the frame's 16 bytes plus 1024 bytes of extra room, with the frame's
    // bytes at the place its data pointer names.
    EXPECT_EQ(item->data.size(), 16u + 1024u);
    EXPECT_EQ(0, std::memcmp(item->frame.data, f.data, 16));
    q.clear();
    EXPECT_FALSE(q.pop());
    // clear does more than empty the queue: it goes back to the disabled state, so setCapacity is
    // needed again before another push is taken.
    EXPECT_EQ(q.push(hints, f, 0, true, 1), 0);
}

// setup takes a mask with bit n standing for camera n, and an empty mask is refused. Two bits give
// two buffers, and frames of cameras outside the mask are turned away by append.
TEST(CameraBufferManager, CamerasGetBuffersInAscendingOrderAndOthersAreRefused) {
    CameraBufferManager m;
    EXPECT_FALSE(m.setup(0));
    ASSERT_TRUE(m.setup((1u << 2) | (1u << 6)));
    EXPECT_EQ(m.bufferCount(), 2);
    const codec::FrameFacts hints;
    auto make = [&](int camera, bool target) {
        auto n = std::make_unique<FrameItemNode>();
        n->fill(hints, videoFrame(camera, 1), static_cast<std::uint16_t>(camera), target, 0);
        return n;
    };
    EXPECT_TRUE(m.append(make(2, true)));
    EXPECT_TRUE(m.append(make(6, true)));
    EXPECT_TRUE(m.append(make(6, true)));
    EXPECT_FALSE(m.append(make(3, true))) << "no buffer";
    EXPECT_FALSE(m.append(make(6, false))) << "not a target";
    auto far = make(6, true);
    // The number is overwritten after fill, so the node is otherwise the same as the accepted ones
    // and the refusal comes from the camera alone. 40 lies beyond the 32 bits of the camera mask.
    far->camera = 40;
    EXPECT_FALSE(m.append(std::move(far))) << "camera above 31";
    EXPECT_EQ(m.count(2), 1);
    EXPECT_EQ(m.count(6), 2);
    EXPECT_EQ(m.count(99), 0);
    // The masks are worked out from the frames buffered at this moment, so this has to come after
    // the appends and before isTickSet. Camera 6 has two frames, which gives ticks 0 and 15.
    m.computeTickMasks();
    // At the frames' own times: one frame at the second's start, two at its start and its middle.
    EXPECT_TRUE(m.isTickSet(2, 0));
    EXPECT_FALSE(m.isTickSet(2, 14));
    EXPECT_TRUE(m.isTickSet(6, 0));
    EXPECT_TRUE(m.isTickSet(6, 15));
    EXPECT_FALSE(m.isTickSet(6, 29));
    EXPECT_FALSE(m.isTickSet(6, 31)) << "above 30 never set";
    EXPECT_TRUE(m.takeHead(6));
    EXPECT_EQ(m.count(6), 1);
    m.clearAll();
    EXPECT_EQ(m.count(6), 0);
    // Clearing drops the tick masks along with the frames; otherwise camera 2 would still show its
    // tick 0.
    EXPECT_FALSE(m.isTickSet(2, 0));
}

// Nothing is accepted before reset. The two frames of second 1 share a bucket, so the six frames
// added make five buckets: seconds 1, 2, 3 and 5 of generation 1, and second 2 of generation 2.
TEST(SoundBufferManager, SecondsByGenerationAndEarlierOnesArePruned) {
    SoundBufferManager s;
    EXPECT_FALSE(s.add(videoFrame(0, 1, 1, FrameType::AUDIO), 0, 0)) << "disabled";
    s.reset();
    for (int sec : {1, 1, 2, 3, 5})
        ASSERT_TRUE(s.add(videoFrame(0, sec, 1, FrameType::AUDIO), 0, 0));
    ASSERT_TRUE(s.add(videoFrame(0, 2, 2, FrameType::AUDIO), 0, 0));
    EXPECT_FALSE(s.add(videoFrame(0, 2, 2, FrameType::AUDIO), 32, 0)) << "channel 32";
    // Taken from a frame at second 0, so base + n is the key of the frames made with second n.
    const std::int64_t base = SoundBufferManager::secondOf(videoFrame(0, 0));
    // Taking second 3 removes its bucket and also drops the earlier seconds of the same
    // generation. Generation 2's second 2 is earlier by the clock but stays, because its
    // generation is newer.
    auto b = s.takeSecond(base + 3, 1);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->count(), 1);
    EXPECT_EQ(s.bucketCount(), 2u) << "seconds 1 and 2 of generation 1 dropped; 5 and generation 2 kept";
    EXPECT_FALSE(s.takeSecond(base + 4, 1));
    EXPECT_TRUE(s.takeSecond(base + 2, 2));
    s.clear();
    EXPECT_FALSE(s.takeSecond(base + 5, 1));
}

// After a clock set-back the writer is in a newer generation: the sound kept for the older one (seconds
// it will never ask for) goes at the first second it takes there.
TEST(SoundBufferManager, OlderGenerationsArePrunedWhenANewerOneIsTaken) {
    struct Case {
        std::uint32_t takenGeneration;
        int takenSecond;
        std::size_t left; // buckets held afterwards
    };
    // Held: generation 1 seconds 7, 8, 9; generation 2 seconds 1, 4; generation 3 second 2.
    const Case cases[] = {
        {1, 7, 5}, // generation 1 itself: only its earlier seconds would go
        {2, 1, 2}, // generation 1 goes whole, 2's second 1 is taken
        {2, 3, 2}, // no bucket for that second: generation 1 goes all the same
        {3, 2, 0}, {4, 0, 0},
    };
    // A new manager is filled for each case, since takeSecond changes what is held.
    for (const Case& c : cases) {
        SoundBufferManager s;
        s.reset();
        for (auto [sec, gen] :
             std::vector<std::pair<int, std::uint32_t>>{{7, 1}, {8, 1}, {9, 1}, {1, 2}, {4, 2}, {2, 3}})
            ASSERT_TRUE(s.add(videoFrame(0, sec, gen, FrameType::AUDIO), 0, 0));
        const std::int64_t base = SoundBufferManager::secondOf(videoFrame(0, 0));
        // The result is ignored because some cases ask for a second that has no bucket. With {2,
        // 3}, generation 1 and generation 2's second 1 go, leaving second 4 and generation 3's
        // bucket. With {4, 0} everything goes although second 0 is earlier than any held, so
        // generation is compared before second.
        s.takeSecond(base + c.takenSecond, c.takenGeneration);
        EXPECT_EQ(s.bucketCount(), c.left)
            << "generation " << c.takenGeneration << " second " << c.takenSecond;
    }
}

TEST(SaveFileManager, SplitNames) {
    struct Case {
        const char* path;
        int splits;
        const char* expected;
    };
    // The number goes before the extension and has at least two digits. A dot in a folder name or
    // at the start of the file name doesn't begin an extension, so there the number goes at the
    // end.
    const Case cases[] = {
        {"/v/day.avi", 1, "/v/day_01.avi"},
        {"/v/day.avi", 2, "/v/day_02.avi"},
        {"/v/day", 1, "/v/day_01"},
        {"/v.d/day", 1, "/v.d/day_01"},
        {"day.avi", 1, "day_01.avi"},
        {"/v/.hidden", 1, "/v/.hidden_01"},
        {"/v/day.avi", 100, "/v/day_100.avi"},
    };
    for (const Case& c : cases) {
        SaveFileManager m;
        m.setPath(c.path);
        std::string name;
        // Each call moves on to the next number, so only the last name is compared. The 100-split
        // case shows the width growing to three digits.
        for (int i = 0; i < c.splits; ++i)
            name = m.nextFileName();
        EXPECT_EQ(name, c.expected) << c.path;
        EXPECT_EQ(m.currentPath(), c.expected);
    }
}

// One rule names a member and reads a name back: whatever number memberName gives, memberNumber takes
// back, and the names a series writes past 99 are found as members.
TEST(SaveFileManager, MemberNamesAndNumbersAreOneRule) {
    struct Case {
        long number;
        const char* name;
    } cases[] = {{1, "lg_01.avi"},    {9, "lg_09.avi"},      {10, "lg_10.avi"},
                 {99, "lg_99.avi"},   {100, "lg_100.avi"},   {105, "lg_105.avi"},
                 {999, "lg_999.avi"}, {1000, "lg_1000.avi"}, {123456789, "lg_123456789.avi"}};
    for (const Case& c : cases) {
        EXPECT_EQ(SaveFileManager::memberName("lg", c.number, ".avi"), c.name);
        EXPECT_EQ(SaveFileManager::memberNumber(c.name, "lg", ".avi"), c.number) << c.name;
    }
    SaveFileManager m;
    m.setPath("/v/lg.avi");
    // The run up to 150 crosses from two digits to three, where a fixed width would break.
    // substr(3) cuts off "/v/", because memberNumber takes a bare file name.
    for (long n = 1; n <= 150; ++n) {
        const std::string path = m.nextFileName();
        EXPECT_EQ(path, "/v/" + SaveFileManager::memberName("lg", n, ".avi"));
        EXPECT_EQ(SaveFileManager::memberNumber(path.substr(3), "lg", ".avi"), n) << path;
    }
    // Zero means "not a member". A name counts only in the exact form memberName writes, so 1 must
    // be "01", extra leading zeros are refused, the extension's case matters, and ten digits are
    // too many though nine are accepted.
    for (const char* other : {"lg_1.avi", "lg_001.avi", "lg_0100.avi", "lg_00.avi", "lg_-1.avi", "lg_.avi",
                              "lg_1e3.avi", "lg_01.AVI", "lg_1234567890.avi", "lg01.avi"})
        EXPECT_EQ(SaveFileManager::memberNumber(other, "lg", ".avi"), 0) << other;
}

// The split names are fixed by their number: an older series of the same name is named in full (for the
// replace question) and never interleaves with the new one; what it has beyond the new series goes. A
// member is exactly what a split names, two digits or more: "day_100.avi" and "day_2024.avi" are members
// 100 and 2024, "day_001.avi" is another file.
TEST(SaveFileManager, AnOlderSeriesIsListedReplacedInPlaceAndItsRestRemoved) {
    testkit::TempDir dir;
    for (const char* f : {"day_01.avi", "day_02.avi", "day_03.avi", "day_99.avi", "day_100.avi",
                          "day_105.avi", "day_2024.avi"})
        testkit::writeFile(dir.file(f), {1});
    // Not members: another name, another extension, one digit, a leading zero, a sign, 0, ten digits.
    const char* others[] = {"days_01.avi", "day_01.mp4",     "day_1.avi",         "day.avi",
                            "day_001.avi", "day_0100.avi",   "day_+1.avi",        "day_1x.avi",
                            "day_00.avi",  "day_01.avi.avi", "day_1234567890.avi"};
    for (const char* f : others)
        testkit::writeFile(dir.file(f), {2});
    // A folder can bear a member's name. It must not be listed in the series, and it must survive
    // the removal below even though its number is above the current one.
    std::filesystem::create_directory(dir.file("day_04.avi"));

    const auto series = SaveFileManager::existingSeries(dir.file("day.avi").string());
    std::vector<std::string> expected;
    for (const char* f : {"day_01.avi", "day_02.avi", "day_03.avi", "day_99.avi", "day_100.avi",
                          "day_105.avi", "day_2024.avi"})
        expected.push_back(dir.file(f).string());
    // The order is by number, not by text, which would put day_100.avi before day_99.avi.
    EXPECT_EQ(series, expected);

    SaveFileManager m;
    m.setPath(dir.file("day.avi").string());
    EXPECT_EQ(m.nextFileName(), dir.file("day_01.avi").string()) << "the old member's name, not day_04";
    EXPECT_EQ(m.nextFileName(), dir.file("day_02.avi").string());
    // The current number is 2 after two calls to nextFileName, so members from 3 up are deleted.
    // Calling this before the new series has taken its last name would delete members whose names
    // it still means to use.
    m.removeSeriesAfterCurrent();
    for (const char* f : {"day_01.avi", "day_02.avi"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(f))) << f;
    for (const char* f : others)
        EXPECT_TRUE(std::filesystem::exists(dir.file(f))) << f;
    for (const char* f : {"day_03.avi", "day_99.avi", "day_100.avi", "day_105.avi", "day_2024.avi"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(f))) << f;
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("day_04.avi")));
}

TEST(SaveFileManager, FreeSpaceAndDelete) {
    testkit::TempDir dir;
    // The query captures this variable by reference, so the test changes the reported space
    // between calls without building a new manager.
    std::optional<std::uint64_t> answer = 5000;
    std::string asked;
    FreeSpaceQuery q;
    q.availableBytes = [&](const std::string& folder) {
        asked = folder;
        return answer;
    };
    q.onSystemDrive = [](const std::string&) { return true; };
    SaveFileManager m(q);
    m.setPath(dir.file("v.avi").string());
    EXPECT_EQ(m.freeSpace(), 5000u) << "nothing held back on the system drive";
    EXPECT_EQ(asked, dir.path().string() + "/");
    // This is one more than the largest signed 32-bit value, and the result is capped at that
    // value. An empty answer, tested next, counts as no free space.
    answer = 0x80000000ull;
    EXPECT_EQ(m.freeSpace(), 0x7FFFFFFFu);
    answer.reset();
    EXPECT_EQ(m.freeSpace(), 0u);

    testkit::writeFile(dir.file("v.avi"), {1, 2});
    m.deleteCurrentFile();
    EXPECT_FALSE(std::filesystem::exists(dir.file("v.avi")));
    std::filesystem::create_directory(dir.file("d.avi"));
    m.setPath(dir.file("d.avi").string());
    m.deleteCurrentFile();
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("d.avi"))) << "a folder stays";
}

// Identity is decided by the file itself, not by its path or contents: a hard link and a path with
// an extra "." match, while "c" has the same byte and doesn't. A missing file matches nothing and
// raises no error.
TEST(SaveFileManager, SameFileByDeviceAndInode) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("a"), {1});
    std::filesystem::create_hard_link(dir.file("a"), dir.file("b"));
    testkit::writeFile(dir.file("c"), {1});
    EXPECT_TRUE(SaveFileManager::sameFile(dir.file("a").string(), dir.file("b").string()));
    EXPECT_TRUE(SaveFileManager::sameFile(dir.file("a").string(), (dir.path() / "." / "a").string()));
    EXPECT_FALSE(SaveFileManager::sameFile(dir.file("a").string(), dir.file("c").string()));
    EXPECT_FALSE(SaveFileManager::sameFile(dir.file("a").string(), dir.file("none").string()));
}

// Of the ten entries the first and the last are kept. The ninth repeats the first one's MJPG code
// under another description and is dropped too. An index is the entry's place in the source list,
// counted from 1, so dropped entries leave gaps.
TEST(CodecInfoManager, ExclusionRulesOnFakeEntries) {
    using codec::AviCompressor;
    CodecInfoManager m([] {
        return std::vector<codec::AviCompressorEntry>{
            {AviCompressor::Mjpeg, "MJPG", "Motion JPEG", "mjpeg", false},
            {AviCompressor::Mpeg4, "XVID", "XviD MPEG-4", "xvid", true},
            {AviCompressor::Mpeg4, "DIVX", "The DivX codec", "divx", true},
            {AviCompressor::Mpeg4, "M263", "some codec", "MSH263.DRV", true},
            {AviCompressor::Mpeg4, "IV50", "Indeo", "ir50_32.dll", true},
            {AviCompressor::Raw, "YUY2", "Packed YUV", "raw", false},
            {AviCompressor::Raw, "MRLE", "Microsoft RLE", "raw", false},
            {AviCompressor::Mpeg4, "H263", "ITU H.263", "h263", true},
            {AviCompressor::Mjpeg, "MJPG", "Motion JPEG again", "mjpeg", false},
            {AviCompressor::H264, "H264", "H.264 / AVC", "libx264", true},
        };
    });
    m.enumerate();
    ASSERT_EQ(m.count(), 2);
    // The walk starts at cursor 1, and next moves the cursor on as it returns an entry. It becomes
    // 0 with the last entry, after which next returns null.
    int cursor = 1;
    const _codec_Info* a = m.next(cursor);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->index, 1);
    EXPECT_EQ(cursor, 2);
    const _codec_Info* b = m.next(cursor);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->index, 10);
    EXPECT_EQ(b->temporal, 1);
    EXPECT_EQ(cursor, 0);
    EXPECT_FALSE(m.next(cursor));
    EXPECT_TRUE(m.select(10));
    // select goes by source index, not by position among the kept entries, so 2 fails although two
    // are kept. A failed select also drops the earlier choice of 10, leaving index 0 and nothing
    // for selected to fill in.
    EXPECT_FALSE(m.select(2));
    EXPECT_EQ(m.selectedIndex(), 0);
    _codec_Info out;
    EXPECT_FALSE(m.selected(out));
}

// Quality is given in percent and kept in hundredths of a percent: 80 becomes 8000, while 0 is
// raised to 1 and 250 cut to 100 first. Key frame intervals are held to 1 to 1000. Neither setting
// needs a compressor in the list.
TEST(CodecInfoManager, QualityAndKeyFrameClamps) {
    CodecInfoManager m([] { return std::vector<codec::AviCompressorEntry>{}; });
    EXPECT_EQ(m.quality(), 8000);
    EXPECT_EQ(m.keyFrameInterval(), 120);
    const std::pair<int, int> quality[] = {{80, 8000}, {0, 100}, {1, 100}, {100, 10000}, {250, 10000}};
    for (auto [in, out] : quality) {
        m.setQuality(in);
        EXPECT_EQ(m.quality(), out) << in;
    }
    const std::pair<int, int> keys[] = {{0, 1}, {1, 1}, {120, 120}, {1000, 1000}, {5000, 1000}};
    for (auto [in, out] : keys) {
        m.setKeyFrameInterval(in);
        EXPECT_EQ(m.keyFrameInterval(), out) << in;
    }
}

TEST(CodecInfoManager, TheRealTableHasNoExcludedWords) {
    CodecInfoManager m;
    m.enumerate();
    // Equal counts mean the exclusion rules dropped nothing from the real list. An entry added
    // there with an excluded word or a repeated code would make this fail.
    EXPECT_EQ(m.count(), static_cast<int>(codec::probeAviCompressors().size()));
    EXPECT_GE(m.count(), 2);
}

} // namespace
