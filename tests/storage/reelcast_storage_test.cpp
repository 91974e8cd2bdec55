// Reelcast storage: a formatted image parsed by an independent python3 script, python-built images opened by
// ours, refusal of damaged images, and the bank record rewrite of a formatted image.

#include "foundation/Md5.h"
#include "storage/host/PFilePool.h"
#include "storage/model/BankPool.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/ReelcastStorage.h"
#include "testkit/TableDisk.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

constexpr uint32_t kMiB = 1u << 20;
// Formatted images have a first section of 2 MiB and the python-built ones of 1 MiB, so an offset
// that ignores this size fails in one of the two groups.
constexpr uint32_t kExe = 2 * kMiB;

// The factory holds the host by shared pointer and makes a new VectorHost on the same bytes at
// each call. Several disks can therefore look at one image, and the bytes outlive each disk.
std::unique_ptr<ZavroDisk> memoryDisk(const std::shared_ptr<HostState>& host) {
    auto disk = std::make_unique<ZavroDisk>(std::make_unique<PFileManagerShareOneFile>(
        [host] { return std::unique_ptr<CoreFileHandler>(std::make_unique<VectorHost>(host)); }));
    disk->setPath("memory-image");
    return disk;
}

// FrameIndex and FrameData get sizes of their own, 0x8000 and 0x40000, so that a mix-up of
// sections shows in the checks. Sections not set here keep what the constructor gives them.
StorageLayout testLayout() {
    StorageLayout l(kExe, kMiB, kMiB);
    l.setSize(StorageLayout::ClipData, 0x4000);
    l.setSize(StorageLayout::FrameIndex, 0x8000);
    l.setSize(StorageLayout::FrameData, 0x40000);
    l.setSize(StorageLayout::EventLog, 0x4000);
    l.setSize(StorageLayout::TextInIndex, 0x4000);
    l.setSize(StorageLayout::TextInData, 0x4000);
    return l;
}

ZavroDiskHeader newHeader(uint16_t model) {
    ZavroDiskHeader h;
    // Clearing comes first because it would wipe fields set earlier; prepare runs last, with the
    // fields above in place.
    h.clear();
    h.setMagic();
    h.version = ZavroDiskHeader::kCurrentVersion;
    h.modelCode = model;
    h.formatKind = 3;
    h.formatWord = 0;
    h.prepare(7);
    return h;
}

using Fields = std::map<std::string, std::string>;

// Returns what the script prints, as key and value pairs. A test reads them with at(), which
// throws for a key the script did not print, so a missing field fails the test rather than
// comparing as empty text.
Fields parseWithPython(const std::vector<uint8_t>& image, uint32_t exe) {
    TempDir dir;
    writeFile(dir.file("image.zvd"), image);
    // runpy runs the script as if started directly, so argv[0] is replaced by its name and the
    // real arguments follow. The path comes from REEL_SOURCE_DIR and does not depend on the
    // working directory.
    const std::string out = runPython("import runpy, sys\nsys.argv = ['reelcast_image.py'] + sys.argv[1:]\n"
                                      "runpy.run_path(sys.argv[0] if False else '" +
                                          std::string(REEL_SOURCE_DIR) +
                                          "/tests/storage/reelcast_image.py', run_name='__main__')\n",
                                      {"parse", dir.file("image.zvd").string(), std::to_string(exe)});
    Fields f;
    std::istringstream in(out);
    // Splits at white space, so neither keys nor values may contain blanks. If a key is printed
    // twice, the later value wins.
    for (std::string k, v; in >> k >> v;)
        f[k] = v;
    return f;
}

// Builds one image per spec in a single python run.
std::vector<std::vector<uint8_t>> buildWithPython(const std::vector<std::string>& specs) {
    TempDir dir;
    std::string list = "[";
    for (size_t i = 0; i < specs.size(); ++i)
        list += (i ? ",\n" : "") + specs[i];
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // python opens the file.
    std::ofstream(dir.file("specs.json")) << list << "]";
    runPython("import runpy, sys\nsys.argv = ['reelcast_image.py'] + sys.argv[1:]\nrunpy.run_path('" +
                  std::string(REEL_SOURCE_DIR) + "/tests/storage/reelcast_image.py', run_name='__main__')\n",
              {"build", dir.file("image").string(), dir.file("specs.json").string()});
    std::vector<std::vector<uint8_t>> images;
    // The script numbers its output files in the order of the list, so images[i] belongs to
    // specs[i]. Callers that walk cases and images side by side rely on this.
    for (size_t i = 0; i < specs.size(); ++i)
        images.push_back(readFile(dir.file("image." + std::to_string(i))));
    return images;
}

