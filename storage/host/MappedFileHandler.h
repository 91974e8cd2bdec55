#pragma once

#include "storage/host/FileHandler.h"

#include <cstdint>

namespace Vorel {

// A host file opened read-only and mapped into memory, for walks that read small records spread over a
// large file (a record header every few KiB): each read copies only the bytes asked for, with no system
// call. Opens as FileHandler does (a shared lock); a file that cannot be mapped is read with pread.
// A page that can no longer be read (the file cut while open, a media error) fails that read as pread
// fails it, noted as the host's read fault, instead of ending the process; only the bytes after a cut
// inside the page it leaves read as zeros.
class MappedFileHandler : public FileHandler {
public:
    MappedFileHandler() = default;
    ~MappedFileHandler() override;

    bool open(IDisk& owner, std::string_view name, uint64_t requestedSize) override;
    void close() override;
    uint32_t readAt(void* buffer, uint64_t offset, uint32_t n) override;
    // Never writes: the mapping is read-only.
    uint32_t writeAt(const void*, uint64_t, uint32_t) override { return 0; }
    bool readsFromMemory() const override { return map_ != nullptr; }

private:
    const uint8_t* map_ = nullptr;
    uint64_t mapped_ = 0;
};

} // namespace Vorel
