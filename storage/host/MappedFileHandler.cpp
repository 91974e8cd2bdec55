#include "storage/host/MappedFileHandler.h"

#include "storage/host/IDisk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

namespace Vorel {

namespace {

// A bus error inside a guarded copy returns to the copy, which fails; any other one is handled as if
// this handler had never been installed.
// Volatile: the copy between its two stores must not let the compiler drop them.
thread_local sigjmp_buf* volatile t_guard = nullptr;
struct sigaction g_previous {};

void onBusError(int, siginfo_t*, void*) {
    if (sigjmp_buf* guard = t_guard) {
        t_guard = nullptr;
        siglongjmp(*guard, 1);
    }
    // The faulting access runs again under the handling that was there before.
    ::sigaction(SIGBUS, &g_previous, nullptr);
}

void installBusHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        // Not blocked in the handler: the jump out of it leaves the thread's signal mask as it was.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previous);
    });
}

// Copies n bytes out of the mapping; false when a page of it could not be read.
__attribute__((noinline)) bool guardedCopy(void* out, const uint8_t* from, uint32_t n) {
    sigjmp_buf here;
    if (sigsetjmp(here, 0) != 0)
        return false;
    t_guard = &here;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(out, from, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard = nullptr;
    return true;
}

} // namespace

MappedFileHandler::~MappedFileHandler() {
    MappedFileHandler::close();
}

bool MappedFileHandler::open(IDisk& owner, std::string_view name, uint64_t requestedSize) {
    if (owner.isWritable() || !FileHandler::open(owner, name, requestedSize))
        return false;
    const uint64_t bytes = size();
    if (bytes == 0 || bytes > uint64_t(SIZE_MAX))
        return true;
#if defined(__SANITIZE_THREAD__)
    // The race checker does not survive a second jump out of a bus error handler: read with pread.
    return true;
#endif
    installBusHandler();
    void* at = ::mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED, fd(), 0);
    if (at == MAP_FAILED)
        return true; // read with pread instead
    map_ = static_cast<const uint8_t*>(at);
    mapped_ = bytes;
    return true;
}

void MappedFileHandler::close() {
    if (map_ != nullptr)
        ::munmap(const_cast<uint8_t*>(map_), size_t(mapped_));
    map_ = nullptr;
    mapped_ = 0;
    FileHandler::close();
}

uint32_t MappedFileHandler::readAt(void* buffer, uint64_t offset, uint32_t n) {
    if (map_ == nullptr)
        return FileHandler::readAt(buffer, offset, n);
    // As pread: nothing at or past the end, and a read reaching past it delivers the bytes up to it.
    if (buffer == nullptr || offset >= mapped_)
        return 0;
    const uint32_t take = uint32_t(std::min<uint64_t>(n, mapped_ - offset));
    if (guardedCopy(buffer, map_ + offset, take))
        return take;
    // A page that did not read: the file was cut before its end (the bytes up to the cut are delivered,
    // as pread delivers them), or the medium failed.
    const uint64_t now = queryFileSize(fd(), isRaw());
    if (now < offset + take) {
        const uint32_t kept = now > offset ? uint32_t(now - offset) : 0;
        if (kept > 0 && !guardedCopy(buffer, map_ + offset, kept)) {
            noteReadFault(EIO, offset, mapped_);
            return 0;
        }
        noteReadFault(0, std::max(offset, now), mapped_);
        return kept;
    }
    noteReadFault(EIO, offset, mapped_);
    return 0;
}

} // namespace Vorel
