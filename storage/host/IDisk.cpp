/*
 * Passes a disk's open, close and sync to its manager, and turns a window name into a place in the
 * host through locate. Without a manager, opening fails and closing only clears the flags.
 */
#include "storage/host/IDisk.h"

#include "storage/host/PFileManager.h"

namespace Vorel {

bool IDisk::open(bool writable) {
    // Set before openHost, since a handler may ask isWritable while opening.
    writable_ = writable;
    if (manager_ != nullptr && manager_->openHost(*this)) {
        opened_ = true;
        return true;
    }
    writable_ = false;
    return false;
}

void IDisk::close() {
    if (manager_ != nullptr)
        manager_->closeHost();
    writable_ = false;
    opened_ = false;
}

bool IDisk::sync() {
    return opened_ && manager_ != nullptr && manager_->syncHost();
}

PFile* IDisk::openFile(std::string_view name, PFileCursor& cursor) {
    uint32_t size = 0;
    uint64_t base = 0;
    if (manager_ == nullptr || !locate(name, size, base))
        return nullptr;
    return manager_->openPFile(name, size, base, cursor);
}

void IDisk::closeFile(PFile* file, PFileCursor& cursor) {
    if (manager_ != nullptr && file != nullptr)
        manager_->releasePFile(file, cursor);
}

} // namespace Vorel