std::vector<uint8_t> buildWithPython(const std::string& spec) {
    // The one-element vector selects the overload above; passing the string itself would call this
    // function again without end.
    return buildWithPython(std::vector{spec}).at(0);
}

struct ReelcastFixture : ::testing::Test {
    PFilePool files{40, 40, 40, 0x4000};
    BankPool banks{BankPool::defaultBankCount, BankPool::defaultPartitionCount};

    // Holds each test to giving back its pool files, banks and partitions, also after an open or
    // format that failed. A storage that was attached must be detached before the test ends.
    void TearDown() override {
        EXPECT_TRUE(files.allReturned());
        EXPECT_EQ(banks.freeBankCount(), banks.bankTotal());
        EXPECT_EQ(banks.freePartitionCount(), banks.partitionTotal());
    }

    // Opens an image held in memory read-only, as the player does after the scan found it at exe.
    bool openImage(ReelcastStorage& storage, ZavroDisk& disk, uint32_t exe) {
        // If the storage refuses the image the disk stays open, so the caller closes it in either
        // case.
        if (!disk.open(false))
            return false;
        // Only the sizes of the first three sections are passed in. The others come from the image
        // itself, which is how a reopened image reports 0x40000 for FrameData.
        return storage.open(disk, StorageLayout(exe, kMiB, kMiB));
    }
};

using ReelcastStorageTest = ReelcastFixture;

} // namespace

