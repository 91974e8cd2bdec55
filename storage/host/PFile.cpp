/*
 * Reads and writes one window of a host file, through sectors borrowed from a pool or directly
 * when no cache is attached. Read slots are kept in order of last use, and a single write sector
 * gathers changes until another sector is needed, flush is called or the last caching writer
 * detaches. A sector number sits either in a read slot or in the write sector, never in both, so
 * no stale copy is served. ioMutex_ covers transfers and sectors, stateMutex_ the users.
 * detachCache must come before clear, because a flush without a host writes nothing.
 */
#include "storage/host/PFile.h"

#include "storage/host/CacheSector.h"
#include "storage/host/CoreFileHandler.h"
#include "storage/host/PFileCursor.h"
#include "storage/host/PFilePool.h"

#include <utility>

namespace Vorel {

PFile::PFile(PFilePool& pool) : pool_(pool) {}

// Sectors still attached belong to the pool, which is being destroyed with this window.
PFile::~PFile() = default;

// Takes no lock, so no transfer may be running on this window. A failure noted under the previous
// assignment is forgotten here.
void PFile::assign(CoreFileHandler* host, std::string_view name, uint32_t size, uint64_t base) {
    host_ = host;
    hostSize_ = host != nullptr ? host->size() : 0; // fixed while the host is open
    name_.assign(name);
    size_ = size;
    base_ = base;
    failed_ = false;
    changes_.fetch_add(1, std::memory_order_acq_rel);
}

// Returns the host so that the caller can still deal with it. Attached sectors are not given back
// here; detachCache does that.
CoreFileHandler* PFile::clear() {
    CoreFileHandler* host = host_;
    host_ = nullptr;
    hostSize_ = 0;
    name_.clear();
    size_ = 0;
    base_ = 0;
    failed_ = false;
    changes_.fetch_add(1, std::memory_order_acq_rel);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        writer_ = nullptr;
        users_ = 0;
    }
    return host;
}

bool PFile::addUser(PFileCursor& cursor) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if ((cursor.mode() & PFileCursor::ModeWrite) != 0) {
        // One writing cursor at a time: a second one is refused before it is counted, so it needs
        // no removeUser.
        if (writer_ != nullptr && writer_ != &cursor)
            return false;
        writer_ = &cursor;
    }
    ++users_;
    return true;
}

void PFile::removeUser(PFileCursor& cursor) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (users_ > 0)
        --users_;
    if (writer_ == &cursor)
        writer_ = nullptr;
}

int PFile::userCount() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return users_;
}

const PFileCursor* PFile::writer() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return writer_;
}

bool PFile::hasFailed() const {
    std::lock_guard<std::mutex> lock(ioMutex_);
    return failed_;
}

void PFile::attachCache(const PFileCursor& cursor) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    if ((cursor.mode() & PFileCursor::ModeReadCache) != 0) {
        // The first caching reader brings one slot; readSlotForLoad adds more only when reads need
        // them.
        if (readSlotCount_ == 0) {
            readSlots_[0] = pool_.takeSector();
            readSlots_[0]->reset();
            readSlotCount_ = 1;
        }
        ++readUsers_;
    }
    if ((cursor.mode() & PFileCursor::ModeWriteCache) != 0) {
        if (writeSector_ == nullptr) {
            writeSector_ = pool_.takeSector();
            writeSector_->reset();
        }
        ++writeUsers_;
    }
}

bool PFile::detachCache(const PFileCursor& cursor) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    bool ok = true;
    if ((cursor.mode() & PFileCursor::ModeReadCache) != 0 && readUsers_ > 0) {
        if (--readUsers_ == 0) {
            for (int i = 0; i < readSlotCount_; ++i) {
                pool_.giveSector(readSlots_[i]);
                readSlots_[i] = nullptr;
            }
            readSlotCount_ = 0;
        }
    }
    if ((cursor.mode() & PFileCursor::ModeWriteCache) != 0 && writeUsers_ > 0) {
        if (--writeUsers_ == 0 && writeSector_ != nullptr) {
            // The flush needs the sector's bytes, so it precedes the return to the pool. The
            // sector goes back even when the flush fails, and the caller learns of the loss from
            // the result.
            ok = flushWriteSectorLocked();
            pool_.giveSector(writeSector_);
            writeSector_ = nullptr;
        }
        ok = ok && !failed_; // a writer never closes cleanly after lost data
    }
    return ok;
}

