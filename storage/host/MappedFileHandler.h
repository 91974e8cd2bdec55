#pragma once

#include "storage/host/FileHandler.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Vorel {

// A host file opened read-only and mapped into memory, for walks that read small records spread over a
// large file (a record header every few KiB): each read copies only the bytes asked for, with a system
// call only where a new piece of the file is mapped. Opens as FileHandler does (a shared lock); a file that
// cannot be mapped is read with pread. A page that can no longer be read (the file cut while open, a media
// error) fails that read as pread fails it, noted as the host's read fault, instead of ending the process;
// only the bytes after a cut inside the page it leaves read as zeros.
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
    // Held only for a piece's lookup and a copy of a few KiB, so a reader waits in turn rather than sleeps
    // (a system mutex costs as much as the copy of a record header).
    class SpinLock {
    public:
        void lock() {
            while (flag_.test_and_set(std::memory_order_acquire))
                std::this_thread::yield();
        }
        void unlock() { flag_.clear(std::memory_order_release); }

    private:
        std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
    };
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
    SpinLock mapLock_;    // guards the pieces and every copy out of them
    std::array<Piece, pieceCount> pieces_{};
    uint64_t uses_ = 0;
};

} // namespace Vorel