TEST_F(ReelcastStorageTest, FormattedImageParsesWithPython) {
    auto host = std::make_shared<HostState>();
    const StorageLayout layout = testLayout();
    // Exactly the size the layout asks for; with one byte less, format fails.
    host->bytes.assign(layout.totalSize64(), 0);
    auto disk = memoryDisk(host);
    ASSERT_TRUE(disk->open(true));
    {
        ReelcastStorage storage(banks);
        // The names are set before format, which writes them into the new image.
        storage.clipInfo().setUserName("inspector");
        storage.clipInfo().setSiteName("Depot 4");
        storage.clipInfo().setCameraName(0, "Front door");
        ASSERT_TRUE(storage.format(*disk, layout, newHeader(0)));
        EXPECT_EQ(storage.bankCount(), 5u);
        // Bank 0 holds the storage's own information and is not handed out, which leaves four of
        // the five banks free.
        EXPECT_EQ(storage.infoBank(), storage.bank(0));
        EXPECT_EQ(storage.freeCount(), 4u);
        EXPECT_TRUE(storage.isEmpty());
        EXPECT_EQ(storage.bankIndexFileSize(), 0x4000u);
        EXPECT_EQ(storage.bankDataSegmentSize(), 0x4000u);

        Bank* out[5] = {};
        // Taking banks is all or nothing: a request for five with four free hands out none, leaves
        // the array null and the count unchanged.
        EXPECT_FALSE(storage.takeFreeBanks(out, 5));
        EXPECT_EQ(out[0], nullptr);
        EXPECT_EQ(storage.freeCount(), 4u);
        ASSERT_TRUE(storage.takeFreeBanks(out, 4));
        for (uint16_t i = 0; i < 4; ++i)
            EXPECT_EQ(out[i]->number(), i + 1);
        // Names four entries and not the whole array, since out[4] is still null.
        for (Bank* b : {out[0], out[1], out[2], out[3]})
            storage.putBank(*b);
        // Gives the banks back to the pool that the fixture checks, and comes before the disk is
        // closed.
        storage.detach();
    }
    disk->close();

    const Fields f = parseWithPython(host->bytes, kExe);
    EXPECT_EQ(f.at("diskMagic"), "1");
    EXPECT_EQ(f.at("version"), "254");
    // The header was made with model 0; the image shows it as 1000, the value the model test below
    // uses for no model.
    EXPECT_EQ(f.at("modelCode"), "1000");
    EXPECT_EQ(f.at("formatKind"), "3");
    EXPECT_EQ(f.at("stateWord"), "0");
    EXPECT_EQ(f.at("diskTailZero"), "1");
    EXPECT_EQ(f.at("signatureMd5"), "b2eb984b5613919da9e121a8f2a23931");
    EXPECT_EQ(f.at("signatureFirst"), hexText(md5("T", 1)));
    EXPECT_EQ(f.at("storageMagic"), "1");
    EXPECT_EQ(f.at("storageFormatKind"), "3");
    EXPECT_EQ(f.at("bankCount"), "5");
    EXPECT_EQ(f.at("byte35") + f.at("byte36"), "00");
    std::string sizes;
    // Lists all sections in order, so the sizes that testLayout leaves to the constructor are
    // compared too.
    for (uint32_t s = 0; s < StorageLayout::SectionCount; ++s)
        sizes += (s ? "," : "") + std::to_string(layout.size(StorageLayout::Section(s)));
    EXPECT_EQ(f.at("layout"), sizes);
    EXPECT_EQ(f.at("bank.0.type"), "1");
    for (int i = 1; i < 5; ++i) {
        const std::string b = "bank." + std::to_string(i) + ".";
        EXPECT_EQ(f.at(b + "type"), "0");
        // A spot is printed as generation, packed time and tick. A blank one is not all zeros: its
        // generation is 4294967295, the highest 32-bit value.
        EXPECT_EQ(f.at(b + "begin"), "4294967295,54632317,0");
        EXPECT_EQ(f.at(b + "key"), "4294967295,54632317,0");
        EXPECT_EQ(f.at(b + "lastIndexOffset"), "0");
        EXPECT_EQ(f.at(b + "tailZero"), "1");
    }
    // The bank records start at byte 104 and take 64 bytes each, so five of them end at 104 + 320
    // = 424. The password record follows there, and the clip information 32 bytes later at 456.
    // Both offsets move with the bank count.
    EXPECT_EQ(f.at("passwordOffset"), "424");
    EXPECT_EQ(f.at("passwordIsSet"), "0");
    EXPECT_EQ(f.at("passwordDigest"), hexText(md5("", 0)));
    EXPECT_EQ(f.at("passwordTailZero"), "1");
    EXPECT_EQ(f.at("clipInfoOffset"), "456");
    EXPECT_EQ(f.at("tag"), "534954454e414d454d00");
    // User names fill 16 characters and site names 32, padded with blanks, which the script prints
    // as underscores so that the value stays one word. The camera name has no padding.
    EXPECT_EQ(f.at("user"), "inspector_______");
    EXPECT_EQ(f.at("site"), "Depot_4" + std::string(25, '_'));
    EXPECT_EQ(f.at("camera0"), "Front_door");
    EXPECT_EQ(f.at("clipReservedZero"), "1");

    // And it opens again, read-only, as the player opens it.
    auto reader = memoryDisk(host);
    const auto before = host->bytes;
    {
        ReelcastStorage storage(banks);
        ASSERT_TRUE(openImage(storage, *reader, kExe));
        EXPECT_FALSE(storage.passwordRecord().isProtected());
        EXPECT_TRUE(storage.passwordRecord().matches(""));
        EXPECT_STREQ(storage.clipInfo().cameraNames[0], "Front door");
        EXPECT_EQ(storage.layout().size(StorageLayout::FrameData), 0x40000u);
        EXPECT_TRUE(storage.isEmpty());
        EXPECT_EQ(storage.partitions().count(), 0u);
        // An opened image is never written.
        EXPECT_TRUE(storage.writeBankRecord(*storage.bank(2)));
        PFileCursor c;
        // Not every bank type has every file: the event log has no index file and time-lapse
        // frames have no info file. A pre-event slot does have an index, of the FrameIndex size.
        EXPECT_FALSE(storage.openIndexFile(BankType::EVENT_LOG, c, 0, PFileCursor::ModeRead));
        EXPECT_FALSE(storage.openInfoFile(BankType::TIME_LAPSE, c, 0, PFileCursor::ModeRead));
        EXPECT_TRUE(storage.openIndexFile(BankType::PRE_EVENT + 3, c, 0, PFileCursor::ModeRead));
        EXPECT_EQ(c.size(), 0x8000u);
        c.close();
        storage.detach();
    }
    reader->close();
    // writeBankRecord returned true above although nothing changed, so on a storage opened this
    // way its success does not mean that a record was stored.
    EXPECT_EQ(host->bytes, before);
}

