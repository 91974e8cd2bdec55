// Disk header, storage header and layout record: bytes against python3 struct, and their rules.

#include "storage/host/PFileCursor.h"
#include "storage/host/PFilePool.h"
#include "storage/image/StorageHeader.h"
#include "storage/image/StorageLayout.h"
#include "storage/image/ZavroDisk.h"
#include "storage/image/ZavroDiskHeader.h"
#include "storage/records/SpotStore.h"
#include "support/ZavroOracle.h"
#include "testkit/TableDisk.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

std::string hex(const uint8_t* p, size_t n) {
    return hexText({p, n});
}
// A name missing from the script comes back empty, so comparing it with real bytes fails instead
// of passing unnoticed.
const std::string& oracle(const std::string& name) {
    return zavroOracleHex(name);
}

// These values have to agree with the script's "disk_header" record, so a change here needs the
// same change there. The state word stays 0 because a header with it set is not valid.
ZavroDiskHeader sampleDiskHeader() {
    ZavroDiskHeader h;
    h.setMagic();
    h.version = 254;
    h.modelCode = 0x1234;
    h.reserved26 = 0xBEEF;
    h.formatKind = 3;
    h.formatWord = 0x01020304;
    h.stateWord = 0;
    h.reserved37 = 0xA1A2A3A4;
    h.modelVariant = 0xC1C2C3C4;
    h.reserved45 = 0x45;
    h.reserved46 = 0x46;
    return h;
}

TEST(ZavroHeaders, DiskHeaderBytesMatchStruct) {
    ZavroDiskHeader h = sampleDiskHeader();
    uint8_t bytes[64];
    // The fill makes a byte that encode skipped show up as 0xCC in the comparison of all 64 bytes.
    std::memset(bytes, 0xCC, sizeof bytes);
    h.encode(bytes);
    EXPECT_EQ(hex(bytes, 64), oracle("disk_header"));
    ZavroDiskHeader back;
    back.decode(bytes);
    uint8_t again[64];
    back.encode(again);
    // Encoding the decoded header again and comparing whole records covers every field at once,
    // the reserved ones included.
    EXPECT_EQ(0, std::memcmp(bytes, again, 64));
    EXPECT_TRUE(back.isValid());
}

