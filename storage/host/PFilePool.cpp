/*
 * Owns windows, cache sectors and host handlers, and lends them out through three free lists, each
 * under its own mutex. Owned objects stay in the pool's vectors until it is destroyed, so giving
 * one back only makes it available again. A separate global stack of pools, with its own mutex,
 * decides which pool current returns.
 */
#include "storage/host/PFilePool.h"

#include "storage/host/CacheSector.h"
#include "storage/host/FileHandler.h"
#include "storage/host/PFile.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace Vorel {

namespace {

std::mutex g_stackMutex;
std::vector<PFilePool*> g_stack;

} // namespace

PFilePool::PFilePool(size_t windowCount, size_t sectorCount, size_t handlerCount, uint32_t sectorSize)
    : sectorSize_(sectorSize) {
    if (sectorSize == 0)
        throw std::invalid_argument("PFilePool: sector size 0");
    // A power of two has a single set bit: 0x4000 & 0x3FFF is 0 and the shift becomes 14, so
    // position 0x9000 lies in sector 2. For other sizes shift_ stays -1 and sectorOf divides.
    if ((sectorSize & (sectorSize - 1)) == 0)
        shift_ = std::countr_zero(sectorSize);
    for (size_t i = 0; i < windowCount; ++i) {
        pfiles_.push_back(std::make_unique<PFile>(*this));
        freePFiles_.push_back(pfiles_.back().get());
    }
    // One block for the preallocated buffers, each on a 512-byte boundary when the sector size is a
    // multiple of 512.
    block_ = std::make_unique<uint8_t[]>(sectorCount * sectorSize + 512);
    const auto addr = reinterpret_cast<uintptr_t>(block_.get());
    // An address 16 bytes past a boundary skips 496 bytes; the outer remainder turns 512 into 0
    // when the block is already aligned. The 512 extra bytes of the block make room for this
    // shift.
    uint8_t* aligned = block_.get() + ((512 - addr % 512) % 512);
    for (size_t i = 0; i < sectorCount; ++i) {
        sectors_.push_back(std::make_unique<CacheSector>());
        sectors_.back()->setBuffer(aligned + i * sectorSize, sectorSize);
        freeSectors_.push_back(sectors_.back().get());
    }
    for (size_t i = 0; i < handlerCount; ++i) {
        handlers_.push_back(std::make_unique<FileHandler>());
        freeHandlers_.push_back(handlers_.back().get());
    }
    // Registered last: if anything above throws, no destructor runs, and a pointer to the dead
    // pool would stay on the stack.
    std::lock_guard<std::mutex> lock(g_stackMutex);
    g_stack.push_back(this);
}

PFilePool::~PFilePool() {
    std::lock_guard<std::mutex> lock(g_stackMutex);
    // Searches for this pool instead of popping the top, so pools may be destroyed in any order.
    g_stack.erase(std::remove(g_stack.begin(), g_stack.end(), this), g_stack.end());
}

PFilePool& PFilePool::current() {
    {
        // The inner scope releases the mutex before the fallback is built, since the fallback's
        // constructor locks the same mutex to register itself.
        std::lock_guard<std::mutex> lock(g_stackMutex);
        if (!g_stack.empty())
            return *g_stack.back();
    }
    static PFilePool fallback;
    std::lock_guard<std::mutex> lock(g_stackMutex);
    return g_stack.empty() ? fallback : *g_stack.back();
}

PFile* PFilePool::takePFile() {
    std::lock_guard<std::mutex> lock(pfileMutex_);
    if (freePFiles_.empty()) {
        // A grown object is owned at once but enters the free list only when it is given back.
        pfiles_.push_back(std::make_unique<PFile>(*this));
        return pfiles_.back().get();
    }
    PFile* f = freePFiles_.back();
    freePFiles_.pop_back();
    return f;
}

void PFilePool::givePFile(PFile* file) {
    if (file == nullptr)
        return;
    std::lock_guard<std::mutex> lock(pfileMutex_);
    // A window must be given back once per take; a second entry would lend it to two takers.
    freePFiles_.push_back(file);
}

CacheSector* PFilePool::takeSector() {
    std::lock_guard<std::mutex> lock(sectorMutex_);
    if (freeSectors_.empty()) {
        sectors_.push_back(std::make_unique<CacheSector>());
        // Grown sectors allocate their own buffer, as the shared block has slices only for the
        // preallocated ones.
        sectors_.back()->allocateBuffer(sectorSize_);
        return sectors_.back().get();
    }
    CacheSector* s = freeSectors_.front();
    freeSectors_.pop_front();
    return s;
}

void PFilePool::giveSector(CacheSector* sector) {
    if (sector == nullptr)
        return;
    // Reset outside the lock, while the sector still belongs to the caller alone.
    sector->reset();
    std::lock_guard<std::mutex> lock(sectorMutex_);
    freeSectors_.push_back(sector);
}

FileHandler* PFilePool::takeHandler() {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    if (freeHandlers_.empty()) {
        handlers_.push_back(std::make_unique<FileHandler>());
        return handlers_.back().get();
    }
    FileHandler* h = freeHandlers_.back();
    freeHandlers_.pop_back();
    return h;
}

void PFilePool::giveHandler(FileHandler* handler) {
    if (handler == nullptr)
        return;
    std::lock_guard<std::mutex> lock(handlerMutex_);
    freeHandlers_.push_back(handler);
}

size_t PFilePool::pfileCount() const {
    std::lock_guard<std::mutex> lock(pfileMutex_);
    return pfiles_.size();
}
size_t PFilePool::freePFiles() const {
    std::lock_guard<std::mutex> lock(pfileMutex_);
    return freePFiles_.size();
}
size_t PFilePool::sectorCount() const {
    std::lock_guard<std::mutex> lock(sectorMutex_);
    return sectors_.size();
}
size_t PFilePool::freeSectors() const {
    std::lock_guard<std::mutex> lock(sectorMutex_);
    return freeSectors_.size();
}
size_t PFilePool::handlerCount() const {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    return handlers_.size();
}
size_t PFilePool::freeHandlers() const {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    return freeHandlers_.size();
}

bool PFilePool::allReturned() const {
    // The counts are locked one after another, so the answer is meaningful only while no other
    // thread takes or gives objects.
    return freePFiles() == pfileCount() && freeSectors() == sectorCount() && freeHandlers() == handlerCount();
}

} // namespace Vorel
