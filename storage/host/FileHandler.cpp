/*
 * Opens, locks, reads and writes a host file or block device through a file descriptor. Opening
 * and transfers run inside attempt(), which keeps errno in lastError_, logs to the installed sink
 * and repeats the call as the retry settings allow. open() builds the path, calls openFile() and
 * keeps the size it reports, against which short reads are later judged. Transfers hold a mutex
 * while they run, and the first read fault has a mutex of its own.
 */
#include "storage/host/FileHandler.h"

#include "foundation/WriteAll.h"
#include "storage/host/IDisk.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

// Only the pointer is swapped atomically; the sink itself is not owned here.
std::atomic<FileLogSink*> g_logSink{nullptr};

// attempt() compares this location by pointer, not by text, so open steps must pass this very
// constant.
constexpr const char* kOpenLocation = "Vorel::FileHandler::openFile";
constexpr const char* kReadLocation = "Vorel::FileHandler::read";
constexpr const char* kWriteLocation = "Vorel::FileHandler::write";

// Pre-sizing keeps the historic limit of a signed 32-bit file pointer.
constexpr uint64_t kPresizeLimit = uint64_t{1} << 31;

// Subtracting from the maximum, instead of adding offset and n, keeps the test itself from
// overflowing.
bool fitsOffT(uint64_t offset, uint64_t n) {
    constexpr uint64_t maxOff = static_cast<uint64_t>(INT64_MAX);
    return offset <= maxOff && n <= maxOff - offset;
}

} // namespace

void setFileLogSink(FileLogSink* sink) {
    g_logSink.store(sink);
}
FileLogSink* fileLogSink() {
    return g_logSink.load();
}

uint64_t queryFileSize(int fd, bool raw) {
    // fstat gives no usable size for a block device, so the device itself is asked.
    if (raw) {
        uint64_t bytes = 0;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0)
            return 0;
        return bytes;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

FileHandler::FileHandler() = default;

FileHandler::~FileHandler() {
    FileHandler::close();
}

bool FileHandler::wasBusy() const {
    // A lock held elsewhere shows up as the refusal of the non-blocking flock. close() leaves
    // lastError_ alone, so this still answers after a failed open().
    return lastError_ == EWOULDBLOCK || lastError_ == EAGAIN;
}

template <typename Call>
bool FileHandler::attempt(const char* callName, const std::string& path, uint64_t offset, uint64_t count,
                          const char* location, int line, Call&& call) {
    // The first try is not counted as a retry: a retry count of 2 allows three calls.
    int failures = 0;
    for (;;) {
        // Cleared so that a call that fails without setting errno does not report an older error.
        errno = 0;
        if (call())
            return true;
        // Saved at once, because logging and sleeping below can change errno.
        lastError_ = errno;
        // A media error on a transfer is final: no log, no retry, no exception.
        const bool transfer = location != kOpenLocation;
        if (transfer && lastError_ == EIO)
            return false;
        if (FileLogSink* sink = fileLogSink()) {
            char text[1024];
            std::snprintf(text, sizeof text,
                          "%s failed, file : %s, offSet %" PRIu64 ", rwSize %" PRIu64 ", %s(%d), ErrCode %d",
                          callName, path.c_str(), offset, count, location, line, lastError_);
            sink->log(1, text);
        }
        if (retryPause_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(retryPause_));
        ++failures;
        if (failures > retryCount_)
            break;
    }
    return false;
}

bool FileHandler::open(IDisk& owner, std::string_view name, uint64_t requestedSize) {
    owner_ = &owner;
    size_ = requestedSize;
    std::string path = owner.path();
    if (!name.empty()) {
        path += '/';
        path += name;
    }
    // openFile() can fail with the descriptor already open and locked, for instance when
    // pre-sizing fails, so close() is needed here as well.
    if (!openFile(path, size_, owner.isWritable())) {
        close();
        return false;
    }
    return true;
}

bool FileHandler::openFile(const std::string& path, uint64_t& size, bool writable) {
    if (fd_ >= 0)
        return false;
    const uint64_t requested = size;
    const bool opened = attempt("CreateFile", path, 0, 0, kOpenLocation, __LINE__, [&] {
        // Without blocking: a FIFO would wait in open() for a writer. What is not a file or a disk is
        // refused before anything reads it; the flag is cleared for the rest.
        const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
            // When fstat succeeded but the type is wrong, errno is still 0 and EINVAL is used. The
            // value is kept aside because ::close can overwrite it.
            const int err = errno != 0 ? errno : EINVAL;
            ::close(fd);
            errno = err;
            return false;
        }
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        // Stands in for the share modes: readers share, a writer is alone.
        if (::flock(fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        // The members are set only after the checks and the lock succeeded, so a failed try leaves
        // fd_ at -1 for the next one.
        raw_ = S_ISBLK(st.st_mode);
        fd_ = fd;
        return true;
    });
    if (!opened)
        return false;

    // From here on a failure leaves fd_ open. open() closes it; a direct caller of openFile() has
    // to call close() itself.
    const uint64_t actual = queryFileSize(fd_, raw_);
    if (!writable || actual != 0) {
        size = actual;
        return true;
    }
    // A writable, empty file: pre-size it to the requested size, if any.
    if (requested == 0) {
        // An empty writable host without a requested size is refused. Going through attempt() logs
        // this and sets lastError_ like a failed system call.
        return attempt("getFileSize", path, 0, 0, kOpenLocation, __LINE__, [] {
            errno = EINVAL;
            return false;
        });
    }
    // The limit is exclusive: 2^31 - 1 bytes pass, 2^31 fails with EFBIG.
    if (!attempt("SetFilePointer", path, requested, 0, kOpenLocation, __LINE__, [&] {
            errno = EFBIG;
            return requested < kPresizeLimit;
        }))
        return false;
    if (!attempt("SetEndOfFile", path, requested, 0, kOpenLocation, __LINE__,
                 [&] { return ::ftruncate(fd_, static_cast<off_t>(requested)) == 0; }))
        return false;
    size = requested;
    return true;
}

bool FileHandler::sync() {
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (fd_ < 0)
        return false;
    // Only an interrupted call is repeated. Other errors end here, without the retries and logging
    // of attempt().
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) {
            lastError_ = errno;
            return false;
        }
    }
    return true;
}

