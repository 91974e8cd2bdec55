#pragma once
// A disk whose windows are a table of name -> (size, base) over one host: in memory, a real file, or any
// host a factory makes.

#include "storage/host/IDisk.h"
#include "storage/host/PFileManager.h"
#include "testkit/VectorHost.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vorel::testkit {

struct Section {
    std::string name;
    uint32_t size;
};

class TableDisk : public IDisk {
public:
    // Over an in-memory host.
    explicit TableDisk(std::shared_ptr<HostState> state);
    // Over a real file through the pooled FileHandler.
    explicit TableDisk(const std::string& path);
    // Over the hosts the factory makes, named path.
    TableDisk(PFileManagerShareOneFile::HandlerFactory host, const std::string& path);
    ~TableDisk() override;

    void add(const std::string& name, uint32_t size, uint64_t base) { windows_[name] = {size, base}; }
    // The sections one after another from `base`, in the order given; where the last one ends.
    uint64_t addSections(const std::vector<Section>& sections, uint64_t base = 0);
    bool has(std::string_view name) const { return windows_.find(name) != windows_.end(); }
    bool locate(std::string_view name, uint32_t& size, uint64_t& base) override;
    PFileManagerShareOneFile& fileManager() { return *manager_; }

private:
    std::unique_ptr<PFileManagerShareOneFile> manager_;
    std::map<std::string, std::pair<uint32_t, uint64_t>, std::less<>> windows_;
};

} // namespace Vorel::testkit
