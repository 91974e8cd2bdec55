#pragma once
// An image handler that passes every call to a file handler: the base of the tests' and fuzz targets'
// handlers that change one call (a fault, a sync that does not wait for the medium).

#include "storage/host/FileHandler.h"

#include <cstdint>
#include <string_view>

namespace Vorel::testkit {

class PassingHandler : public CoreFileHandler {
public:
    bool open(IDisk& owner, std::string_view name, uint64_t size) override {
        return file_.open(owner, name, size);
    }
    void close() override { file_.close(); }
    uint32_t readAt(void* buffer, uint64_t offset, uint32_t n) override {
        return file_.readAt(buffer, offset, n);
    }
    uint32_t writeAt(const void* buffer, uint64_t offset, uint32_t n) override {
        return file_.writeAt(buffer, offset, n);
    }
    uint64_t size() const override { return file_.size(); }
    bool sync() override { return file_.sync(); }

protected:
    FileHandler file_;
};

} // namespace Vorel::testkit