void FileHandler::close() {
    // Closing the descriptor also gives up the flock lock taken on it.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    owner_ = nullptr;
    size_ = 0;
    raw_ = false;
    cachedAccess_ = true;
    // Retry settings do not survive a close, so they must be set again before the next open.
    retryCount_ = 0;
    retryPause_ = 0;
    clearReadFault();
}

uint32_t FileHandler::readAt(void* buffer, uint64_t offset, uint32_t n) {
    // Transfers by this route share one mutex with sync(), so they run one at a time. A direct
    // caller of read() or write() chooses the mutex.
    return read(ioMutex_, buffer, offset, n);
}

uint32_t FileHandler::writeAt(const void* buffer, uint64_t offset, uint32_t n) {
    return write(ioMutex_, buffer, offset, n);
}

uint32_t FileHandler::read(std::mutex& mutex, void* buffer, uint64_t offset, uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd_ < 0 || buffer == nullptr)
        return 0;
    // Kept outside the call so that a failed read still tells how far it got, which gives the
    // fault its offset.
    uint32_t done = 0;
    const bool ok = attempt("ReadFile", std::string(), offset, n, kReadLocation, __LINE__, [&] {
        done = 0;
        if (!fitsOffT(offset, n)) {
            errno = EINVAL;
            return false;
        }
        auto* out = static_cast<uint8_t*>(buffer);
        // pread may return fewer bytes than asked before the end of the file, so the loop goes on
        // until n bytes or a zero return.
        while (done < n) {
            const ssize_t r = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (r == 0)
                break; // end of file
            done += static_cast<uint32_t>(r);
        }
        return true;
    });
    // A read of 4096 bytes at 8192 that gets 1000 stops at 9192. If the host had 9192 bytes when
    // opened, this is its normal end and nothing is noted; if it had 10000, a fault with error 0
    // is kept.
    if (!ok)
        noteReadFault(lastError_, offset + done, size_);
    else if (done < n)
        noteReadFault(0, offset + done, size_);
    // A failed read reports 0 even when some bytes already reached the buffer.
    return ok ? done : 0;
}

void FileHandler::noteReadFault(int error, uint64_t offset, uint64_t end) {
    if (offset >= end)
        return;
    std::lock_guard<std::mutex> lock(faultMutex_);
    if (fault_.happened)
        return;
    fault_.happened = true;
    fault_.error = error;
    fault_.offset = offset;
}

ReadFault FileHandler::readFault() const {
    std::lock_guard<std::mutex> lock(faultMutex_);
    return fault_;
}

void FileHandler::clearReadFault() {
    std::lock_guard<std::mutex> lock(faultMutex_);
    fault_ = ReadFault();
}

// size_ is not touched, so size() keeps its value from opening even when a write extends the file.
uint32_t FileHandler::write(std::mutex& mutex, const void* buffer, uint64_t offset, uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd_ < 0 || buffer == nullptr)
        return 0;
    uint32_t done = 0;
    const bool ok = attempt("WriteFile", std::string(), offset, n, kWriteLocation, __LINE__, [&] {
        done = 0;
        if (!fitsOffT(offset, n)) {
            errno = EINVAL;
            return false;
        }
        // A short count is a failure, and a retry writes the whole range again from the same
        // offset.
        done = static_cast<uint32_t>(writeAllAt(fd_, buffer, n, offset));
        return done == n;
    });
    // After a failure 0 is returned, although part of the range may have been written.
    return ok ? done : 0;
}

} // namespace Vorel
