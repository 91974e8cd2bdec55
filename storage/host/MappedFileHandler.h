#pragma once

#include "storage/host/FileHandler.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Vorel {

// A host file opened read-only and mapped into memory, for walks that read small records spread over a
// large file (a record header every few KiB): each read copies only the bytes asked for, with a system
// call only where a new piece of the file is mapped. Opens as FileHandler does (a shared lock); a file that
// cannot be mapped is read with pread. A page that can no longer be read (the file cut while open, a media
// error) fails that read as pread fails it, noted as the host's read fault, instead of ending the process.
// What a cut inside a page does differs: the rest of that page reads as zeros, with success (a mapping
// shows no more than that), where pread would stop at the cut; every later page fails as pread does. Zeros
// never make a valid record header, so a walk over records meets such a cut as damage.
//
// Only a bus error the kernel raises for an address inside the copy in hand is taken as a read fault; any
// other one (another address, a signal sent by a program or thread) goes to the handling that was
// installed before, called as it would have been.
class MappedFileHandler : public FileHandler {
public:
    // The file is mapped a piece at a time, the few pieces read last kept: what the mappings hold in
    // memory stays small however large the file.
    static constexpr uint64_t pieceBytes = 4u << 20;
    static constexpr std::size_t pieceCount = 4;

    MappedFileHandler() = default;
    ~MappedFileHandler() override;

    bool open(IDisk& owner, std::string_view name, uint64_t requestedSize) override;
    void close() override;
    uint32_t readAt(void* buffer, uint64_t offset, uint32_t n) override;
    // Never writes: the mapping is read-only.
    uint32_t writeAt(const void*, uint64_t, uint32_t) override { return 0; }
    bool readsFromMemory() const override { return mappable_; }

private:
    struct Piece {
        uint64_t begin = 0;
        uint64_t length = 0;
        const uint8_t* at = nullptr;
        uint64_t used = 0; // when it was last read, in reads of this host
    };
    // Unmaps the piece, if it is mapped, and empties it.
    static void letGo(Piece& piece);
    // The mapped piece that holds offset, mapped in place of the one read longest ago when none does;
    // null when it cannot be mapped. Called with mapLock_ held.
    const Piece* pieceAt(uint64_t offset);

    bool mappable_ = false;
    uint64_t length_ = 0; // the file's size at open
    std::mutex mapLock_;  // guards the pieces and every copy out of them
    std::array<Piece, pieceCount> pieces_{};
    uint64_t uses_ = 0;
};

} // namespace Vorel
