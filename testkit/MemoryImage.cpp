/*
 * Builds a byte vector, a table disk and a storage that agree on one list of named sections. The
 * constructor sums the section sizes, zeroes the bytes, opens the disk over them and then creates
 * the storage on that disk. The storage holds a plain pointer to the disk, so each change of disk
 * points the storage at the new one before the old one goes. The host state is shared with the
 * disk's handlers and outlives each disk.
 */
#include "testkit/MemoryImage.h"

#include <fstream>

namespace Vorel::testkit {

namespace {

std::vector<Section> sectionsOf(const SectionSizes& sizes) {
    std::vector<Section> s;
    for (uint32_t n = 0; n < sizes.bankCount; ++n)
        s.push_back({"info" + std::to_string(n), sizes.info});
    s.push_back({"frame.idx", sizes.frameIndex});
    s.push_back({"frame.dat", sizes.frameData});
    // Two banks with records per bank give "clip.idx#0" to "recTime.dat#0" and then the same seven
    // with "#1"; otherwise the seven appear once, untagged. MemoryStorage::recordSection builds
    // the same names, so the two must change together.
    const uint32_t copies = sizes.perBankRecords ? sizes.bankCount : 1;
    for (uint32_t n = 0; n < copies; ++n) {
        const std::string tag = sizes.perBankRecords ? "#" + std::to_string(n) : "";
        s.push_back({"clip.idx" + tag, sizes.clipIndex});
        s.push_back({"clip.dat" + tag, sizes.clipData});
        s.push_back({"textIn.idx" + tag, sizes.textIndex});
        s.push_back({"textIn.dat" + tag, sizes.textData});
        s.push_back({"eventLog.dat" + tag, sizes.eventLog});
        s.push_back({"recTime.idx" + tag, sizes.recIndex});
        s.push_back({"recTime.dat" + tag, sizes.recData});
    }
    return s;
}

} // namespace

std::vector<Section> bankSections(uint32_t info, uint32_t frameIndex, uint32_t frameData, uint32_t others) {
    return {{"info", info},         {"frame.idx", frameIndex}, {"frame.dat", frameData},
            {"clip.idx", others},   {"clip.dat", others},      {"textIn.idx", others},
            {"textIn.dat", others}, {"eventLog.dat", others},  {"recTime.idx", others},
            {"recTime.dat", others}};
}

std::vector<Section> frameSections(uint32_t banks, uint32_t info, uint32_t frameIndex, uint32_t frameData) {
    std::vector<Section> s;
    for (uint32_t n = 0; n < banks; ++n)
        s.push_back({"info" + std::to_string(n), info});
    s.push_back({"frame.idx", frameIndex});
    s.push_back({"frame.dat", frameData});
    return s;
}

MemoryImage::MemoryImage(const SectionSizes& sizes, uint32_t sectorSize)
    : MemoryImage(sectionsOf(sizes), sizes, Pools{40, sectorSize, 64, 8}) {}

MemoryImage::MemoryImage(std::vector<Section> sections, const SectionSizes& banks, const Pools& pools)
    : host_(std::make_shared<HostState>()), sections_(std::move(sections)),
      files_(std::make_unique<PFilePool>(pools.files, pools.files, pools.files, pools.sectorSize)),
      banks_(std::make_unique<BankPool>(pools.banks, pools.partitions)) {
    uint64_t total = 0;
    for (const Section& s : sections_) {
        // A section starts where the previous ones end: sizes 4096, 4096 and 65536 give bases 0,
        // 4096 and 8192. The disk gets the same list in the same order, which sectionBase relies
        // on.
        bases_[s.name] = total;
        total += s.size;
    }
    host_->bytes.assign(total, 0);
    openDisk();
    storage_ = std::make_unique<MemoryStorage>(*banks_, *disk_, banks);
}

MemoryImage::~MemoryImage() {
    // The storage goes first, while the disk and the bank pool it refers to still exist.
    storage_.reset();
    disk_.reset();
}

void MemoryImage::openDisk() {
    disk_ = std::make_unique<TableDisk>(host_);
    disk_->addSections(sections_);
    disk_->open(true);
}

void MemoryImage::reopen() {
    // The storage's bank objects stay (they hold the records); only the disk under it is replaced.
    auto old = std::move(disk_);
    openDisk();
    // The old disk is kept until the storage points at the new one, so the storage's pointer does
    // not dangle in between.
    storage_->rebind(*disk_);
    old.reset();
}

bool MemoryImage::moveToFile(const std::string& path) {
    {
        // The inner block closes the stream, and so hands over its buffered bytes, before the disk
        // opens the same path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(host_->bytes.data()), std::streamsize(host_->bytes.size()));
        if (!out)
            return false;
    }
    // The handler factory captures a shared pointer of its own, so the counters it feeds do not
    // depend on this object's address.
    auto host = host_;
    auto fileDisk = std::make_unique<TableDisk>(
        [host] { return std::unique_ptr<CoreFileHandler>(std::make_unique<CountingFileHost>(host)); }, path);
    fileDisk->addSections(sections_);
    if (!fileDisk->open(false))
        return false;
    // Nothing has changed up to here, so an earlier return leaves the image served from memory.
    storage_->rebind(*fileDisk);
    disk_ = std::move(fileDisk);
    // Swapping with an empty vector frees the capacity, which clear() would keep. From here on
    // bytes() is empty, and sectionBytes has nothing to point into.
    std::vector<uint8_t>().swap(host_->bytes);
    return true;
}

} // namespace Vorel::testkit
