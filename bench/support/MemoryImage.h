#pragma once
// An image in memory for benchmarks and fuzz targets: named sections laid out one after another in a byte
// vector, a host over the bytes that counts its reads and can fail chosen ones, a disk that finds the
// sections, and a storage that serves every bank kind from them. Header-only so that programs linked
// against the libraries alone can use it.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/host/CoreFileHandler.h"
#include "storage/host/FileHandler.h"
#include "storage/host/IDisk.h"
#include "storage/host/PFileCursor.h"
#include "storage/host/PFileManager.h"
#include "storage/host/PFilePool.h"
#include "storage/model/BankPool.h"
#include "storage/model/Partition.h"
#include "storage/model/Storage.h"
#include "storage/records/BankType.h"

namespace Vorel::memimage {

// What the host saw, and which reads it fails (by number, counted from 0).
struct HostLog {
    uint64_t reads = 0;
    uint64_t bytesRead = 0;
    std::function<bool(uint64_t read)> failRead;
};

class MemoryHost : public CoreFileHandler {
public:
    MemoryHost(std::vector<uint8_t>& bytes, HostLog& log) : bytes_(bytes), log_(log) {}
    bool open(IDisk&, std::string_view, uint64_t) override { return true; }
    void close() override {}
    uint32_t readAt(void* b, uint64_t off, uint32_t n) override {
        const uint64_t number = log_.reads++;
        if (off > bytes_.size() || n > bytes_.size() - off || (log_.failRead && log_.failRead(number)))
            return 0;
        std::memcpy(b, bytes_.data() + off, n);
        log_.bytesRead += n;
        return n;
    }
    uint32_t writeAt(const void* b, uint64_t off, uint32_t n) override {
        if (off > bytes_.size() || n > bytes_.size() - off)
            return 0;
        std::memcpy(bytes_.data() + off, b, n);
        return n;
    }
    uint64_t size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t>& bytes_;
    HostLog& log_;
};

// The real host file (pread from the page cache once it was read), with the same counts.
class CountingFileHost : public CoreFileHandler {
public:
    explicit CountingFileHost(HostLog& log) : log_(log) {}
    bool open(IDisk& owner, std::string_view name, uint64_t size) override {
        return file_.open(owner, name, size);
    }
    void close() override { file_.close(); }
    uint32_t readAt(void* b, uint64_t off, uint32_t n) override {
        const uint64_t number = log_.reads++;
        if (log_.failRead && log_.failRead(number))
            return 0;
        const uint32_t got = file_.readAt(b, off, n);
        log_.bytesRead += got;
        return got;
    }
    uint32_t writeAt(const void* b, uint64_t off, uint32_t n) override { return file_.writeAt(b, off, n); }
    uint64_t size() const override { return file_.size(); }

private:
    FileHandler file_;
    HostLog& log_;
};

struct Section {
    std::string name;
    uint32_t size;
};

// The sections one after another from offset 0, in the order given.
class MemoryDisk : public IDisk {
public:
    MemoryDisk(std::vector<Section> sections, PFileManagerShareOneFile::HandlerFactory host, std::string path)
        : sections_(std::move(sections)), manager_(std::move(host)) {
        path_ = std::move(path);
        setManager(&manager_);
    }
    ~MemoryDisk() override { close(); }

    bool locate(std::string_view name, uint32_t& size, uint64_t& base) override {
        uint64_t at = 0;
        for (const Section& s : sections_) {
            if (name == s.name) {
                size = s.size;
                base = at;
                return true;
            }
            at += s.size;
        }
        return false;
    }
    bool has(std::string_view name) {
        uint32_t size;
        uint64_t base;
        return locate(name, size, base);
    }
    const std::vector<Section>& sections() const { return sections_; }
    uint64_t totalSize() const {
        uint64_t n = 0;
        for (const Section& s : sections_)
            n += s.size;
        return n;
    }

private:
    std::vector<Section> sections_;
    PFileManagerShareOneFile manager_;
};

// The ten sections every bank kind needs, named as the storage opens them, each of the given size.
inline std::vector<Section> bankSections(uint32_t info, uint32_t frameIndex, uint32_t frameData,
                                         uint32_t others) {
    return {{"info", info},         {"frame.idx", frameIndex}, {"frame.dat", frameData},
            {"clip.idx", others},   {"clip.dat", others},      {"textIn.idx", others},
            {"textIn.dat", others}, {"eventLog.dat", others},  {"recTime.idx", others},
            {"recTime.dat", others}};
}

// Banks are made by number; a bank's info file is section "info<number>" when the disk has one (each
// pre-event bank keeps its segment table there), "info" otherwise.
class MemoryStorage : public Storage {
public:
    MemoryStorage(BankPool& pool, MemoryDisk& disk, uint32_t segment, uint32_t bankFileSize = 4096)
        : Storage(pool), disk_(&disk), segment_(segment), bankFileSize_(bankFileSize) {
        storageHeader_.bankCount = 1; // the info bank: the storage counts as empty until banks are made
    }
    // Serves the banks from another disk with the same sections; no file may be open.
    void rebind(MemoryDisk& disk) { disk_ = &disk; }
    ~MemoryStorage() override {
        releasePartitions();
        returnBanks();
    }
    // Bank number n, in use (neither free nor damaged) until given back with putBank.
    Bank* make(uint32_t n) {
        Bank* bank = adoptBank(n);
        if (bank != nullptr)
            ++storageHeader_.bankCount;
        return bank;
    }
    // An empty partition of this storage; it joins the storage's list when a writer puts a bank in it.
    Partition* newPartition() {
        Partition* p = pool_.takePartition();
        if (p != nullptr)
            p->setStorage(this);
        return p;
    }