TEST_F(ReelcastStorageTest, PythonBuiltImageOpensIntoPartitions) {
    // Spots: generation 1 on 2012-05-06 from 06:00, as packed times.
    const std::string spec = R"({
      "sizes": [1048576, 1048576, 1048576, 16384, 16384, 32768, 262144, 16384, 16384, 16384],
      "modelCode": 211, "password": "gate", "isSet": 2, "user": "ops", "site": "North yard",
      "range": [[1, 2840358912, 0], [1, 2840367104, 9]], "copyTime": [1, 2840371200, 0], "channelMask": 5,
      "banks": [
        {"type": 1},
        {"type": 5, "begin": [1, 2840358912, 0], "end": [1, 2840363008, 0], "key": [1, 2840358912, 0],
         "lastIndexOffset": 64, "dataOffset": 300, "channelMask": 3},
        {"type": 5, "begin": [1, 2840358912, 0], "end": [1, 2840367104, 0], "key": [1, 2840358912, 0]},
        {"type": 5, "begin": [1, 2840356736, 0], "end": [1, 2840357376, 0]},
        {"type": 6, "flags": 4, "begin": [1, 2840358912, 0], "key": [1, 2840358912, 0]},
        {"type": 50, "begin": [1, 2840358912, 0], "key": [1, 2840358912, 0]},
        {"type": 1, "key": [1, 2840358912, 0]},
        {"type": 23, "begin": [2, 2840358912, 0], "end": [2, 2840367104, 0], "key": [2, 2840358912, 0]},
        {"type": 3, "begin": [1, 2840354816, 0], "end": [1, 2840360832, 0], "key": [1, 2840358912, 0]},
        {"type": 0}
      ]})";
    auto host = std::make_shared<HostState>();
    host->bytes = buildWithPython(spec);
    auto disk = memoryDisk(host);
    ReelcastStorage storage(banks);
    // The first size in the spec is 1048576, so the storage starts at 1 MiB here and not at kExe.
    ASSERT_TRUE(openImage(storage, *disk, kMiB));
    EXPECT_EQ(storage.bankCount(), 10u);

    // A password flag other than 1 still protects; the check compares the whole digest.
    EXPECT_TRUE(storage.passwordRecord().isProtected());
    EXPECT_TRUE(storage.passwordRecord().matches("gate"));
    EXPECT_FALSE(storage.passwordRecord().matches("gatf"));
    EXPECT_FALSE(storage.passwordRecord().matches(""));
    EXPECT_EQ(std::string(storage.clipInfo().siteName), "North yard" + std::string(22, ' '));
    EXPECT_EQ(std::string(storage.clipInfo().userName), "ops" + std::string(13, ' '));
    EXPECT_EQ(storage.clipInfo().channelMask, 5u);
    EXPECT_EQ(storage.clipInfo().durationSeconds, 3600u);

    // Bank 3 (no key) was made free, bank 9 is free; 4 (data damaged), 5 (type 50) and 6 (a second info bank)
    // are kept out of every partition.
    EXPECT_EQ(storage.freeCount(), 2u);
    // The bank freed while opening stands before bank 9 in the free list.
    EXPECT_EQ(storage.freeBanks().head()->number(), 3);
    EXPECT_EQ(storage.bank(3)->type, Bank::FREE);
    EXPECT_EQ(storage.bank(3)->begin, Spot(1, PackedTime(2840356736u), 0)); // made free, times kept
    EXPECT_EQ(storage.damagedCount(), 3u);
    EXPECT_EQ(storage.bank(4)->type, BankType::EVENT); // keeps its type
    EXPECT_FALSE(storage.isEmpty());

    // Two partitions: key generation 2 (model 211 has 16 slots: type 23 is its recorded-time bank) and key
    // generation 1, ordered by begin.
    ASSERT_EQ(storage.partitions().count(), 2u);
    Partition* first = storage.partitions().head();
    Partition* second = Storage::PartitionList::next(first);
    EXPECT_EQ(first->key().generation, 1u);
    EXPECT_EQ(second->key().generation, 2u);
    // The image stores type 23; the type is translated while the records are read, so later code
    // sees only REC_TIME.
    EXPECT_EQ(storage.bank(7)->type, BankType::REC_TIME);
    EXPECT_EQ(second->banksOfType(BankType::REC_TIME)->count(), 1u);
    // Equal begins keep the order of the bank numbers.
    const auto* frames = first->banksOfType(BankType::TIME_LAPSE);
    ASSERT_EQ(frames->count(), 2u);
    EXPECT_EQ(frames->head()->number(), 1);
    EXPECT_EQ(frames->tail()->number(), 2);
    // An hour is 4096 in a packed time, so bank 1 runs from 06:00 to 07:00 and bank 2 from 06:00
    // to 08:00. The frame range takes the later end.
    EXPECT_EQ(first->frameRange().end, storage.bank(2)->end);
    // The clip bank begins before the frames: the partition's range starts there.
    EXPECT_EQ(first->range().begin, storage.bank(8)->begin);
    EXPECT_EQ(first->clipRange().begin, storage.bank(8)->begin);

    StorageGroup group(banks);
    // The group is opened before a storage is added, and the storage is removed before the group
    // closes and before the storage itself is detached.
    group.open(StorageGroup::MODE_PLAY);
    group.addStorage(storage);
    EXPECT_EQ(group.partitions().count(), 2u);
    // The frame range still begins at 06:00: the clip bank's 05:00 does not count, nor does the
    // recorded-time bank of generation 2, which has a range of its own.
    EXPECT_EQ(group.frameRange().begin, storage.bank(1)->begin);
    EXPECT_EQ(group.frameRange().end, storage.bank(2)->end);
    EXPECT_EQ(group.recTimeRange().begin, storage.bank(7)->begin);
    EXPECT_EQ(group.acquireWriter(), &storage);
    // Ends the use begun by acquireWriter before the storage leaves the group.
    group.releaseWriter();
    group.removeStorage(storage);
    group.close();
    EXPECT_EQ(group.partitions().count(), 0u);
    storage.detach();
    disk->close();
}

