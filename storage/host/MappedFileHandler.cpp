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
    length_ = size();
#if defined(__SANITIZE_THREAD__)
    // The race checker does not survive a second jump out of a bus error handler: read with pread.
    return true;
#endif
    if (length_ > 0) {
        installBusHandler();
        mappable_ = true;
    }
    return true;
}

void MappedFileHandler::close() {
    {
        std::lock_guard<SpinLock> lock(mapLock_);
        for (Piece& p : pieces_)
            letGo(p);
        uses_ = 0;
    }
    mappable_ = false;
    length_ = 0;
    FileHandler::close();
}

void MappedFileHandler::letGo(Piece& piece) {
    if (piece.at != nullptr)
        ::munmap(const_cast<uint8_t*>(piece.at), size_t(piece.length));
    piece = Piece();
}

const MappedFileHandler::Piece* MappedFileHandler::pieceAt(uint64_t offset) {
    const uint64_t begin = offset / pieceBytes * pieceBytes;
    Piece* oldest = &pieces_[0];
    for (Piece& p : pieces_) {
        if (p.at != nullptr && p.begin == begin) {
            p.used = ++uses_;
            return &p;
        }
        if (p.used < oldest->used)
            oldest = &p;
    }
    letGo(*oldest);
    const uint64_t length = std::min<uint64_t>(pieceBytes, length_ - begin);
    void* at = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fd(), off_t(begin));
    if (at == MAP_FAILED)
        return nullptr;
    *oldest = Piece{begin, length, static_cast<const uint8_t*>(at), ++uses_};
    return oldest;
}

uint32_t MappedFileHandler::readAt(void* buffer, uint64_t offset, uint32_t n) {
    if (!mappable_)
        return FileHandler::readAt(buffer, offset, n);
    // As pread: nothing at or past the end, and a read reaching past it delivers the bytes up to it.
    if (buffer == nullptr || offset >= length_)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t take = uint32_t(std::min<uint64_t>(n, length_ - offset));
    std::unique_lock<SpinLock> lock(mapLock_);
    uint32_t done = 0;
    while (done < take) {
        const uint64_t at = offset + done;
        const Piece* piece = pieceAt(at);
        if (piece == nullptr) {
            // No room to map it: the rest with pread.
            lock.unlock();
            return done + FileHandler::readAt(out + done, at, take - done);
        }
        const uint8_t* from = piece->at + (at - piece->begin);
        const uint32_t part = uint32_t(std::min<uint64_t>(take - done, piece->begin + piece->length - at));
        if (!guardedCopy(out + done, from, part)) {
            // A page that did not read: the file was cut before its end (the bytes up to the cut are
            // delivered, as pread delivers them), or the medium failed.
            const uint64_t now = queryFileSize(fd(), isRaw());
            const uint32_t kept = now > at ? uint32_t(std::min<uint64_t>(now - at, part)) : 0;
            if (now >= at + part || (kept > 0 && !guardedCopy(out + done, from, kept))) {
                noteReadFault(EIO, at, length_);
                return 0;
            }
            noteReadFault(0, std::max(at, now), length_);
            return done + kept;
        }
        done += part;
    }
    return take;
}

} // namespace Vorel
