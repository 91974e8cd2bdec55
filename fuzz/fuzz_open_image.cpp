// Opening Reelcast images from arbitrary bytes: scan, open, build partitions, join a group, range queries,
// walk the banks and detach, over an in-memory host. Afterwards every bank, partition and file window is back
// in its pool. Inputs either patch a small valid image (to reach past the headers) or are the host
// themselves.
#include "storage/host/CoreFileHandler.h"
#include "storage/host/PFileCursor.h"
#include "storage/host/PFilePool.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/BankPool.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/BankInfoScanner.h"
#include "storage/reelcast/ReelcastStorage.h"
#include "testkit/VectorHost.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Vorel;

// A disk over the bytes, which the host never grows.
std::unique_ptr<ZavroDisk> diskOver(const std::shared_ptr<testkit::HostState>& host) {
    host->logCalls = false;
    auto disk = std::make_unique<ZavroDisk>(std::make_unique<PFileManagerShareOneFile>(
        [host] { return std::unique_ptr<CoreFileHandler>(std::make_unique<testkit::VectorHost>(host)); }));
    disk->setPath("fuzz-image");
    return disk;
}

// A compact image without a player part: small sections so that every byte of it is in reach.
constexpr uint32_t kBankInfo = 1024;
constexpr uint32_t kStorageInfo = 4096;

StorageLayout compactLayout() {
    StorageLayout l(0, kBankInfo, kStorageInfo);
    l.setSize(StorageLayout::ClipIndex, 512);
    l.setSize(StorageLayout::ClipData, 1024);
    l.setSize(StorageLayout::FrameIndex, 1024);
    l.setSize(StorageLayout::FrameData, 2048);
    l.setSize(StorageLayout::EventLog, 512);
    l.setSize(StorageLayout::TextInIndex, 512);
    l.setSize(StorageLayout::TextInData, 512);
    return l;
}

const std::vector<uint8_t>& baseImage() {
    static const std::vector<uint8_t> image = [] {
        PFilePool files(4, 4, 4, 512);
        BankPool banks(8, 2);
        const StorageLayout layout = compactLayout();
        auto host = std::make_shared<testkit::HostState>();
        host->bytes.assign(layout.totalSize64(), 0);
        auto disk = diskOver(host);
        disk->open(true);
        ZavroDiskHeader header;
        header.clear();
        header.setMagic();
        header.version = ZavroDiskHeader::kCurrentVersion;
        header.modelCode = 211;
        header.formatKind = 3;
        header.prepare(0);
        {
            ReelcastStorage storage(banks);
            storage.format(*disk, layout, header);
            // Give the free banks records a partition can hold, so patches start from real partitions.
            const Spot key(1, PackedTime(2012, 5, 6, 7, 0, 0), 0);
            const uint8_t types[] = {BankType::TIME_LAPSE, BankType::CLIP, BankType::TEXT_IN, 23};
            for (uint16_t i = 1; i <= 4; ++i) {
                Bank* b = storage.bank(i);
                b->type = types[i - 1];
                b->begin = Spot(1, PackedTime(2012, 5, 6, 7, i, 0), 0);
                b->end = Spot(1, PackedTime(2012, 5, 6, 8, i, 0), 0);
                b->partitionKey = key;
                storage.writeBankRecord(*b);
            }
            storage.detach();
        }
        disk->close();
        return host->bytes;
    }();
    return image;
}

void exercise(std::vector<uint8_t> bytes, uint32_t exe, uint32_t bankInfo, uint32_t storageInfo, bool scan) {
    PFilePool files(4, 4, 4, 512);
    BankPool banks(BankPool::defaultBankCount, BankPool::defaultPartitionCount);
    {
        auto host = std::make_shared<testkit::HostState>();
        host->bytes = std::move(bytes);
        auto disk = diskOver(host);
        if (!disk->open(false))
            return;
        if (scan) {
            // As the player looks for an image: small probes first; a found image sets the executable part.
            DeterminerForScan probes(16384);
            uint64_t found = 0;
            if (findBankInfoOffset(*disk, found, &probes) && found <= host->bytes.size())
                exe = uint32_t(found);
            if (disk->determiner() != nullptr)
                __builtin_trap();
        }
        ReelcastStorage storage(banks);
        if (storage.open(*disk, StorageLayout(exe, bankInfo, storageInfo))) {
            StorageGroup group(banks);
            group.open(StorageGroup::MODE_PLAY);
            group.addStorage(storage);
            volatile bool sink = false;
            sink = sink ^ group.frameRange().begin.isValid() ^ group.recTimeRange().end.isValid();
            for (unsigned t = 0; t <= 255; ++t)
                sink = sink ^ group.rangeOfType(t).begin.isValid();
            for (Partition* p = group.firstPartition(); p; p = StorageGroup::nextPartition(p)) {
                sink = sink ^ p->range().end.isValid() ^ p->clipRange().begin.isValid() ^ p->hasFrames();
                for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED; ++t)
                    for (Bank* b = p->banksOfType(t)->head(); b; b = Partition::BankList::next(b))
                        if (b->type != t || b->owner() != &storage)
                            __builtin_trap();
            }
            // Every bank opens its sections the way its type allows, and no further.
            for (uint32_t n = 0; n < storage.bankCount(); ++n) {
                Bank* b = storage.bank(n);
                PFileCursor c;
                if (b && b->openIndexFile(b->type, c, PFileCursor::ModeRead))
                    c.close();
            }
            Storage* writer = group.acquireWriter();
            if (writer != &storage)
                __builtin_trap();
            group.releaseWriter();
            group.removeStorage(storage);
            group.close();
            storage.detach();
        }
        if (storage.isAttached() || disk->determiner() != nullptr)
            __builtin_trap();
        disk->close();
    }
    if (banks.freeBankCount() != banks.bankTotal() || banks.freePartitionCount() != banks.partitionTotal() ||
        !files.allReturned())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    if (data[0] & 1) {
        // The input is the whole host: a data file with the image at 0.
        std::vector<uint8_t> bytes(data + 1, data + size);
        const uint32_t n = uint32_t(bytes.size());
        exercise(std::move(bytes), 0, std::min(n, kBankInfo), n > kBankInfo ? n - kBankInfo : 0, true);
        return 0;
    }
    // Patches of the compact image: 3 bytes each, a 16-bit offset into the first 64 KiB and the byte.
    std::vector<uint8_t> bytes = baseImage();
    for (size_t i = 1; i + 3 <= size; i += 3) {
        const size_t at = size_t(data[i] | data[i + 1] << 8) % bytes.size();
        bytes[at] = data[i + 2];
    }
    exercise(std::move(bytes), 0, kBankInfo, kStorageInfo, false);
    return 0;
}
