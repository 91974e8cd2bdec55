// Image scan and header reads over an in-memory host built from the input. The scan probes every 4 KiB
// with 1 KiB windows (the real determiners probe each MiB; a small step keeps inputs fast): the input's
// first 576 bytes (disk header and signature block) lie at 4 KiB, the rest at 8 KiB, where the found
// image's "storageInfo.dat" begins; the last two bytes choose the length of the tail after it, so the
// final partial step is probed or not. After each input every pooled object must be back in the pool.

#include "storage/host/MemFileHandler.h"
#include "storage/host/PFileCursor.h"
#include "storage/host/PFilePool.h"
#include "storage/image/StorageHeader.h"
#include "storage/image/StorageLayout.h"
#include "storage/image/ZavroDisk.h"
#include "storage/image/ZavroDiskHeader.h"
#include "storage/reelcast/BankInfoScanner.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Vorel;

namespace {

constexpr uint32_t kStep = 4096;
constexpr uint32_t kId = 4242;

class SmallProbes : public ZavroDiskFileSizeDeterminer {
public:
    bool determine(uint32_t& size, uint64_t& offset, std::string_view name) override {
        uint32_t unused = 0;
        if (!inner_.determine(unused, offset, name))
            return false;
        size = 1024;
        offset = offset / DeterminerForScan::kStep * kStep;
        return true;
    }

private:
    DeterminerForScan inner_;
};

// Places the sections found after a header at the found offset, as an opened image would.
class FoundLayout : public ZavroDiskFileSizeDeterminer {
public:
    explicit FoundLayout(const StorageLayout& l) : layout_(l) {}
    bool determine(uint32_t& size, uint64_t& offset, std::string_view name) override {
        return layout_.locate(name, size, offset);
    }

private:
    StorageLayout layout_;
};

void exerciseImage(ZavroDisk& disk, uint64_t at, const uint8_t* data, size_t size) {
    StorageLayout layout(static_cast<uint32_t>(at), kStep, kStep);
    FoundLayout found(layout);
    disk.setDeterminer(&found);
    PFileCursor info;
    if (info.open(disk, "storageInfo.dat", PFileCursor::ModeRead)) {
        StorageHeader header;
        StorageLayout stored;
        if (header.read(info) && info.seek(64) && stored.read(info)) {
            layout.adoptStoredSizes(stored);
            if (layout.fitsHost(disk.hostSize())) {
                FoundLayout placed(layout);
                disk.setDeterminer(&placed);
                // Input bytes drive reads at chosen places in each section.
                for (size_t i = 0; i + 5 <= size && i < 64; i += 5) {
                    PFileCursor c;
                    const auto& name = StorageLayout::kSectionNames[data[i] % StorageLayout::SectionCount];
                    if (!c.open(disk, name, PFileCursor::ModeRead))
                        continue;
                    uint32_t pos = 0;
                    std::memcpy(&pos, data + i + 1, 4);
                    uint8_t buf[600];
                    if (c.size() > 0 && c.seek(pos % c.size()))
                        c.read(buf, static_cast<uint32_t>(pos % sizeof buf));
                    c.close();
                }
                disk.setDeterminer(&found);
            }
        }
        info.close();
    }
    disk.setDeterminer(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PFilePool pool(4, 4, 4, 512);
    constexpr size_t kHead = 576;
    const size_t tail = size >= 2 ? (data[size - 2] | (data[size - 1] << 8)) % 2048 : 0;
    std::vector<uint8_t> host(2 * kStep + std::max(tail, size));
    std::memcpy(host.data() + kStep, data, std::min(size, kHead));
    if (size > kHead)
        std::memcpy(host.data() + 2 * kStep, data + kHead, size - kHead);
    MemFileHandler::registerData(kId, std::move(host));
    {
        ZavroDisk disk(std::make_unique<PFileManagerShareOneFile>(
            [] { return std::unique_ptr<CoreFileHandler>(std::make_unique<MemFileHandler>()); }));
        disk.setPath("memfile_" + std::to_string(kId));
        if (disk.open(false)) {
            SmallProbes probes;
            uint64_t at = 0;
            if (findBankInfoOffset(disk, at, &probes))
                exerciseImage(disk, at, data, size);
            disk.close();
        }
    }
    MemFileHandler::unregisterData(kId);
    if (!pool.allReturned())
        std::abort();
    return 0;
}