TEST_F(ReelcastStorageTest, ModelAndVersionDecideTheBankRecords) {
    // What type 23 means depends on the model, but only for versions with the newer record layout:
    // version 4 keeps 23 even for model 211 and reads no first index offset. 16515072 is 252 times
    // 65536, so the version stands in the upper 16 bits and the lower ones are zero.
    struct Case {
        const char* what;
        int version, model;
        uint8_t expectType;
        uint32_t expectFirstIndex;
    } cases[] = {
        {"16 slots: type 23 is recorded time", 254, 211, BankType::REC_TIME, 0x20},
        {"32 slots: type 23 is pre-event", 254, 5, 23, 0x20},
        {"no model", 254, 1000, 23, 0x20},
        {"version 4: older layout, not normalised", 4, 211, 23, 0},
        {"version in the upper half", 16515072, 211, BankType::REC_TIME, 0x20},
    };
    std::vector<std::string> specs;
    for (const auto& c : cases) {
        // The specs differ only in version and model, so a different result for bank 1 can come
        // from nothing else.
        specs.push_back(std::string(R"({"sizes": [1048576, 1048576, 1048576, 16384, 16384, 0, 0, 0, 0, 0],
          "range": [[1, 2840358912, 0], [1, 2840367104, 9]], "copyTime": [1, 2840371200, 0], "version": )") +
                        std::to_string(c.version) + R"(, "modelCode": )" + std::to_string(c.model) +
                        R"(, "banks": [{"type": 1},
          {"type": 23, "begin": [1, 2840358912, 0], "key": [1, 2840358912, 0], "firstIndexOffset": 32}]})");
    }
    const auto images = buildWithPython(specs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        auto host = std::make_shared<HostState>();
        host->bytes = images[i];
        auto disk = memoryDisk(host);
        ReelcastStorage storage(banks);
        ASSERT_TRUE(openImage(storage, *disk, kMiB));
        EXPECT_EQ(storage.bank(1)->type, c.expectType);
        EXPECT_EQ(storage.bank(1)->firstIndexOffset, c.expectFirstIndex);
        // Returns the banks, so the next case starts with a full pool.
        storage.detach();
        disk->close();
    }
}

