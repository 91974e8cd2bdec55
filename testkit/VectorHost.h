#pragma once
// In-memory hosts for tests, benchmarks and fuzz targets: a host over a byte vector that counts and logs
// its transfers and can fail or shorten chosen ones, and the real host file with the same counts.

#include "storage/host/CoreFileHandler.h"
#include "storage/host/FileHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vorel::testkit {

struct HostCall {
    bool write;
    uint64_t offset;
    uint32_t n;
};

// The state behind a host; shared so that a test keeps it after the disk closes.
struct HostState {
    std::vector<uint8_t> bytes;
    // Every transfer in order (off for long benchmark runs, where the counts below suffice).
    bool logCalls = true;
    std::vector<HostCall> calls;
    // Transfer number failAt (counted from 0 over reads and writes) fails, or delivers only half when
    // shorten is set; -1 disables. failFrom makes every call from that number on fail. failRead, when
    // set, fails the reads whose number (counted from 0 over reads only) it answers true for.
    long failAt = -1;
    long failFrom = -1;
    bool shorten = false;
    bool refuseOpen = false;
    bool failSync = false; // sync() answers false
    std::function<bool(uint64_t read)> failRead;
    // Called on the reading thread before each read is served (a test may hold the read there).
    std::function<void()> beforeRead;
    long transfers = 0;
    uint64_t readCount = 0;
    uint64_t bytesRead = 0;

    size_t reads() const;
    size_t writes() const;

    // Fault loops fail the k-th host transfer of a run for k = 0, 1, 2, ... until a run meets no fault:
    // failAfter(k) arms transfer k from now, faultMet() tells after the run whether it was reached.
    void failAfter(long k) { failAt = transfers + k; }
    bool faultMet() const { return failAt >= 0 && transfers > failAt; }
};

// Reads and writes within the vector (a transfer past its end is cut short there, as a file's would be;
// the vector never grows).
class VectorHost : public CoreFileHandler {
public:
    explicit VectorHost(std::shared_ptr<HostState> state) : state_(std::move(state)) {}
    bool open(IDisk& owner, std::string_view name, uint64_t requestedSize) override;
    void close() override { open_ = false; }
    uint32_t readAt(void* buffer, uint64_t offset, uint32_t n) override;
    uint32_t writeAt(const void* buffer, uint64_t offset, uint32_t n) override;
    uint64_t size() const override { return open_ ? state_->bytes.size() : 0; }
    bool sync() override { return open_ && !state_->failSync; }

private:
    // How many bytes this call may move (n, n/2 or 0).
    uint32_t allowance(bool write, uint64_t offset, uint32_t n);

    std::shared_ptr<HostState> state_;
    bool open_ = false;
};

// The real host file (pread, from the page cache once read), counting its reads into the state and failing
// the reads that failRead names; the state's bytes are not used.
class CountingFileHost : public CoreFileHandler {
public:
    explicit CountingFileHost(std::shared_ptr<HostState> state) : state_(std::move(state)) {}
    bool open(IDisk& owner, std::string_view name, uint64_t size) override {
        return file_.open(owner, name, size);
    }
    void close() override { file_.close(); }
    uint32_t readAt(void* buffer, uint64_t offset, uint32_t n) override;
    uint32_t writeAt(const void* buffer, uint64_t offset, uint32_t n) override {
        return file_.writeAt(buffer, offset, n);
    }
    uint64_t size() const override { return file_.size(); }
    bool sync() override { return !state_->failSync && file_.sync(); }

private:
    FileHandler file_;
    std::shared_ptr<HostState> state_;
};

} // namespace Vorel::testkit
