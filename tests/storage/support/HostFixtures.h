#pragma once

// Hosts and disks for storage tests: an in-memory host that counts and logs its transfers and can fail
// or shorten a chosen call, a disk with a fixed table of windows, and temporary files.

#include "storage/host/CoreFileHandler.h"
#include "storage/host/IDisk.h"
#include "storage/host/PFileManager.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vorel::test {

struct HostCall {
    bool write;
    uint64_t offset;
    uint32_t n;
};

// The state behind a VectorHost; shared so a test keeps it after the disk closes.
struct HostState {
    std::vector<uint8_t> bytes;
    std::vector<HostCall> calls;
    // Transfer number failAt (counted from 0 over reads and writes) fails, or delivers only half when
    // shorten is set; -1 disables. failFrom makes every call from that number on fail.
    long failAt = -1;
    long failFrom = -1;
    bool shorten = false;
    bool refuseOpen = false;
    long transfers = 0;

    size_t reads() const;
    size_t writes() const;
};

class VectorHost : public CoreFileHandler {
public:
    explicit VectorHost(std::shared_ptr<HostState> state) : state_(std::move(state)) {}
    bool open(IDisk& owner, std::string_view name, uint64_t requestedSize) override;
    void close() override { open_ = false; }
    uint32_t readAt(void* buffer, uint64_t offset, uint32_t n) override;
    uint32_t writeAt(const void* buffer, uint64_t offset, uint32_t n) override;
    uint64_t size() const override { return open_ ? state_->bytes.size() : 0; }

private:
    // How many bytes call number k may move (n, n/2 or 0).
    uint32_t allowance(uint32_t n);

    std::shared_ptr<HostState> state_;
    bool open_ = false;
};

// A disk whose windows are a fixed table of name -> (size, base).
class TableDisk : public IDisk {
public:
    // Over an in-memory host.
    explicit TableDisk(std::shared_ptr<HostState> state);
    // Over a real file through the pooled FileHandler.
    explicit TableDisk(const std::string& path);
    ~TableDisk() override;

    void add(const std::string& name, uint32_t size, uint64_t base) { windows_[name] = {size, base}; }
    bool locate(std::string_view name, uint32_t& size, uint64_t& base) override;
    PFileManagerShareOneFile& fileManager() { return *manager_; }

private:
    std::unique_ptr<PFileManagerShareOneFile> manager_;
    std::map<std::string, std::pair<uint32_t, uint64_t>, std::less<>> windows_;
};

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::filesystem::path& p);
// Bytes 0..n-1 with a pattern that differs at every offset modulo 251.
std::vector<uint8_t> patternBytes(size_t n, uint8_t seed = 0);
// Runs a python3 snippet (argv after the script are args); returns its stdout, fails the test on error.
std::string runPython(const std::string& script, const std::vector<std::string>& args = {});

} // namespace Vorel::test