TEST_F(ReelcastStorageTest, DamagedImagesAreRefusedAndGiveEverythingBack) {
    const std::string base = R"("sizes": [1048576, 1048576, 1048576, 16384, 16384, 0, 0, 0, 0, 0],
      "range": [[1, 2840358912, 0], [1, 2840367104, 9]], "copyTime": [1, 2840371200, 0])";
    const std::string banks5 =
        R"("banks": [{"type": 1}, {"type": 0}, {"type": 0}, {"type": 0}, {"type": 0}])";
    // Each case adds or overrides keys of an otherwise sound image, and the first one shows that
    // this image opens. storedSizes changes the sizes written in the image, which may then
    // disagree with how its sections are really laid out.
    struct Case {
        const char* what;
        std::string extra;
        bool opens;
    } cases[] = {
        {"sound image", banks5, true},
        {"bank count 0", R"("bankCount": 0, )" + banks5, false},
        {"bank count past the table", R"("bankCount": 40481, )" + banks5, false},
        {"records past storageInfo.dat", R"("bankCount": 16365, )" + banks5, false},
        {"bank 0 not the info bank", R"("banks": [{"type": 5}, {"type": 0}])", false},
        {"storage magic without NUL",
         R"("storageMagic": "546869732069732051617672632053746f72616765204d61676963ff", )" + banks5, false},
        {"disk state word set", R"("stateWord": 1, )" + banks5, false},
        {"disk magic without NUL", R"("diskMagic": "54686973206973205a6176726f204d6167696321", )" + banks5,
         false},
        // A copy cut short: read as far as it goes.
        {"stored sections past the host",
         R"("storedSizes": [1048576, 1048576, 1048576, 16384, 16384, 1048576, 0, 0, 0, 0], )" + banks5, true},
        {"stored executable size ignored",
         R"("storedSizes": [2097152, 1048576, 1048576, 16384, 16384, 0, 0, 0, 0, 0], )" + banks5, true},
        {"storageInfo.dat declared smaller than its records",
         R"("storedSizes": [1048576, 1048576, 1000, 16384, 16384, 0, 0, 0, 0, 0], )" + banks5, false},
    };
    std::vector<std::string> specs;
    for (const auto& c : cases)
        specs.push_back("{" + c.extra + ", " + base + "}");
    // The largest count whose records fit comes last.
    specs.push_back(R"({"bankCount": 16364, )" + banks5 + ", " + base + "}");
    const auto images = buildWithPython(specs);
    // Stops at the number of cases: images has one more entry, used after the loop.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        auto host = std::make_shared<HostState>();
        host->bytes = images[i];
        auto disk = memoryDisk(host);
        ReelcastStorage storage(banks);
        EXPECT_EQ(openImage(storage, *disk, kMiB), c.opens);
        EXPECT_EQ(storage.isAttached(), c.opens);
        // A refusal must give a reason, and a successful open must leave none.
        EXPECT_EQ(storage.openFailure().empty(), c.opens) << storage.openFailure();
        if (c.opens) {
            // One case stores 2097152 for this section, yet the size given by the caller stays in
            // force.
            EXPECT_EQ(storage.layout().size(StorageLayout::Executable), kMiB);
            storage.detach();
        }
        // No detach is called after a refusal, so the failed open has to undo its own link to the
        // disk.
        EXPECT_EQ(disk->determiner(), nullptr);
        disk->close();
    }

    // The largest count whose records fit: every record reads (zeros are free banks), nothing is lost.
    auto host = std::make_shared<HostState>();
    host->bytes = images.back();
    auto disk = memoryDisk(host);
    ReelcastStorage storage(banks);
    ASSERT_TRUE(openImage(storage, *disk, kMiB));
    // The records end at 104 + 16364 * 64 = 1047400, which leaves 1176 bytes of the 1 MiB section
    // for the password and clip information. One record more would itself still fit, ending at
    // 1047464, but those two would not fit behind it.
    EXPECT_EQ(storage.bankCount(), 16364u);
    // Every bank but bank 0.
    EXPECT_EQ(storage.freeCount(), 16363u);
    storage.detach();
    disk->close();
}