// Having no write sector or no host counts as success. A failure sets failed_, which stays set
// until assign or clear.
bool PFile::flushWriteSectorLocked() {
    if (writeSector_ == nullptr || host_ == nullptr || writeSector_->flush(*host_, base_, size_))
        return true;
    failed_ = true;
    return false;
}

bool PFile::flush() {
    std::lock_guard<std::mutex> lock(ioMutex_);
    const bool flushed = flushWriteSectorLocked();
    // An earlier loss is reported even when this flush went through.
    return flushed && !failed_;
}

bool PFile::insideLocked(uint32_t position, uint32_t n) const {
    // Within the window and within the host: a window reaching past the host's end is usable up to
    // that end, and a transfer never grows the host.
    if (host_ == nullptr || uint64_t{position} + n > size_)
        return false;
    // The first test keeps the subtraction from wrapping. With base 1000, size 500 and a host of
    // 1200 bytes, 200 are usable: position 150 with n 50 passes, n 51 does not. The sums are
    // 64-bit, so a position near the 32-bit limit cannot wrap either.
    return base_ <= hostSize_ && uint64_t{position} + n <= hostSize_ - base_;
}

int PFile::readSlotOf(uint32_t c) const {
    for (int i = 0; i < readSlotCount_; ++i)
        if (readSlots_[i]->number() == c)
            return i;
    return -1;
}

// Moves slot i to the front and shifts those before it back by one: A B C with i = 2 becomes C A
// B. The last slot is therefore the one used longest ago.
CacheSector* PFile::touchReadSlot(int i) {
    CacheSector* s = readSlots_[i];
    for (; i > 0; --i)
        readSlots_[i] = readSlots_[i - 1];
    readSlots_[0] = s;
    return s;
}

// Picks a slot for sector c in order of least harm: an empty one, the one holding c - 1, a new one
// from the pool, then the one used longest ago. The caller must number and load it. At least one
// slot must exist.
CacheSector* PFile::readSlotForLoad(uint32_t c) {
    for (int i = 0; i < readSlotCount_; ++i)
        if (readSlots_[i]->isEmpty())
            return touchReadSlot(i);
    // A reader moving forward is done with the sector before: it keeps one slot, and a long forward
    // walk never pushes out the places other readers are at.
    if (const int i = c > 0 ? readSlotOf(c - 1) : -1; i >= 0)
        return touchReadSlot(i);
    if (readSlotCount_ < kReadSlots) {
        CacheSector* s = pool_.takeSector();
        s->reset();
        readSlots_[readSlotCount_] = s;
        return touchReadSlot(readSlotCount_++);
    }
    return touchReadSlot(readSlotCount_ - 1);
}

// The offset counts from the start of the host, not of the window, and a short transfer is a
// failure.
bool PFile::readDirect(void* buffer, uint64_t offset, uint32_t n) {
    return n == 0 || host_->readAt(buffer, offset, n) == n;
}

bool PFile::writeDirect(const void* buffer, uint64_t offset, uint32_t n) {
    return n == 0 || host_->writeAt(buffer, offset, n) == n;
}

bool PFile::read(void* buffer, uint32_t position, uint32_t n, uint32_t flags) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (!insideLocked(position, n) || buffer == nullptr)
        return false;
    // A host in memory is read as it stands: a sector would only copy more of it.
    if (writeSector_ == nullptr && host_->readsFromMemory())
        return readDirect(buffer, base_ + position, n);
    // The common case of small records: the whole request inside one cached sector.
    const uint32_t sectorSize = pool_.sectorSize();
    const uint32_t first = pool_.sectorOf(position);
    const uint32_t offset = position - first * sectorSize;
    // With sectors of 4096 bytes, position 5000 is offset 904 in sector 1, so up to 3192 bytes fit
    // here. The write sector is asked first, as its bytes may not have reached the host.
    if (n <= sectorSize - offset) {
        if (writeSector_ != nullptr && writeSector_->number() == first) {
            writeSector_->copyOut(buffer, offset, n);
            return true;
        }
        if ((flags & kDirect) == 0 && readSlotCount_ > 0) {
            if (readSlots_[0]->number() == first) {
                readSlots_[0]->copyOut(buffer, offset, n);
                return true;
            }
            // Slot 0 was tested just above, so only a later one counts as a hit.
            if (const int i = readSlotOf(first); i > 0) {
                touchReadSlot(i)->copyOut(buffer, offset, n);
                return true;
            }
        }
    }
    return readPiecesLocked(static_cast<uint8_t*>(buffer), position, n, flags);
}

