/*
 * Keeps the list of open windows of one host and lets cursors that ask for the same name share one
 * window. The host's handler comes from the factory or the pool, and every window is bound to it.
 * Opening and releasing windows run under one mutex, so the search by name, the user count and the
 * list change together. The host has to be opened before the first window is requested.
 */
#include "storage/host/PFileManager.h"

#include "storage/host/FileHandler.h"
#include "storage/host/IDisk.h"
#include "storage/host/PFile.h"
#include "storage/host/PFileCursor.h"
#include "storage/host/PFilePool.h"

#include <algorithm>

namespace Vorel {

bool PFileManager::openHost(IDisk& disk) {
    disk_ = &disk;
    return true;
}

void PFileManager::closeHost() {
    disk_ = nullptr;
    hostSize_ = 0;
    // Drops only the pointers; the windows themselves are owned by their pool.
    open_.clear();
}

PFile* PFileManager::findPFile(std::string_view name) const {
    for (PFile* f : open_) {
        if (f->name() == name)
            return f;
    }
    return nullptr;
}

void PFileManager::addPFile(PFile* file) {
    open_.push_back(file);
}

void PFileManager::removePFile(PFile* file) {
    auto it = std::find(open_.begin(), open_.end(), file);
    if (it != open_.end())
        open_.erase(it);
}

PFileManagerShareOneFile::PFileManagerShareOneFile(HandlerFactory factory) : factory_(std::move(factory)) {}

PFileManagerShareOneFile::~PFileManagerShareOneFile() {
    PFileManagerShareOneFile::closeHost();
}

bool PFileManagerShareOneFile::openHost(IDisk& disk) {
    if (handler_ != nullptr)
        closeHost();
    PFileManager::openHost(disk);
    // Remembered because another pool may be current by the time the handler is given back.
    pool_ = &PFilePool::current();
    if (factory_) {
        ownedHandler_ = factory_();
        handler_ = ownedHandler_.get();
    } else {
        pooledHandler_ = pool_->takeHandler();
        handler_ = pooledHandler_;
    }
    // closeHost also cleans up after a failed open: it closes the handler and returns or destroys
    // it.
    if (handler_ == nullptr || !handler_->open(disk, {}, 0)) {
        closeHost();
        return false;
    }
    hostSize_ = handler_->size();
    return true;
}

void PFileManagerShareOneFile::closeHost() {
    // Close comes first, so that a pooled handler is no longer in use here when another taker can
    // get it.
    if (handler_ != nullptr)
        handler_->close();
    if (pooledHandler_ != nullptr && pool_ != nullptr)
        pool_->giveHandler(pooledHandler_);
    pooledHandler_ = nullptr;
    ownedHandler_.reset();
    handler_ = nullptr;
    PFileManager::closeHost();
}

PFile* PFileManagerShareOneFile::openPFile(std::string_view name, uint32_t size, uint64_t base,
                                           PFileCursor& cursor) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handler_ == nullptr || pool_ == nullptr)
        return nullptr;
    // An existing window keeps its size and base; the arguments passed here apply only to a new
    // one.
    if (PFile* file = findPFile(name)) {
        if (!file->addUser(cursor)) {
            cursor.setLastError(PFileCursor::ErrBusy);
            return nullptr;
        }
        return file;
    }
    PFile* file = pool_->takePFile();
    if (file == nullptr)
        return nullptr;
    file->assign(handler_, name, size, base);
    addPFile(file);
    file->addUser(cursor); // a fresh window has no writer, so this cannot fail
    return file;
}

void PFileManagerShareOneFile::releasePFile(PFile* file, PFileCursor& cursor) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file == nullptr)
        return;
    file->removeUser(cursor);
    if (file->userCount() <= 0) {
        // Unlisted before clear, and given back last: once in the free list, the window can be
        // taken at once by another manager.
        removePFile(file);
        file->clear();
        file->pool().givePFile(file);
    }
}

} // namespace Vorel
