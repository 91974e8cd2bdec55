/*
 * Serves window lookups from a name table and hands the base disk a file manager that makes its
 * hosts. Each constructor sets the path and registers the manager.
 */
#include "testkit/TableDisk.h"

namespace Vorel::testkit {

// The factory captures the shared state, so hosts it makes work on the same bytes.
TableDisk::TableDisk(std::shared_ptr<HostState> state)
    : TableDisk([state] { return std::unique_ptr<CoreFileHandler>(std::make_unique<VectorHost>(state)); },
                "vector-host") {}

TableDisk::TableDisk(const std::string& path) : manager_(std::make_unique<PFileManagerShareOneFile>()) {
    path_ = path;
    setManager(manager_.get());
}

TableDisk::TableDisk(PFileManagerShareOneFile::HandlerFactory host, const std::string& path)
    : manager_(std::make_unique<PFileManagerShareOneFile>(std::move(host))) {
    path_ = path;
    setManager(manager_.get());
}

// Closing happens here because manager_ is destroyed once this body ends.
TableDisk::~TableDisk() {
    if (isOpened())
        close();
}

// Sizes 100 and 50 from base 0 get bases 0 and 100, and 150 is returned.
uint64_t TableDisk::addSections(const std::vector<Section>& sections, uint64_t base) {
    for (const Section& s : sections) {
        add(s.name, s.size, base);
        base += s.size;
    }
    return base;
}

// An unknown name leaves size and base untouched.
bool TableDisk::locate(std::string_view name, uint32_t& size, uint64_t& base) {
    auto it = windows_.find(name);
    if (it == windows_.end())
        return false;
    size = it->second.first;
    base = it->second.second;
    return true;
}

} // namespace Vorel::testkit
