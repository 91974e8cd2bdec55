/*
 * Moves bytes between callers and a shared vector or a real file, with faults injected on the way.
 * Vector transfers first go through allowance, which logs and numbers them and decides how much
 * may move; the copy is then cut at the vector's end. The state is shared, so counts run on across
 * hosts over it.
 */
#include "testkit/VectorHost.h"

#include <algorithm>
#include <cstring>

namespace Vorel::testkit {

size_t HostState::reads() const {
    size_t n = 0;
    for (const auto& c : calls)
        n += c.write ? 0 : 1;
    return n;
}

// Both counts come from the log, so they stay at 0 while logCalls is off.
size_t HostState::writes() const {
    return calls.size() - reads();
}

bool VectorHost::open(IDisk&, std::string_view, uint64_t) {
    open_ = !state_->refuseOpen;
    return open_;
}

// The transfer number advances before a fault is chosen, so a failed call uses up its number too.
// A read refused by failRead moves nothing even when shorten is set.
uint32_t VectorHost::allowance(bool write, uint64_t offset, uint32_t n) {
    if (state_->logCalls)
        state_->calls.push_back({write, offset, n});
    const long k = state_->transfers++;
    if (!write) {
        const uint64_t read = state_->readCount++;
        if (state_->failRead && state_->failRead(read))
            return 0;
    }
    if (k == state_->failAt || (state_->failFrom >= 0 && k >= state_->failFrom))
        return state_->shorten ? n / 2 : 0;
    return n;
}

uint32_t VectorHost::readAt(void* buffer, uint64_t offset, uint32_t n) {
    if (state_->beforeRead)
        state_->beforeRead();
    const uint32_t allowed = allowance(false, offset, n);
    if (!open_ || offset > state_->bytes.size())
        return 0;
    // With 100 bytes, a read of 20 at offset 90 delivers 10; at offset 100 it delivers 0.
    const uint32_t avail = static_cast<uint32_t>(std::min<uint64_t>(allowed, state_->bytes.size() - offset));
    std::memcpy(buffer, state_->bytes.data() + offset, avail);
    state_->bytesRead += avail;
    return avail;
}

uint32_t VectorHost::writeAt(const void* buffer, uint64_t offset, uint32_t n) {
    const uint32_t allowed = allowance(true, offset, n);
    if (!open_ || offset > state_->bytes.size())
        return 0;
    const uint32_t avail = static_cast<uint32_t>(std::min<uint64_t>(allowed, state_->bytes.size() - offset));
    std::memcpy(state_->bytes.data() + offset, buffer, avail);
    return avail;
}

// A read refused by failRead is counted but does not reach the file.
uint32_t CountingFileHost::readAt(void* buffer, uint64_t offset, uint32_t n) {
    const uint64_t read = state_->readCount++;
    if (state_->failRead && state_->failRead(read))
        return 0;
    const uint32_t got = file_.readAt(buffer, offset, n);
    state_->bytesRead += got;
    return got;
}

} // namespace Vorel::testkit
