#pragma once

#include "storage/host/CoreFileHandler.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace Vorel {

// Optional sink for failed host-file calls; nothing is logged while none is installed.
class FileLogSink {
public:
    virtual ~FileLogSink() = default;
    virtual void log(int level, const std::string& text) = 0;
};

// Installs (or, with nullptr, removes) the process-wide sink. The sink must outlive its installation.
void setFileLogSink(FileLogSink* sink);
FileLogSink* fileLogSink();

// Size of an open host: the device size for a block device, else the file size; 0 when the query fails.
uint64_t queryFileSize(int fd, bool raw);

// A host file on the local file system or a block device, read and written with pread/pwrite.
// Opening never creates a file: new export files are made by the export before they are opened here.
// Read-only opens take a shared lock and writable opens an exclusive one (both non-blocking), so a file
// being written is not opened twice.
class FileHandler : public CoreFileHandler {
public:
    FileHandler();
    ~FileHandler() override;
    FileHandler(const FileHandler&) = delete;
    FileHandler& operator=(const FileHandler&) = delete;

    bool open(IDisk& owner, std::string_view name, uint64_t requestedSize) override;
    void close() override;
    uint32_t readAt(void* buffer, uint64_t offset, uint32_t n) override;
    uint32_t writeAt(const void* buffer, uint64_t offset, uint32_t n) override;
    uint64_t size() const override { return size_; }
    bool sync() override;
    ReadFault readFault() const override;
    void clearReadFault() override;

    // Opens path directly; size is in/out: the requested size in, the host size out.
    bool openFile(const std::string& path, uint64_t& size, bool writable);
    uint32_t read(std::mutex& mutex, void* buffer, uint64_t offset, uint32_t n);
    uint32_t write(std::mutex& mutex, const void* buffer, uint64_t offset, uint32_t n);

    bool isOpen() const { return fd_ >= 0; }
    bool isRaw() const { return raw_; }
    bool cachedAccess() const { return cachedAccess_; }
    IDisk* owner() const { return owner_; }
    // errno of the last failed call; EWOULDBLOCK when another user holds the file's lock.
    int lastError() const { return lastError_; }
    bool wasBusy() const;

    // Failure policy; the system keeps the defaults (one attempt, no pause). A failure is always answered
    // with false (or a short count) and lastError(), never an exception: the host layer reports status.
    void setRetry(int count, int pauseMs) {
        retryCount_ = count;
        retryPause_ = pauseMs;
    }

protected:
    int fd() const { return fd_; }
    // Keeps the first fault: a read that failed with error, or (error 0) ended at offset before end.
    void noteReadFault(int error, uint64_t offset, uint64_t end);

private:
    // Runs call() until it succeeds or the retries are used up; logs each failure. Returns the success.
    template <typename Call>
    bool attempt(const char* callName, const std::string& path, uint64_t offset, uint64_t count,
                 const char* location, int line, Call&& call);

    IDisk* owner_ = nullptr;
    uint64_t size_ = 0;
    bool raw_ = false;
    bool cachedAccess_ = true;
    int fd_ = -1;
    int retryCount_ = 0;
    int retryPause_ = 0;
    int lastError_ = 0;
    std::mutex ioMutex_;
    mutable std::mutex faultMutex_; // readers of the fault run on other threads than the reads
    ReadFault fault_;
};

} // namespace Vorel