// Each case edits one encoded header in place. Bytes 20 to 23 hold the version, and a value stored
// only in their upper half still counts: 00 00 FC 00 decodes as 252. Validity depends on the
// magic, its closing NUL at byte 19 and the state word, while an old version such as 4 stays
// valid.
TEST(ZavroHeaders, DiskHeaderValidityAndVersionWord) {
    struct Case {
        const char* what;
        void (*edit)(uint8_t*);
        bool valid;
        uint32_t version;
    } cases[] = {
        {"as written", [](uint8_t*) {}, true, 254},
        {"state word set", [](uint8_t* b) { b[33] = 1; }, false, 254},
        {"magic without its NUL", [](uint8_t* b) { b[19] = '!'; }, false, 254},
        {"other magic", [](uint8_t* b) { b[0] = 't'; }, false, 254},
        {"version in the upper half", [](uint8_t* b) { std::memcpy(b + 20, "\0\0\xFC\0", 4); }, true, 252},
        {"old version", [](uint8_t* b) { b[20] = 4; }, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t bytes[64];
        // Encoded afresh for each case, so one case's edit never carries over into the next.
        sampleDiskHeader().encode(bytes);
        c.edit(bytes);
        ZavroDiskHeader h;
        h.decode(bytes);
        EXPECT_EQ(h.isValid(), c.valid);
        EXPECT_EQ(h.version, c.version);
    }
}

TEST(ZavroHeaders, PrepareAndWriteClearTheStateWord) {
    ZavroDiskHeader h;
    h.setMagic();
    h.prepare(77);
    EXPECT_EQ(h.modelCode, ZavroDiskHeader::kNoModel);
    EXPECT_EQ(h.modelVariant, 77u);
    h.modelCode = 12;
    // A model code that is already set survives prepare.
    h.prepare(1);
    EXPECT_EQ(h.modelCode, 12);

    // Declared before the disk and the cursors, so it is destroyed after them.
    PFilePool pool(2, 2, 2, 512);
    auto host = std::make_shared<HostState>();
    host->bytes.assign(4096, 0xAA);
    TableDisk disk(host);
    disk.add("bankInfo.info", 1024, 0);
    disk.add("storageInfo.dat", 1024, 1024);
    ASSERT_TRUE(disk.open(true));
    {
        PFileCursor c;
        ASSERT_TRUE(c.open(disk, "bankInfo.info", PFileCursor::ModeWrite));
        // A nonzero state word would make the decoded header invalid, so the isValid check below
        // shows that write stored it as 0.
        h.stateWord = 9;
        ASSERT_TRUE(h.write(c));
        EXPECT_EQ(c.position(), 64u);
        ASSERT_TRUE(c.close());
    }
    ZavroDiskHeader back;
    back.decode(host->bytes.data());
    EXPECT_TRUE(back.isValid());
    // The last field ends at byte 46. The host was filled with 0xAA, so zeros in bytes 47 to 63
    // can only come from write padding the record to 64 bytes.
    EXPECT_TRUE(
        std::all_of(host->bytes.begin() + 47, host->bytes.begin() + 64, [](uint8_t v) { return v == 0; }));

    // The storage header writes its 37 bytes and leaves the tail as the section holds it.
    StorageHeader s;
    s.setMagic();
    s.formatKind = 3;
    s.formatWord = 0x11223344;
    s.bankCount = 5;
    s.byte35 = 0x35;
    s.byte36 = 0x36;
    {
        PFileCursor c;
        ASSERT_TRUE(c.open(disk, "storageInfo.dat", PFileCursor::ModeWrite));
        ASSERT_TRUE(s.write(c));
        EXPECT_EQ(c.position(), 64u);
        ASSERT_TRUE(c.close());
    }
    // The section's window starts at host offset 1024. Bytes 37 to 63 still hold the 0xAA fill, so
    // the oracle's record has to carry those 27 bytes too.
    EXPECT_EQ(hex(host->bytes.data() + 1024, 64), oracle("storage_header"));
    PFileCursor r;
    ASSERT_TRUE(r.open(disk, "storageInfo.dat", PFileCursor::ModeRead));
    StorageHeader back2;
    ASSERT_TRUE(back2.read(r));
    EXPECT_TRUE(back2.isValid());
    EXPECT_EQ(back2.bankCount, 5);
    EXPECT_EQ(back2.formatWord, 0x11223344u);
    back2.magic[27] = 'x';
    EXPECT_FALSE(back2.isValid());
    r.close();
    disk.close();
}

TEST(ZavroHeaders, LayoutRecordAndOffsets) {
    StorageLayout l;
    // Each section gets a different size with different top and bottom bytes, for example
    // 0x03000002 for section 2, so swapped sections or a wrong byte order change the record.
    for (uint32_t i = 0; i < StorageLayout::SectionCount; ++i)
        l.setSize(static_cast<StorageLayout::Section>(i), 0x01000000u * (i + 1) + i);
    uint8_t bytes[40];
    l.encode(bytes);
    EXPECT_EQ(hex(bytes, 40), oracle("layout"));
    StorageLayout back;
    back.decode(bytes);
    EXPECT_EQ(back.size(StorageLayout::TextInData), l.size(StorageLayout::TextInData));

    StorageLayout p = standardLayoutPreset();
    p.setSize(StorageLayout::FrameIndex, 32768);
    p.setSize(StorageLayout::FrameData, 0x40000000);
    uint32_t size = 0;
    uint64_t off = 0;
    ASSERT_TRUE(p.locate("frame.dat", size, off));
    EXPECT_EQ(size, 0x40000000u);
    // The sections before the frame index take 3 MiB + 16384 bytes, and the index adds 32768, so
    // the frame data starts at 3194880.
    EXPECT_EQ(off, 3u * StorageLayout::kMiB + 16384 + 32768);
    EXPECT_EQ(off, p.frameDataOffset());
    // Names must match exactly, trailing space included. The failed lookup must also leave off
    // unchanged, because the next check still uses it.
    EXPECT_FALSE(p.locate("frame.dat ", size, off));
    EXPECT_EQ(p.eventLogOffset(), off + 0x40000000u);

    // Sizes summing past 4 GiB: the 32-bit total wraps, the check does not.
    StorageLayout big;
    big.setSize(StorageLayout::FrameData, 0xFFFFFFFFu);
    big.setSize(StorageLayout::EventLog, 0x10000);
    // The 16384 is what a default layout already holds. The true sum is 0x100013FFF, which wraps
    // to 0x13FFF (81919) in 32 bits; judged by that total, the layout would seem to fit a 4 GiB
    // host.
    EXPECT_EQ(big.totalSize(), uint32_t(0xFFFFFFFFu + 0x10000u + 16384u));
    EXPECT_FALSE(big.fitsHost(0x100000000ull));
    EXPECT_TRUE(big.fitsHost(big.totalSize64()));
}

TEST(ZavroHeaders, StoredLayoutKeepsTheScannedExecutableSize) {
    StorageLayout found(0, StorageLayout::kMiB, StorageLayout::kMiB); // image found at offset 0
    StorageLayout stored = largeLayoutPreset();                       // record says 2 MiB of player
    stored.setSize(StorageLayout::FrameData, 12345);
    // Everything but the executable size comes from the record. Adopting its 2 MiB as well would
    // push BankInfo away from offset 0, where the image was found.
    found.adoptStoredSizes(stored);
    EXPECT_EQ(found.size(StorageLayout::Executable), 0u);
    EXPECT_EQ(found.size(StorageLayout::FrameData), 12345u);
    EXPECT_EQ(found.offset(StorageLayout::BankInfo), 0u);
}

// Sizes round up to whole MiB. 0xFFF00000 is the largest multiple that 32 bits can hold; one byte
// more would round to 4 GiB and is refused.
TEST(ZavroHeaders, ExecutableSizeRounding) {
    struct Case {
        uint32_t bytes;
        bool ok;
        uint32_t size;
    } cases[] = {{0, true, 0},
                 {1, true, StorageLayout::kMiB},
                 {StorageLayout::kMiB, true, StorageLayout::kMiB},
                 {StorageLayout::kMiB + 1, true, 2 * StorageLayout::kMiB},
                 {0xFFF00000u, true, 0xFFF00000u},
                 {0xFFF00001u, false, 7}};
    for (const Case& c : cases) {
        StorageLayout l;
        // 7 is no multiple of a MiB, so it shows both that a refused call leaves the size alone
        // and that a request for 0 really stores 0.
        l.setSize(StorageLayout::Executable, 7);
        EXPECT_EQ(l.setExecutableSize(c.bytes), c.ok) << c.bytes;
        EXPECT_EQ(l.size(StorageLayout::Executable), c.size) << c.bytes;
    }
}

TEST(ZavroHeaders, EstimationGrowth) {
    StorageLayout l;
    ASSERT_TRUE(l.growFrames(32, 100));
    EXPECT_EQ(l.size(StorageLayout::FrameIndex), 16384u);
    EXPECT_EQ(l.size(StorageLayout::FrameData), 16384u);
    // Growth adds to the exact demand and rounds only the resulting size: 101 calls of 100 bytes
    // make 10100, still one unit of 16384. Rounding each call by itself would have taken 101
    // units.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(l.growFrames(32, 100));
    EXPECT_EQ(l.size(StorageLayout::FrameData), 16384u);
    EXPECT_EQ(l.frameDataDemand, 10100u);
    // 6285 more bytes bring the demand to 16385, one past the first unit, so the size becomes
    // 32768.
    ASSERT_TRUE(l.growFrames(0, 16384 - 10100 + 1));
    EXPECT_EQ(l.size(StorageLayout::FrameData), 32768u);

    // With a limit: a growth past it changes nothing; one that rounds to the same size still passes.
    StorageLayout m = standardLayoutPreset();
    // Leaves room for exactly one more unit. The event log takes it, so even a single byte of text
    // index, which needs a unit of its own, is refused with its demand unchanged.
    m.capacityLimit = m.totalSize() + 16384;
    ASSERT_TRUE(m.growEventLog(16384));
    const StorageLayout before = m;
    EXPECT_FALSE(m.growTextIn(1, 0));
    EXPECT_EQ(m.textInIndexDemand, 0u);
    EXPECT_EQ(m.size(StorageLayout::TextInIndex), 0u);
    m.capacityLimit = 1; // already exceeded
    EXPECT_TRUE(m.growEventLog(0));
    EXPECT_FALSE(m.growClipData(1));
    EXPECT_EQ(m.clipDataDemand, before.clipDataDemand);
    // A demand whose rounding would pass 4 GiB is refused.
    StorageLayout n;
    // Rounded up to a multiple of 16384, this demand would be 0x100000000, which a 32-bit size
    // cannot hold.
    EXPECT_FALSE(n.growClipData(0xFFFFFFF0u));
    EXPECT_EQ(n.size(StorageLayout::ClipData), 0u);
}

// Slots and executable size, given here in MiB, vary independently: 120 has no slots but 2 MiB,
// while 110 has 32 slots and 1 MiB. Codes such as 0, 250 and 65535 get no slots and 1 MiB.
TEST(ZavroHeaders, ModelTable) {
    struct Case {
        uint16_t code;
        unsigned slots;
        uint32_t executable;
    } cases[] = {{1000, 0, 1}, {211, 16, 1}, {5, 32, 2},   {120, 0, 2}, {79, 0, 1},  {90, 20, 1},
                 {162, 4, 1},  {240, 1, 1},  {0, 0, 1},    {249, 0, 1}, {250, 0, 1}, {65535, 0, 1},
                 {1, 16, 1},   {4, 16, 1},   {110, 32, 1}, {63, 4, 1},  {53, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(channelSlotsOfModel(c.code), c.slots) << c.code;
        EXPECT_EQ(defaultLayoutForModel(c.code).size(StorageLayout::Executable), c.executable << 20)
            << c.code;
    }
    EXPECT_EQ(standardLayoutPreset().size(StorageLayout::ClipIndex), 16384u);
    EXPECT_EQ(standardLayoutPreset().totalSize(), 3u * StorageLayout::kMiB + 16384);
}

// The whole name must be a decimal number and gives the offset in MiB, leading zeros allowed:
// "00001" is 1048576. "4096" lands at 4 GiB, so the offset has to be 64 bits wide. The size is the
// one passed to the constructor, whatever the name.
TEST(ZavroHeaders, ScanDeterminerNames) {
    DeterminerForScan d(16384);
    struct Case {
        const char* name;
        bool ok;
        uint64_t offset;
    } cases[] = {{"0", true, 0},   {"00001", true, 1 << 20}, {"4096", true, 4096ull << 20}, {"", false, 0},
                 {"-1", false, 0}, {"1a", false, 0},         {"frame.dat", false, 0}};
    for (const Case& c : cases) {
        uint32_t size = 0;
        uint64_t off = 0;
        EXPECT_EQ(d.determine(size, off, c.name), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(size, 16384u);
            EXPECT_EQ(off, c.offset);
        }
    }
    // Built without a size, it reports 1 MiB.
    ZavroDiskFileSizeDeterminerForScan def;
    uint32_t size = 0;
    uint64_t off = 0;
    ASSERT_TRUE(def.determine(size, off, "3"));
    EXPECT_EQ(size, 1u << 20);
}

TEST(CursorRecords, TimeRangeStoreAndLoad) {
    PFilePool pool(2, 2, 2, 512);
    auto host = std::make_shared<HostState>();
    host->bytes.assign(1024, 0xEE);
    TableDisk disk(host);
    disk.add("w", 40, 100);
    ASSERT_TRUE(disk.open(true));
    // The begin's twelve bytes are all different, so a swapped field or byte order shows; the
    // default Spot puts an unset end through the same round trip.
    TimeRange range(Spot(0x01020304, PackedTime(0x05060708), 0x090A0B0C), Spot());
    PFileCursor c;
    ASSERT_TRUE(c.open(disk, "w", PFileCursor::ModeWrite | PFileCursor::ModeRead));
    ASSERT_TRUE(storeTimeRange(range, c));
    EXPECT_EQ(c.position(), 24u);
    // The flush brings the record to the host's bytes for the comparison while the cursor stays
    // open to read it back.
    ASSERT_TRUE(c.flush());
    EXPECT_EQ(hex(host->bytes.data() + 100, 24), oracle("time_range"));
    // Positions count from the start of the window, so 0 here is host offset 100.
    ASSERT_TRUE(c.seek(0));
    TimeRange back;
    ASSERT_TRUE(loadTimeRange(back, c));
    EXPECT_EQ(back, range);

    // 16 bytes left: the begin fits, the end does not. Past 28 bytes not even the begin fits, and the
    // end is then not tried.
    ASSERT_TRUE(c.seek(24));
    EXPECT_FALSE(storeTimeRange(range, c));
    EXPECT_EQ(c.lastError(), PFileCursor::ErrIo);
    // The begin's 12 bytes moved the cursor from 24 to 36 and stay written; a failed store does
    // not take them back.
    EXPECT_EQ(c.position(), 36u);
    ASSERT_TRUE(c.seek(29));
    EXPECT_FALSE(loadTimeRange(back, c));
    // From 29 the begin would end at 41, past the 40-byte window, so the cursor does not move.
    EXPECT_EQ(c.position(), 29u);
    ASSERT_TRUE(c.close());
    disk.close();
}

} // namespace