    bool determine(uint32_t&, uint64_t&, std::string_view) override { return false; }
    bool writeBankRecord(Bank&) override { return true; }
    bool takeFreeBanks(Bank**, uint32_t) override { return false; }
    bool openInfoFile(uint8_t, PFileCursor& c, uint16_t number, uint32_t mode) override {
        const std::string own = "info" + std::to_string(number);
        return c.open(*disk_, disk_->has(own) ? own : std::string("info"), mode);
    }
    bool openIndexFile(uint8_t type, PFileCursor& c, uint16_t, uint32_t mode) override {
        const char* name = type == BankType::CLIP       ? "clip.idx"
                           : type == BankType::TEXT_IN  ? "textIn.idx"
                           : type == BankType::REC_TIME ? "recTime.idx"
                                                        : "frame.idx";
        return c.open(*disk_, name, mode);
    }
    bool openDataFile(uint8_t type, PFileCursor& c, uint16_t, uint32_t mode) override {
        const char* name = type == BankType::EVENT_LOG  ? "eventLog.dat"
                           : type == BankType::CLIP     ? "clip.dat"
                           : type == BankType::TEXT_IN  ? "textIn.dat"
                           : type == BankType::REC_TIME ? "recTime.dat"
                                                        : "frame.dat";
        return c.open(*disk_, name, mode);
    }
    uint32_t bankHeaderFileSize() const override { return 0; }
    uint32_t bankIndexFileSize() const override { return bankFileSize_; }
    uint32_t bankDataFileSize() const override { return bankFileSize_; }
    uint32_t bankDataSegmentSize() const override { return segment_; }

private:
    MemoryDisk* disk_;
    uint32_t segment_;
    uint32_t bankFileSize_;
};

// The bytes, file and bank pools, disk and storage of one image, torn down in the right order.
struct MemoryImage {
    std::vector<uint8_t> bytes;
    HostLog log;
    std::unique_ptr<PFilePool> files;
    std::unique_ptr<BankPool> pool;
    std::unique_ptr<MemoryDisk> disk;
    std::unique_ptr<MemoryStorage> storage;

    struct Pools {
        uint32_t files = 40;
        uint32_t sectorSize = 0x4000;
        uint32_t banks = 8;
        uint32_t partitions = 2;
    };

    MemoryImage(std::vector<Section> sections, uint32_t segment, const Pools& pools,
                uint32_t bankFileSize = 4096) {
        files = std::make_unique<PFilePool>(pools.files, pools.files, pools.files, pools.sectorSize);
        pool = std::make_unique<BankPool>(pools.banks, pools.partitions);
        disk = std::make_unique<MemoryDisk>(
            std::move(sections),
            [this] { return std::unique_ptr<CoreFileHandler>(std::make_unique<MemoryHost>(bytes, log)); },
            "memory-host");
        bytes.assign(disk->totalSize(), 0);
        storage = std::make_unique<MemoryStorage>(*pool, *disk, segment, bankFileSize);
    }
    ~MemoryImage() {
        storage.reset();
        disk.reset();
    }

    // Writes the bytes to path and serves the image from that file from now on, read-only, through the
    // real host file; the bytes in memory are released. No file of the image may be open. False when the
    // file cannot be written or opened.
    bool moveToFile(const std::string& path) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out)
                return false;
        }
        auto fileDisk = std::make_unique<MemoryDisk>(
            disk->sections(),
            [this] { return std::unique_ptr<CoreFileHandler>(std::make_unique<CountingFileHost>(log)); },
            path);
        if (!fileDisk->open(false))
            return false;
        storage->rebind(*fileDisk);
        disk = std::move(fileDisk);
        std::vector<uint8_t>().swap(bytes);
        return true;
    }
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;
};

} // namespace Vorel::memimage