TEST_F(ReelcastStorageTest, FormattedImageRewritesBankRecordsAndReportsFailure) {
    auto host = std::make_shared<HostState>();
    const StorageLayout layout = testLayout();
    host->bytes.assign(layout.totalSize64(), 0);
    auto disk = memoryDisk(host);
    ASSERT_TRUE(disk->open(true));
    ReelcastStorage storage(banks);
    // Set before format, so the new image carries the password from the start.
    storage.passwordRecord().isSet = 1;
    storage.passwordRecord().setDigest("s3cret");
    ASSERT_TRUE(storage.format(*disk, layout, newHeader(5)));

    Bank* b = storage.bank(3);
    b->type = BankType::TEXT_IN;
    b->begin = Spot(4, PackedTime(2022, 2, 2, 2, 2, 2), 1);
    b->lastIndexOffset = 0x1234;
    ASSERT_TRUE(storage.writeBankRecord(*b));
    // Record 3 lies behind the first two sections, the 104 bytes before the table and three
    // records of 64 bytes: 2097152 + 1048576 + 104 + 192 = 3146024.
    const size_t at = kExe + kMiB + 104 + 3 * 64;
    EXPECT_EQ(host->bytes[at], BankType::TEXT_IN);
    // The offset field starts at byte 26, low byte first: 0x34, then 0x12.
    EXPECT_EQ(host->bytes[at + 26] | host->bytes[at + 27] << 8, 0x1234);

    // The host fails from now on: the rewrite reports it.
    host->failFrom = host->transfers;
    b->lastIndexOffset = 0x4321;
    EXPECT_FALSE(storage.writeBankRecord(*b));
    // Transfers work again before the storage is detached and the disk closed.
    host->failFrom = -1;
    storage.detach();
    disk->close();

    // The image is parsed after the failed rewrite, so the password is also shown to have come
    // through it.
    const Fields f = parseWithPython(host->bytes, kExe);
    EXPECT_EQ(f.at("passwordIsSet"), "1");
    EXPECT_EQ(f.at("passwordDigest"), hexText(md5("s3cret", 6)));
}

// A bank made free keeps its times and key in the record written back; only its type, offsets, counts and
// mask are cleared. A new image starts with blank free banks even when the pool's banks served another
// storage before.
TEST_F(ReelcastStorageTest, FreedBankRecordsKeepTheirTimesAndNewImagesStartBlank) {
    const StorageLayout layout = testLayout();
    const Spot begin(4, PackedTime(2022, 2, 2, 2, 2, 2), 1);
    const Spot end(4, PackedTime(2022, 2, 2, 3, 0, 0), 7);
    const Spot key(4, PackedTime(2022, 2, 2, 1, 0, 0), 0);
    // Two separate hosts, so the bank pool is the only thing the two images share and old times
    // could reach the second image only through it.
    auto used = std::make_shared<HostState>();
    used->bytes.assign(layout.totalSize64(), 0);
    auto fresh = std::make_shared<HostState>();
    fresh->bytes.assign(layout.totalSize64(), 0);
    {
        auto disk = memoryDisk(used);
        ASSERT_TRUE(disk->open(true));
        ReelcastStorage storage(banks);
        ASSERT_TRUE(storage.format(*disk, layout, newHeader(5)));
        // Fills every bank except bank 0, so that whichever of them the pool hands out again would
        // carry old values.
        for (uint16_t n = 1; n < 5; ++n) {
            Bank* b = storage.bank(n);
            b->type = BankType::TIME_LAPSE;
            b->begin = begin;
            b->end = end;
            b->partitionKey = key;
            b->lastIndexOffset = 0x40;
            b->dataOffset = 0x800;
            b->firstIndexOffset = 0x20;
            b->channelMask = 3;
            b->segmentCount = 2;
            b->byte54 = 9;
        }
        // Only this bank is written back; the changes to banks 1, 3 and 4 stay in memory. It must
        // be made free before the write, as the record stores its state at that moment.
        Bank* freed = storage.bank(2);
        freed->makeFree();
        ASSERT_TRUE(storage.writeBankRecord(*freed));
        storage.detach();
        disk->close();
    }
    const Fields f = parseWithPython(used->bytes, kExe);
    EXPECT_EQ(f.at("bank.2.type"), "0");
    // The packed values follow from the key's 01:00:00 at 3498315776. An hour adds 4096, a minute
    // 64 and a second 1, so 02:02:02 is 3498315776 + 4096 + 128 + 2 = 3498320002, and 03:00:00 is
    // 8192 more than the key.
    EXPECT_EQ(f.at("bank.2.begin"), "4,3498320002,1");
    EXPECT_EQ(f.at("bank.2.end"), "4,3498323968,7");
    EXPECT_EQ(f.at("bank.2.key"), "4,3498315776,0");
    for (const char* cleared :
         {"lastIndexOffset", "dataOffset", "firstIndexOffset", "channelMask", "byte54", "segmentCount"})
        EXPECT_EQ(f.at(std::string("bank.2.") + cleared), "0") << cleared;
    EXPECT_EQ(f.at("bank.2.tailZero"), "1");

    // The pool's banks went back with those times; a second image formatted from them has none.
    {
        auto disk = memoryDisk(fresh);
        ASSERT_TRUE(disk->open(true));
        // Draws on the same pool as the first storage, which has been detached by now.
        ReelcastStorage storage(banks);
        ASSERT_TRUE(storage.format(*disk, layout, newHeader(5)));
        storage.detach();
        disk->close();
    }
    const Fields g = parseWithPython(fresh->bytes, kExe);
    for (int i = 1; i < 5; ++i) {
        const std::string b = "bank." + std::to_string(i) + ".";
        EXPECT_EQ(g.at(b + "begin"), "4294967295,54632317,0") << i;
        EXPECT_EQ(g.at(b + "end"), "4294967295,54632317,0") << i;
        EXPECT_EQ(g.at(b + "key"), "4294967295,54632317,0") << i;
    }
}

