#pragma once

#include "storage/host/CoreFileHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace Vorel {

class FileHandler;
class IDisk;
class PFile;
class PFileCursor;
class PFilePool;

// Opens one host and hands out named windows into it.
class PFileManager {
public:
    PFileManager() = default;
    virtual ~PFileManager() = default;
    PFileManager(const PFileManager&) = delete;
    PFileManager& operator=(const PFileManager&) = delete;

    virtual bool openHost(IDisk& disk);
    virtual void closeHost();
    // Makes what was written to the open host durable; false when it cannot (or no host is open).
    virtual bool syncHost() { return false; }
    // The open window of that name with the cursor as a further user, or a new window; nullptr when
    // the cursor cannot be added (a second writer: cursor error 5) or the host is not open.
    virtual PFile* openPFile(std::string_view name, uint32_t size, uint64_t base, PFileCursor& cursor) = 0;
    virtual void releasePFile(PFile* file, PFileCursor& cursor) = 0;

    PFile* findPFile(std::string_view name) const;
    void addPFile(PFile* file);
    void removePFile(PFile* file);

    IDisk* disk() const { return disk_; }
    uint64_t hostSize() const { return hostSize_; }
    size_t openCount() const { return open_.size(); }

protected:
    IDisk* disk_ = nullptr;
    uint64_t hostSize_ = 0;
    std::vector<PFile*> open_;
};

// All windows share one host handler. The handler is a pooled FileHandler unless a factory was given
// (in-memory hosts for tests and fuzzing; fault-injecting handlers).
class PFileManagerShareOneFile : public PFileManager {
public:
    using HandlerFactory = std::function<std::unique_ptr<CoreFileHandler>()>;

    explicit PFileManagerShareOneFile(HandlerFactory factory = {});
    ~PFileManagerShareOneFile() override;

    bool openHost(IDisk& disk) override;
    void closeHost() override;
    PFile* openPFile(std::string_view name, uint32_t size, uint64_t base, PFileCursor& cursor) override;
    void releasePFile(PFile* file, PFileCursor& cursor) override;

    bool syncHost() override { return handler_ != nullptr && handler_->sync(); }
    ReadFault readFault() const { return handler_ != nullptr ? handler_->readFault() : ReadFault(); }
    void clearReadFault() {
        if (handler_ != nullptr)
            handler_->clearReadFault();
    }
    CoreFileHandler* hostHandler() const { return handler_; }

private:
    HandlerFactory factory_;
    std::mutex mutex_; // guards the open list
    PFilePool* pool_ = nullptr;
    CoreFileHandler* handler_ = nullptr;
    std::unique_ptr<CoreFileHandler> ownedHandler_;
    FileHandler* pooledHandler_ = nullptr;
};

} // namespace Vorel
