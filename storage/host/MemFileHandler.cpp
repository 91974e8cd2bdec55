/*
 * Serves reads and writes from byte arrays kept in one process-wide registry. registerData puts an
 * array there, open claims it by the number in the disk's path unless it is marked as in use, and
 * close marks it free again, so the bytes outlive the handler. One mutex guards both maps, and
 * transfers look the array up anew under it instead of keeping a pointer.
 */
#include "storage/host/MemFileHandler.h"

#include "storage/host/IDisk.h"

#include <charconv>
#include <cstring>
#include <map>
#include <mutex>

namespace Vorel {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<uint32_t, std::vector<uint8_t>> data;
    std::map<uint32_t, bool> free; // true when no handler holds the array
};

Registry& registry() {
    static Registry r;
    return r;
}

// "memfile_<decimal>" and nothing else.
std::optional<uint32_t> parseMemPath(std::string_view path) {
    constexpr std::string_view prefix = "memfile_";
    if (path.size() <= prefix.size() || path.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const std::string_view digits = path.substr(prefix.size());
    uint32_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // "memfile_7" gives 7, and so does "memfile_007"; "memfile_7x" stops before the end and
    // "memfile_4294967296" does not fit, so both are refused. 4294967295 parses but equals kNoId,
    // the mark of a handler holding nothing.
    if (ec != std::errc() || end != digits.data() + digits.size() || id == MemFileHandler::kNoId)
        return std::nullopt;
    return id;
}

} // namespace

MemFileHandler::~MemFileHandler() {
    release();
}

void MemFileHandler::release() {
    if (id_ == kNoId)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // clearRegistry may have dropped the array while it was held; marking it free then would leave
    // an entry without data.
    if (r.data.count(id_) != 0)
        r.free[id_] = true;
    id_ = kNoId;
    memSize_ = 0;
}

bool MemFileHandler::open(IDisk& owner, std::string_view /*name*/, uint64_t /*requestedSize*/) {
    // The requested size is ignored: the array keeps its length.
    if (id_ != kNoId)
        return false;
    const std::optional<uint32_t> id = parseMemPath(owner.path());
    if (!id)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto data = r.data.find(*id);
    auto free = r.free.find(*id);
    // An id the free map does not know counts as in use.
    if (data == r.data.end() || free == r.free.end() || !free->second)
        return false;
    free->second = false;
    id_ = *id;
    memSize_ = data->second.size();
    return true;
}

void MemFileHandler::close() {
    release();
    FileHandler::close();
}

uint32_t MemFileHandler::readAt(void* buffer, uint64_t offset, uint32_t n) {
    // Subtracting instead of adding keeps the check from wrapping: with 100 bytes, offset 90 and n
    // 20, 20 > 10 refuses the whole read. Nothing is delivered in part.
    if (buffer == nullptr || id_ == kNoId || offset > memSize_ || n > memSize_ - offset)
        return 0;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.data.find(id_);
    // memSize_ dates from open, and registerData may have put in a shorter array since, so the
    // current length is checked too.
    if (it == r.data.end() || it->second.size() < offset + n)
        return 0;
    if (n != 0)
        std::memcpy(buffer, it->second.data() + offset, n);
    return n;
}

// Same limits as readAt; the bytes land in the registry's own array, where dataCopy finds them
// even after close.
uint32_t MemFileHandler::writeAt(const void* buffer, uint64_t offset, uint32_t n) {
    if (buffer == nullptr || id_ == kNoId || offset > memSize_ || n > memSize_ - offset)
        return 0;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.data.find(id_);
    if (it == r.data.end() || it->second.size() < offset + n)
        return 0;
    if (n != 0)
        std::memcpy(it->second.data() + offset, buffer, n);
    return n;
}

void MemFileHandler::registerData(uint32_t id, std::vector<uint8_t> bytes) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.data[id] = std::move(bytes);
    r.free[id] = true;
}

bool MemFileHandler::unregisterData(uint32_t id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto f = r.free.find(id);
    // An unknown id passes and counts as forgotten.
    if (f != r.free.end() && !f->second)
        return false;
    r.data.erase(id);
    r.free.erase(id);
    return true;
}

std::optional<std::vector<uint8_t>> MemFileHandler::dataCopy(uint32_t id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.data.find(id);
    if (it == r.data.end())
        return std::nullopt;
    return it->second;
}

bool MemFileHandler::isFree(uint32_t id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.free.find(id);
    return it != r.free.end() && it->second;
}

void MemFileHandler::clearRegistry() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.data.clear();
    r.free.clear();
}

} // namespace Vorel
