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

// The copy in hand on this thread: where to return to when a page of it cannot be read.
struct Guard {
    sigjmp_buf jump;
    const uint8_t* begin;
    const uint8_t* end;
};
// Volatile: the copy between its two stores must not let the compiler drop them.
thread_local Guard* volatile t_guard = nullptr;
struct sigaction g_previous {};

// The handling installed before ours, as if ours had never been: its handler called, or the default.
void passOn(int signal, siginfo_t* info, void* context) {
    const bool sent = info == nullptr || info->si_code <= 0; // by kill, tgkill, sigqueue
    if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
        if (g_previous.sa_sigaction != nullptr)
            g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler == SIG_IGN && sent)
        return;
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    // The default ends the program (a fault cannot be ignored): a faulting access runs again under it, a
    // sent signal is raised again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    if (sent)
        ::raise(SIGBUS);
}

void onBusError(int signal, siginfo_t* info, void* context) {
    Guard* guard = t_guard;
    if (guard != nullptr && info != nullptr && (info->si_code == BUS_ADRERR || info->si_code == BUS_OBJERR)) {
        const auto* at = static_cast<const uint8_t*>(info->si_addr);
        if (at >= guard->begin && at < guard->end) {
            t_guard = nullptr;
            siglongjmp(guard->jump, 1);
        }
    }
    passOn(signal, info, context);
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
    Guard guard;
    guard.begin = from;
    guard.end = from + n;
    if (sigsetjmp(guard.jump, 0) != 0)
        return false;
    t_guard = &guard;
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
        std::lock_guard<std::mutex> lock(mapLock_);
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
    std::unique_lock<std::mutex> lock(mapLock_);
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