bool PFile::readPiecesLocked(uint8_t* out, uint32_t position, uint32_t n, uint32_t flags) {
    if (readSlotCount_ == 0 && writeSector_ == nullptr)
        return readDirect(out, base_ + position, n);
    const uint32_t sectorSize = pool_.sectorSize();
    // One round per sector touched: with 4096-byte sectors, position 4000 and n 5000 give parts of
    // 96, 4096 and 808 bytes. If a later part fails, the earlier ones are already in the output.
    SectorSpan span(position, n, sectorSize);
    for (int64_t s = span.next(); s >= 0; s = span.next()) {
        const auto c = static_cast<uint32_t>(s);
        const uint32_t o = span.offsetInSector(s);
        const uint32_t l = span.lengthInSector(s);
        if (writeSector_ != nullptr && writeSector_->number() == c) {
            // kDirect skips the read slots but not the write sector, whose changes the host may
            // lack.
            writeSector_->copyOut(out, o, l);
        } else if ((flags & kDirect) != 0 || readSlotCount_ == 0) {
            if (!readDirect(out, base_ + uint64_t{c} * sectorSize + o, l))
                return false;
        } else if (const int i = readSlotOf(c); i >= 0) {
            touchReadSlot(i)->copyOut(out, o, l);
        } else {
            CacheSector* slot = readSlotForLoad(c);
            slot->setNumber(c);
            if (!slot->load(*host_, base_, size_))
                return false;
            slot->copyOut(out, o, l);
        }
        out += l;
    }
    return true;
}

bool PFile::write(const void* buffer, uint32_t position, uint32_t n, uint32_t flags) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    // Counted before the checks, so a refused write moves the counter too.
    changes_.fetch_add(1, std::memory_order_acq_rel);
    if (!insideLocked(position, n) || buffer == nullptr)
        return false;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (readSlotCount_ == 0 && writeSector_ == nullptr)
        return writeDirect(in, base_ + position, n);

    const uint32_t sectorSize = pool_.sectorSize();
    const uint32_t first = pool_.sectorOf(position);
    const uint32_t offset = position - first * sectorSize;
    if (n <= sectorSize - offset && writeSector_ != nullptr && writeSector_->number() == first) {
        writeSector_->copyIn(in, offset, n);
        return true;
    }
    // Sectors are handled one after another, so a write that fails midway leaves the earlier ones
    // changed.
    SectorSpan span(position, n, sectorSize);
    for (int64_t s = span.next(); s >= 0; s = span.next()) {
        const auto c = static_cast<uint32_t>(s);
        const uint32_t o = span.offsetInSector(s);
        const uint32_t l = span.lengthInSector(s);
        const bool writeHolds = writeSector_ != nullptr && writeSector_->number() == c;
        const int held = writeHolds ? -1 : readSlotOf(c);
        if (writeHolds) {
            writeSector_->copyIn(in, o, l);
        } else if (held >= 0 && writeSector_ != nullptr) {
            // The read slot becomes the write sector; the flushed write sector, clean, takes its slot.
            if (!flushWriteSectorLocked())
                return false;
            std::swap(readSlots_[held], writeSector_);
            writeSector_->copyIn(in, o, l);
        } else if (held >= 0) {
            // No write cache: write the read sector through at once so it never stays dirty.
            CacheSector* slot = readSlots_[held];
            slot->copyIn(in, o, l);
            if (!slot->flush(*host_, base_, size_)) {
                failed_ = true;
                return false;
            }
        } else if (writeSector_ == nullptr) {
            // No slot holds this sector, so writing past the cache leaves no old copy behind.
            if (!writeDirect(in, base_ + uint64_t{c} * sectorSize + o, l))
                return false;
        } else {
            if (!flushWriteSectorLocked())
                return false;
            // Keep the flushed sector readable in an empty read slot, if there is one.
            for (int i = 0; i < readSlotCount_; ++i) {
                if (readSlots_[i]->isEmpty()) {
                    std::swap(readSlots_[i], writeSector_);
                    break;
                }
            }
            writeSector_->reset();
            writeSector_->setNumber(c);
            // Loading is skipped for a full sector, or with kNoPreRead for a part starting at its
            // beginning: 100 bytes at offset 0 then leave zeros behind them. A part starting at
            // offset 100 loads the sector even with the flag, to keep the bytes before it.
            if (o == 0 && (l == sectorSize || (flags & kNoPreRead) != 0)) {
                // Nothing of this sector is read: clear what another window left in the buffer.
                writeSector_->zero();
            } else if (!writeSector_->load(*host_, base_, size_)) {
                return false;
            }
            writeSector_->copyIn(in, o, l);
        }
        in += l;
    }
    return true;
}

} // namespace Vorel
