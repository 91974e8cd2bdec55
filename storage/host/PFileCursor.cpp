/*
 * Moves bytes between a caller and one named window of a disk, keeping the position and the last
 * error for that single user. Opening gets the window from the disk and then attaches the caches;
 * closing undoes both in reverse order. Sized transfers and the fixed-width helpers all pass
 * through read and write, which check the range, hand the current position to the window and
 * advance it only on success. The helpers fix the byte order as little-endian, whatever the
 * machine uses.
 */
#include "storage/host/PFileCursor.h"

#include "storage/host/IDisk.h"
#include "storage/host/PFile.h"

#include <cstring>

namespace Vorel {

PFileCursor::~PFileCursor() {
    close();
}

bool PFileCursor::open(IDisk& disk, std::string_view name, uint32_t mode) {
    close();
    lastError_ = ErrNone;
    position_ = 0;
    // Every host asks for cached access, so reading and writing always go through the sectors.
    if ((mode & ModeRead) != 0)
        mode |= ModeReadCache;
    if ((mode & ModeWrite) != 0)
        mode |= ModeWriteCache;
    // Must be set before openFile: the window looks at the cursor's mode to decide whether it
    // becomes the writer.
    mode_ = mode;
    disk_ = &disk;
    window_ = disk.openFile(name, *this);
    if (window_ == nullptr) {
        // A busy error was put into this cursor while the window was being requested, so it is
        // kept; other failures become ErrIo.
        if (lastError_ != ErrBusy)
            lastError_ = ErrIo;
        disk_ = nullptr;
        return false;
    }
    // Has the same value as kDirect, so read can OR it into its flags: a write-only cursor has no
    // read cache attached and bypasses it.
    noReadCache_ = (mode_ & ModeReadCache) == 0 ? 1 : 0;
    if ((mode_ & (ModeReadCache | ModeWriteCache)) != 0)
        window_->attachCache(*this);
    return true;
}

bool PFileCursor::close() {
    if (window_ == nullptr)
        return true;
    bool ok = true;
    // Detach while the window is still held; after closeFile it may already be back in the pool,
    // bound to another name.
    if ((mode_ & (ModeReadCache | ModeWriteCache)) != 0 && !window_->detachCache(*this)) {
        lastError_ = ErrIo;
        ok = false;
    }
    if (disk_ != nullptr)
        disk_->closeFile(window_, *this);
    window_ = nullptr;
    disk_ = nullptr;
    return ok;
}

bool PFileCursor::flush() {
    if (window_ == nullptr || !window_->flush()) {
        lastError_ = ErrIo;
        return false;
    }
    return true;
}

uint32_t PFileCursor::size() const {
    return window_ != nullptr ? window_->size() : 0;
}

bool PFileCursor::inside(uint32_t n) const {
    // The sum is 64-bit because 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass. A transfer may end
    // exactly at the window's end.
    return window_ != nullptr && uint64_t{position_} + n <= window_->size();
}

bool PFileCursor::read(void* buffer, uint32_t n, uint32_t flags) {
    if (!inside(n) || !window_->read(buffer, position_, n, flags | noReadCache_)) {
        lastError_ = ErrIo;
        return false;
    }
    position_ += n;
    return true;
}

bool PFileCursor::write(const void* buffer, uint32_t n, uint32_t flags) {
    // A cursor opened for reading never changes the window (its sectors are shared with other readers).
    if ((mode_ & ModeWrite) == 0 || !inside(n) || !window_->write(buffer, position_, n, flags)) {
        lastError_ = ErrIo;
        return false;
    }
    position_ += n;
    return true;
}

bool PFileCursor::readU8(uint8_t& v) {
    return read(&v, 1);
}

bool PFileCursor::readU16(uint16_t& v) {
    uint8_t b[2];
    if (!read(b, 2))
        return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool PFileCursor::readU32(uint32_t& v) {
    uint8_t b[4];
    if (!read(b, 4))
        return false;
    // Each byte is widened before shifting, so a top byte of 0x80 or more never reaches an int's
    // sign bit.
    v = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    return true;
}

bool PFileCursor::writeU8(uint8_t v) {
    return write(&v, 1);
}

bool PFileCursor::writeU16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return write(b, 2);
}

bool PFileCursor::writeU32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return write(b, 4);
}

bool PFileCursor::seek(uint32_t offset, uint32_t whence) {
    lastError_ = ErrNone;
    // Targets are computed in 64 bits and name an existing byte: with size 100, FromEnd 0 gives 99
    // and FromStart 100 fails, although a read may leave the position at 100.
    const uint64_t sz = size();
    uint64_t target = position_;
    bool valid = true;
    switch (whence) {
    case FromStart:
        target = offset;
        valid = offset < sz;
        break;
    case FromEnd:
        valid = offset < sz;
        target = valid ? sz - 1 - offset : position_;
        break;
    case Forward:
        target = uint64_t{position_} + offset;
        valid = target < sz;
        break;
    case Backward:
        valid = offset <= position_;
        target = valid ? position_ - offset : position_;
        break;
    default:
        return true;
    }
    if (!valid) {
        lastError_ = ErrRange;
        return false;
    }
    position_ = static_cast<uint32_t>(target);
    return true;
}

} // namespace Vorel
