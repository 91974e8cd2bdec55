#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Vorel {

class CacheSector;
class FileHandler;
class PFile;

// The pool of windows, cache sectors and host handlers. The application builds one (40, 40, 40,
// 16 KiB); the counts are the preallocated objects, and a pool that runs dry grows instead of refusing,
// since an export holds two disks at once. Sector buffers are aligned to 512 bytes.
//
// A pool constructed later becomes the current one until it is destroyed (pools nest like scopes; tests
// use small sector sizes this way). Without any, current() builds the application's default pool.
// Every object returns to the pool it came from.
class PFilePool {
public:
    static constexpr size_t kDefaultCount = 40;
    static constexpr uint32_t kDefaultSectorSize = 0x4000;

    PFilePool(size_t windowCount = kDefaultCount, size_t sectorCount = kDefaultCount,
              size_t handlerCount = kDefaultCount, uint32_t sectorSize = kDefaultSectorSize);
    ~PFilePool();
    PFilePool(const PFilePool&) = delete;
    PFilePool& operator=(const PFilePool&) = delete;

    static PFilePool& current();

    uint32_t sectorSize() const { return sectorSize_; }
    // Sector number of a window position (a shift for the usual power-of-two sizes).
    uint32_t sectorOf(uint32_t position) const {
        return shift_ >= 0 ? position >> shift_ : position / sectorSize_;
    }

    PFile* takePFile();
    void givePFile(PFile* file);
    CacheSector* takeSector();
    void giveSector(CacheSector* sector);
    FileHandler* takeHandler();
    void giveHandler(FileHandler* handler);

    // Objects owned by the pool and how many of them are free (all free when nothing is in use).
    size_t pfileCount() const;
    size_t freePFiles() const;
    size_t sectorCount() const;
    size_t freeSectors() const;
    size_t handlerCount() const;
    size_t freeHandlers() const;
    bool allReturned() const;

private:
    uint32_t sectorSize_;
    int shift_ = -1;

    mutable std::mutex pfileMutex_;
    std::vector<std::unique_ptr<PFile>> pfiles_;
    std::vector<PFile*> freePFiles_; // last in, first out

    mutable std::mutex sectorMutex_;
    std::unique_ptr<uint8_t[]> block_;
    std::vector<std::unique_ptr<CacheSector>> sectors_;
    std::deque<CacheSector*> freeSectors_; // first in, first out

    mutable std::mutex handlerMutex_;
    std::vector<std::unique_ptr<FileHandler>> handlers_;
    std::vector<FileHandler*> freeHandlers_; // last in, first out
};

} // namespace Vorel
