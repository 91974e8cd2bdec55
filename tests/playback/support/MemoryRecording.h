/*
 * MemoryLayout puts the info windows first, then the index, then the data; MemoryDisk sizes the
 * byte vector from it and answers name lookups with the matching base and size. Cursors opened
 * through MemoryStorage go by name to that disk, whose manager makes MemoryHost handlers over the
 * one shared MemoryBytes. Constructing a MemoryDisk zeroes those bytes, so contents must be put in
 * afterwards. Bytes and disk are held by reference and must outlive their users.
 */
#pragma once
// A frame recording in memory with no test framework behind it, for the fuzz target and the benchmark:
// one info window per bank, a frame index and a frame data window over one byte vector whose reads can be
// made to fail, and a storage that hands out its banks and partitions to our writers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/host/CoreFileHandler.h"
#include "storage/host/IDisk.h"
#include "storage/host/PFileCursor.h"
#include "storage/host/PFileManager.h"
#include "storage/model/Bank.h"
#include "storage/model/BankPool.h"
#include "storage/model/Partition.h"
#include "storage/model/Storage.h"
#include "storage/records/BankType.h"

namespace Vorel::playtest {

// With the defaults the info windows take 8 * 1024 = 8192 bytes, so the index starts at 8192, the
// data at 12288, and the whole is 77824 bytes long.
struct MemoryLayout {
    uint32_t bankCount = 8;
    uint32_t infoSize = 1024;
    uint32_t indexSize = 4096;
    uint32_t dataSize = 64 * 1024;

    // Widened before multiplying, so that a large layout does not wrap at 32 bits.
    uint64_t indexBase() const { return uint64_t(bankCount) * infoSize; }
    uint64_t dataBase() const { return indexBase() + indexSize; }
    size_t totalSize() const { return size_t(dataBase() + dataSize); }
};

// The bytes, a read that fails (failAt counts reads down to the failing one; -1 none), and read counts.
struct MemoryBytes {
    std::vector<uint8_t> bytes;
    long failAt = -1;
    uint64_t bytesRead = 0;
};

class MemoryHost : public CoreFileHandler {
public:
    explicit MemoryHost(MemoryBytes& m) : m_(m) {}
    bool open(IDisk&, std::string_view, uint64_t) override { return true; }
    void close() override {}
    uint32_t readAt(void* b, uint64_t off, uint32_t n) override {
        // With failAt 2 two reads pass this test and the third fails; that one leaves failAt at
        // -1, so later reads work again.
        if (m_.failAt >= 0 && m_.failAt-- == 0)
            return 0;
        // Compares by subtraction because off + n could overflow; the first test keeps the
        // subtraction from wrapping. A range that runs past the end is refused whole, not
        // shortened.
        if (off > m_.bytes.size() || n > m_.bytes.size() - off)
            return 0;
        std::memcpy(b, m_.bytes.data() + off, n);
        m_.bytesRead += n;
        return n;
    }
    // Bounded like readAt, so a write never grows the vector; failAt and bytesRead concern reads
    // only.
    uint32_t writeAt(const void* b, uint64_t off, uint32_t n) override {
        if (off > m_.bytes.size() || n > m_.bytes.size() - off)
            return 0;
        std::memcpy(m_.bytes.data() + off, b, n);
        return n;
    }
    uint64_t size() const override { return m_.bytes.size(); }

private:
    MemoryBytes& m_;
};

class MemoryDisk : public IDisk {
public:
    MemoryDisk(MemoryBytes& m, const MemoryLayout& layout)
        : layout_(layout),
          manager_([&m] { return std::unique_ptr<CoreFileHandler>(std::make_unique<MemoryHost>(m)); }) {
        // Drops whatever the vector held and fixes its size, on which the bounds checks of
        // MemoryHost rest.
        m.bytes.assign(layout.totalSize(), 0);
        path_ = "memory-recording";
        setManager(&manager_);
    }
    // manager_ is destroyed after this body but before the base class, so closing is done here,
    // while the pointer given to setManager is still good.
    ~MemoryDisk() override { close(); }
    bool locate(std::string_view name, uint32_t& size, uint64_t& base) override {
        if (name == "frame.idx") {
            size = layout_.indexSize;
            base = layout_.indexBase();
            return true;
        }
        if (name == "frame.dat") {
            size = layout_.dataSize;
            base = layout_.dataBase();
            return true;
        }
        if (name.substr(0, 4) == "info") {
            const std::string n(name.substr(4));
            // Numbers are compared as text: "info3" gives base 3072 by default, while "info03"
            // and, with 8 banks, "info8" are not found.
            for (uint32_t i = 0; i < layout_.bankCount; ++i)
                if (n == std::to_string(i)) {
                    size = layout_.infoSize;
                    base = uint64_t(i) * layout_.infoSize;
                    return true;
                }
        }
        return false;
    }

private:
    MemoryLayout layout_;
    PFileManagerShareOneFile manager_;
};

class MemoryStorage : public Storage {
public:
    MemoryStorage(BankPool& pool, MemoryDisk& disk, const MemoryLayout& layout)
        : Storage(pool), disk_(disk), layout_(layout) {
        for (uint32_t n = 0; n < layout.bankCount; ++n) {
            Bank* bank = adoptBank(n);
            if (bank == nullptr)
                break;
            if (n == 0) {
                bank->type = BankType::INFO;
                infoBank_ = bank;
            } else {
                putBank(*bank);
            }
        }
        storageHeader_.bankCount = uint16_t(layout.bankCount);
    }
    // Done here rather than left to the base destructor, where virtual calls would no longer reach
    // this class's overrides.
    ~MemoryStorage() override {
        releasePartitions();
        returnBanks();
    }
    Bank* takeBank() { return freeList_.count() > 0 ? freeList_.popFront() : nullptr; }
    Partition* newPartition() {
        Partition* p = pool_.takePartition();
        if (p != nullptr)
            p->setStorage(this);
        return p;
    }
    bool determine(uint32_t&, uint64_t&, std::string_view) override { return false; }
    bool writeBankRecord(Bank&) override { return true; }
    // All or nothing: the count is tested first, so on failure no bank leaves the list and out is
    // untouched.
    bool takeFreeBanks(Bank** out, uint32_t count) override {
        if (freeList_.count() < count)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            out[i] = freeList_.popFront();
        return true;
    }
    bool openInfoFile(uint8_t, PFileCursor& c, uint16_t bank, uint32_t mode) override {
        return c.open(disk_, "info" + std::to_string(bank), mode);
    }
    // The bank number is ignored here and in openDataFile: there is one index and one data window,
    // so two frame banks would use the same bytes.
    bool openIndexFile(uint8_t type, PFileCursor& c, uint16_t, uint32_t mode) override {
        return isFrameBankType(type) && c.open(disk_, "frame.idx", mode);
    }
    bool openDataFile(uint8_t type, PFileCursor& c, uint16_t, uint32_t mode) override {
        return isFrameBankType(type) && c.open(disk_, "frame.dat", mode);
    }
    uint32_t bankHeaderFileSize() const override { return 0; }
    uint32_t bankIndexFileSize() const override { return layout_.indexSize; }
    uint32_t bankDataFileSize() const override { return layout_.dataSize; }
    uint32_t bankDataSegmentSize() const override { return 1024; }

private:
    MemoryDisk& disk_;
    MemoryLayout layout_;
};

} // namespace Vorel::playtest
