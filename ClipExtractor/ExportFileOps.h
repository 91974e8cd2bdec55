#pragma once
// The system calls an export makes on its target file, apart so that tests put faults under them (a
// failing write or fsync, a full medium) and answer the pauses at once. The defaults are the real calls.

#include "foundation/ReplaceFile.h"
#include "storage/host/CoreFileHandler.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vorel::clipextractor {

class ExportFileOps {
public:
    virtual ~ExportFileOps() = default;

    // Why path cannot be the export's target, in plain words ("the target is a FIFO ..."); empty when it can:
    // it names nothing yet or a regular file. A folder, a device, a FIFO, a socket or a symbolic link is
    // never replaced by the new file, and a name or a path longer than the system takes is refused before any
    // copy. The target itself is never opened or followed (lstat).
    virtual std::string targetRefusal(const std::string& path);
    // A new file, never an existing one (O_CREAT|O_EXCL|O_WRONLY|O_CLOEXEC, 0600): its descriptor, or -1
    // with errno set.
    virtual int createNew(const std::string& path);
    // Claims size bytes on the medium (fallocate): 0, or the errno (EOPNOTSUPP: the caller writes zeros).
    virtual int allocate(int fd, uint64_t size);
    // The whole buffer at offset (pwrite loop); false with errno set.
    virtual bool writeAt(int fd, const void* data, std::size_t n, uint64_t offset);
    virtual bool syncFile(int fd);
    // Starts writing a range of the file to the medium without waiting (sync_file_range), so that the
    // final sync has little left to do. Only a hint: what it does not start, the sync does.
    virtual void startWriteback(int fd, uint64_t offset, uint64_t n);
    // The folder's entry of a new file made durable (fsync of the folder).
    virtual bool syncFolder(const std::string& folder);
    // Puts the finished file from in to's place (rename, then fsync of the folder): which step failed,
    // with its errno (a failed rename leaves both files as they were).
    virtual ReplaceResult renameOver(const std::string& from, const std::string& to);
    // Mode 0777 less the process's umask.
    virtual bool makeExecutable(int fd);
    virtual void closeFile(int fd);
    // The handler the image is written and scanned through (a FileHandler).
    virtual std::unique_ptr<CoreFileHandler> makeHandler();
    virtual void sleepMs(uint32_t ms);

    // The process's file-creation mask (from /proc/self/status, without changing it).
    static unsigned currentUmask();
};

} // namespace Vorel::clipextractor
