#pragma once
// One recording image in memory: named sections laid out one after another on a VectorHost, a file pool,
// a bank pool, the disk and a MemoryStorage, torn down in the right order. The host's state outlives
// reopening, so an image written once can be read again through a fresh disk (for instance one that
// fails a chosen transfer). Used alike by tests, benchmarks and fuzz targets.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/host/PFilePool.h"
#include "storage/model/BankPool.h"
#include "testkit/MemoryStorage.h"
#include "testkit/TableDisk.h"
#include "testkit/VectorHost.h"

namespace Vorel::testkit {

// Ten sections every bank kind needs, with one "info" section that every bank shares.
std::vector<Section> bankSections(uint32_t info, uint32_t frameIndex, uint32_t frameData, uint32_t others);

// A frame recording's sections: info0 .. info<banks - 1> of `info` bytes each, then "frame.idx" and
// "frame.dat".
std::vector<Section> frameSections(uint32_t banks, uint32_t info, uint32_t frameIndex, uint32_t frameData);

class MemoryImage {
public:
    struct Pools {
        uint32_t files = 40; // file windows, cache sectors and host handlers each
        uint32_t sectorSize = 4096;
        uint32_t banks = 64;
        uint32_t partitions = 8;
    };

    // The sections that the sizes name: info0 .. info<bankCount - 1>, "frame.idx", "frame.dat", then the
    // record sections (once, or per bank number).
    explicit MemoryImage(const SectionSizes& sizes = {}, uint32_t sectorSize = 4096);
    // The sections given; the storage's banks and clip bank files as `banks` says (its section sizes are
    // not used).
    MemoryImage(std::vector<Section> sections, const SectionSizes& banks, const Pools& pools);
    ~MemoryImage();
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;

    MemoryStorage& storage() { return *storage_; }
    TableDisk& disk() { return *disk_; }
    BankPool& pool() { return *banks_; }
    HostState& host() { return *host_; }
    std::vector<uint8_t>& bytes() { return host_->bytes; }
    // Closes and reopens the disk and the storage over the same bytes; the bank records are kept in memory
    // (as a reader sees them), the cursors and caches start afresh.
    void reopen();
    // Writes the bytes to path and serves the image from that file from now on, read-only, through the
    // real host file (counting into host()); the bytes in memory are released. No file of the image may be
    // open. False when the file cannot be written or opened.
    bool moveToFile(const std::string& path);
    // Where a section lies in the host bytes.
    uint64_t sectionBase(const std::string& name) const { return bases_.at(name); }
    uint8_t* sectionBytes(const std::string& name) { return host_->bytes.data() + sectionBase(name); }

private:
    void openDisk();

    std::shared_ptr<HostState> host_;
    std::vector<Section> sections_;
    std::map<std::string, uint64_t> bases_;
    std::unique_ptr<PFilePool> files_;
    std::unique_ptr<BankPool> banks_;
    std::unique_ptr<TableDisk> disk_;
    std::unique_ptr<MemoryStorage> storage_;
};

} // namespace Vorel::testkit
