#pragma once

#include "storage/host/IDisk.h"
#include "storage/host/PFileManager.h"
#include "storage/image/StorageLayout.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace Vorel {

// Answers where a named section of a disk lies. Whoever is installed in a ZavroDisk (the storage that
// attached to it, or the header scanner) answers every lookup of that disk.
class ZavroDiskFileSizeDeterminer {
public:
    virtual ~ZavroDiskFileSizeDeterminer() = default;
    virtual bool determine(uint32_t& size, uint64_t& offset, std::string_view name) = 0;
};

// The scanner's probes: a name that is a decimal number n lies at n MiB with the given window size
// (1 MiB by default). Any other name is unknown.
class DeterminerForScan : public ZavroDiskFileSizeDeterminer {
public:
    static constexpr uint32_t kStep = 1u << 20;
    explicit DeterminerForScan(uint32_t windowSize = kStep) : windowSize_(windowSize) {}
    bool determine(uint32_t& size, uint64_t& offset, std::string_view name) override;
    uint32_t windowSize() const { return windowSize_; }

private:
    uint32_t windowSize_;
};

// The scanner's default: 1 MiB windows.
class ZavroDiskFileSizeDeterminerForScan : public DeterminerForScan {
public:
    ZavroDiskFileSizeDeterminerForScan() : DeterminerForScan(kStep) {}
};

// The disk image inside one host file (an executable with an image appended, or the image alone).
// It owns its file manager; sections are placed by the installed determiner, and without one no
// section can be opened.
class ZavroDisk : public IDisk {
public:
    explicit ZavroDisk(
        std::unique_ptr<PFileManagerShareOneFile> manager = std::make_unique<PFileManagerShareOneFile>());
    ~ZavroDisk() override;

    bool locate(std::string_view name, uint32_t& size, uint64_t& base) override;

    ZavroDiskFileSizeDeterminer* determiner() const { return determiner_; }
    void setDeterminer(ZavroDiskFileSizeDeterminer* determiner) { determiner_ = determiner; }
    PFileManagerShareOneFile& fileManager() { return *manager_; }
    // Size of the open host (0 while closed).
    uint64_t hostSize() const { return manager_->hostSize(); }
    // The host's first read fault (see CoreFileHandler::readFault).
    ReadFault readFault() const { return manager_->readFault(); }
    void clearReadFault() { manager_->clearReadFault(); }

private:
    std::unique_ptr<PFileManagerShareOneFile> manager_;
    ZavroDiskFileSizeDeterminer* determiner_ = nullptr;
};

// The large layout preset for model codes 5 and 120, the standard one for every other code.
const StorageLayout& defaultLayoutForModel(uint16_t modelCode);
// Channel slots of a recorder model (0 for unknown models and for "no model", 1000).
unsigned channelSlotsOfModel(uint16_t modelCode);

} // namespace Vorel
