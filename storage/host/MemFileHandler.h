#pragma once

#include "storage/host/FileHandler.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Vorel {

// A host held in memory, registered under a number and opened through a disk whose path is
// "memfile_<n>". It is chosen only by a handler factory given to the file manager (tests, fuzzing),
// never by looking at a user's path. The array never grows: transfers past its end fail.
class MemFileHandler : public FileHandler {
public:
    static constexpr uint32_t kNoId = 0xFFFFFFFFu;

    MemFileHandler() = default;
    ~MemFileHandler() override;

    bool open(IDisk& owner, std::string_view name, uint64_t requestedSize) override;
    void close() override;
    uint32_t readAt(void* buffer, uint64_t offset, uint32_t n) override;
    uint32_t writeAt(const void* buffer, uint64_t offset, uint32_t n) override;
    uint64_t size() const override { return memSize_; }
    bool sync() override { return true; }

    uint32_t id() const { return id_; }

    // The registry of arrays. Registering an id replaces its array and marks it free.
    static void registerData(uint32_t id, std::vector<uint8_t> bytes);
    // Forgets an id; false while a handler holds it.
    static bool unregisterData(uint32_t id);
    // A copy of the array (what writes left there), or nothing for an unknown id.
    static std::optional<std::vector<uint8_t>> dataCopy(uint32_t id);
    static bool isFree(uint32_t id);
    // Empties both registries (at exit, or between tests).
    static void clearRegistry();

private:
    void release();

    uint32_t id_ = kNoId;
    uint64_t memSize_ = 0;
};

} // namespace Vorel