TEST_F(ReelcastStorageTest, FormatFailuresDetach) {
    const StorageLayout layout = testLayout();
    // A host too small for the layout, a read-only disk, and a host failing its k-th transfer.
    {
        auto host = std::make_shared<HostState>();
        // One byte less than the layout needs.
        host->bytes.assign(layout.totalSize64() - 1, 0);
        auto disk = memoryDisk(host);
        ASSERT_TRUE(disk->open(true));
        ReelcastStorage storage(banks);
        EXPECT_FALSE(storage.format(*disk, layout, newHeader(0)));
        // A failed format leaves nothing attached, so no detach follows; the fixture still checks
        // that all banks came back.
        EXPECT_FALSE(storage.isAttached());
        disk->close();
    }
    {
        auto host = std::make_shared<HostState>();
        host->bytes.assign(layout.totalSize64(), 0);
        auto disk = memoryDisk(host);
        // Opened for reading only, so the format has to be refused even though the host is large
        // enough.
        ASSERT_TRUE(disk->open(false));
        ReelcastStorage storage(banks);
        EXPECT_FALSE(storage.format(*disk, layout, newHeader(0)));
        disk->close();
    }
    // Moves the fault one transfer further on each round until a round ends without meeting it. If
    // a full round made 10 transfers, k would run from 0 to 9 with a fault and stop after 10, so
    // the number need not be known here.
    for (long k = 0, more = 1; more; ++k) {
        SCOPED_TRACE(k);
        auto host = std::make_shared<HostState>();
        host->bytes.assign(layout.totalSize64(), 0);
        host->failAt = k;
        auto disk = memoryDisk(host);
        ASSERT_TRUE(disk->open(true));
        ReelcastStorage storage(banks);
        const bool ok = storage.format(*disk, layout, newHeader(0));
        // Every transfer of formatting matters: a failed one fails the format.
        if (k < host->transfers) {
            // The count is compared before detach and close, so a fault that falls into those
            // later steps is not expected to fail the format.
            EXPECT_FALSE(ok);
        }
        EXPECT_EQ(storage.isAttached(), ok);
        if (ok)
            storage.detach();
        disk->close();
        // Read after the close, so faults met while detaching or closing keep the loop going too.
        more = host->faultMet();
    }
}
