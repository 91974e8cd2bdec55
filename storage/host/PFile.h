#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace Vorel {

class CacheSector;
class CoreFileHandler;
class PFileCursor;
class PFilePool;

// One named, fixed-size window into the host, shared by every cursor that opens its name: at most one
// writer, any number of readers, one write-cache sector and up to kReadSlots read-cache sectors. Readers
// of distant places (several chains in one index) each keep their sector: a reader moving on to the next
// sector reuses the slot of the one before, otherwise the least recently used one is replaced. No two cache
// sectors ever hold the same sector number, and read sectors are never dirty.
//
// Locks: the state mutex (writer and user count) is taken under the manager's mutex; the I/O mutex
// guards every cache slot and every transfer and is taken before the pool's and the host's mutexes.
// No path re-enters a mutex it holds.
class PFile {
public:
    // Read flag: bypass the read-cache sector. Write flag: a piece starting at a sector's start needs no
    // pre-read (the caller writes the rest of the sector or does not need it).
    static constexpr uint32_t kDirect = 1;
    static constexpr uint32_t kNoPreRead = 1;
    // Read-cache sectors per window: the first is taken when a read-cached cursor attaches, the others
    // from the pool as distinct sectors are read; all go back when the last such cursor detaches.
    static constexpr int kReadSlots = 4;

    explicit PFile(PFilePool& pool);
    virtual ~PFile();
    PFile(const PFile&) = delete;
    PFile& operator=(const PFile&) = delete;

    void assign(CoreFileHandler* host, std::string_view name, uint32_t size, uint64_t base);
    // Unbinds the window and returns its host handler.
    CoreFileHandler* clear();

    // A cursor with write mode becomes the writer; false when another writer holds the window.
    bool addUser(PFileCursor& cursor);
    void removeUser(PFileCursor& cursor);
    void attachCache(const PFileCursor& cursor);
    // false when the last writer's flush fails or a write-back of this window failed earlier.
    bool detachCache(const PFileCursor& cursor);

    // Transfers inside the window; false when the request passes the window's end or the host fails.
    bool read(void* buffer, uint32_t position, uint32_t n, uint32_t flags);
    bool write(const void* buffer, uint32_t position, uint32_t n, uint32_t flags);
    // Writes the dirty sector back. Once any write-back of this window has failed, every later flush
    // reports failure until the window is released, so lost data is never reported as saved.
    bool flush();

    const std::string& name() const { return name_; }
    uint32_t size() const { return size_; }
    uint64_t base() const { return base_; }
    CoreFileHandler* host() const { return host_; }
    int userCount() const;
    const PFileCursor* writer() const;
    bool hasFailed() const;
    PFilePool& pool() const { return pool_; }
    // Changes with every write into the window and every rebinding: bytes a reader keeps from an earlier
    // read are still the window's while it is unchanged.
    uint64_t changeCount() const { return changes_.load(std::memory_order_acquire); }

private:
    bool flushWriteSectorLocked();
    // Out of line: the sector-by-sector path, so the cached fast path stays small.
    [[gnu::noinline]] bool readPiecesLocked(uint8_t* out, uint32_t position, uint32_t n, uint32_t flags);
    bool insideLocked(uint32_t position, uint32_t n) const;
    // Index of the read slot holding sector c, or -1.
    int readSlotOf(uint32_t c) const;
    // Makes slot i the most recently used and returns it.
    CacheSector* touchReadSlot(int i);
    // The slot to load missing sector c into, made the most recently used: an empty one, else the one
    // holding sector c - 1, else a new one from the pool while fewer than kReadSlots are held, else the
    // least recently used.
    CacheSector* readSlotForLoad(uint32_t c);
    bool readDirect(void* buffer, uint64_t offset, uint32_t n);
    bool writeDirect(const void* buffer, uint64_t offset, uint32_t n);

    PFilePool& pool_;
    CoreFileHandler* host_ = nullptr;
    std::string name_;
    uint32_t size_ = 0;
    uint64_t base_ = 0;
    uint64_t hostSize_ = 0;

    mutable std::mutex stateMutex_;
    const PFileCursor* writer_ = nullptr;
    int users_ = 0;

    mutable std::mutex ioMutex_;
    CacheSector* readSlots_[kReadSlots] = {}; // most recently used first
    int readSlotCount_ = 0;
    int readUsers_ = 0;
    CacheSector* writeSector_ = nullptr;
    int writeUsers_ = 0;
    bool failed_ = false;
    std::atomic<uint64_t> changes_{0};
};

} // namespace Vorel
