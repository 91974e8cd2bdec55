/*
 * Puts its own pread, pread64 and fsync in front of the C library's. A read first waits out any
 * hold and is then tested against the armed range; an fsync is tested against the folder error. A
 * call that no fault claims goes on to the next definition of the same name. The test sets the
 * faults through plain functions that write file-level state: atomics for the faults, and fields
 * under a mutex for the hold.
 */
#include "testkit/MediaFaultShim.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel::testkit {

namespace {

std::atomic<bool> g_armed{false};
std::atomic<uint64_t> g_dev{0};
std::atomic<uint64_t> g_ino{0};
std::atomic<uint64_t> g_from{0};
std::atomic<uint64_t> g_to{0};
std::atomic<int> g_error{0};
std::atomic<uint64_t> g_failed{0};
std::atomic<int> g_folderSyncError{0};

// Guards the plain hold fields below, so a reader sees a hold's file, start and owner as one set.
std::mutex g_holdLock;
std::condition_variable g_holdChanged;
bool g_holding = false;
std::thread::id g_holder; // the test's own thread: its reads never wait
uint64_t g_holdDev = 0;
uint64_t g_holdIno = 0;
uint64_t g_holdFrom = 0;

// Waits while a hold covers this read.
void waitIfHeld(int fd, size_t n, off_t offset) {
    std::unique_lock<std::mutex> lock(g_holdLock);
    // Only the end of the read counts: with a hold from 4096, 100 bytes at 3996 end at 4096 and
    // pass, while the same read at 3997 waits.
    if (!g_holding || n == 0 || offset < 0 || uint64_t(offset) + n <= g_holdFrom ||
        std::this_thread::get_id() == g_holder)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_dev) != g_holdDev || uint64_t(st.st_ino) != g_holdIno)
        return;
    // Waiting gives up the mutex, so releaseReads can take it; the predicate sends spurious
    // wakeups back to sleep.
    g_holdChanged.wait(lock, [] { return !g_holding; });
}

using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

// RTLD_NEXT searches the objects after this one, so the lookup does not find the shim's own
// function and recurse.
PreadFn next(const char* name) {
    return reinterpret_cast<PreadFn>(::dlsym(RTLD_NEXT, name));
}

// Whether this read is one the armed fault fails (errno set then).
bool failsHere(int fd, size_t n, off_t offset) {
    if (!g_armed.load() || n == 0 || offset < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_dev) != g_dev.load() || uint64_t(st.st_ino) != g_ino.load())
        return false;
    const uint64_t begin = uint64_t(offset);
    // The range is half-open. With 512 bytes armed from 4096, 4096 bytes read at 0 or at 4608
    // pass, but the same read at 1 fails whole, though only its last byte lies in the range.
    if (begin + n <= g_from.load() || begin >= g_to.load())
        return false;
    g_failed.fetch_add(1);
    errno = g_error.load();
    return true;
}

// Whether this fsync is one the armed fault fails (errno set then).
bool syncFailsHere(int fd) {
    // Loaded once, so that the value tested against zero is the one put in errno.
    const int error = g_folderSyncError.load();
    struct stat st {};
    if (error == 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    errno = error;
    return true;
}

} // namespace

bool failReads(const std::string& path, uint64_t from, uint64_t length, int error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Disarmed while the values change, so a read that starts in between passes instead of
    // matching the new file against the old range.
    g_armed = false;
    g_dev = uint64_t(st.st_dev);
    g_ino = uint64_t(st.st_ino);
    g_from = from;
    g_to = from + length;
    g_error = error;
    g_failed = 0;
    g_armed = true;
    return true;
}

void stopFailingReads() {
    // The count stays, so failedReads still answers after the fault is lifted.
    g_armed = false;
}

uint64_t failedReads() {
    return g_failed.load();
}

void failFolderSyncs(int error) {
    g_folderSyncError = error;
}

bool holdReads(const std::string& path, uint64_t from) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    std::lock_guard<std::mutex> lock(g_holdLock);
    g_holdDev = uint64_t(st.st_dev);
    g_holdIno = uint64_t(st.st_ino);
    g_holdFrom = from;
    g_holder = std::this_thread::get_id();
    g_holding = true;
    return true;
}

void releaseReads() {
    std::lock_guard<std::mutex> lock(g_holdLock);
    g_holding = false;
    g_holdChanged.notify_all();
}

} // namespace Vorel::testkit

extern "C" {

ssize_t pread(int fd, void* buffer, size_t n, off_t offset) {
    // The hold comes before the fault test, so a fault armed while a reader waits applies to that
    // reader once it is released.
    Vorel::testkit::waitIfHeld(fd, n, offset);
    if (Vorel::testkit::failsHere(fd, n, offset))
        return -1;
    static const Vorel::testkit::PreadFn real = Vorel::testkit::next("pread");
    return real(fd, buffer, n, offset);
}

ssize_t pread64(int fd, void* buffer, size_t n, off_t offset) {
    Vorel::testkit::waitIfHeld(fd, n, offset);
    if (Vorel::testkit::failsHere(fd, n, offset))
        return -1;
    static const Vorel::testkit::PreadFn real = Vorel::testkit::next("pread64");
    return real(fd, buffer, n, offset);
}

int fsync(int fd) {
    if (Vorel::testkit::syncFailsHere(fd))
        return -1;
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

} // extern "C"
