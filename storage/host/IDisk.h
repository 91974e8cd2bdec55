#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Vorel {

class PFile;
class PFileCursor;
class PFileManager;

// A host file seen as named windows. The derived disk tells where each window lies; the manager opens
// the host and hands out the windows.
class IDisk {
public:
    IDisk() = default;
    virtual ~IDisk() = default;
    IDisk(const IDisk&) = delete;
    IDisk& operator=(const IDisk&) = delete;

    // Opens the host through the manager; false (and not writable) when it cannot be opened.
    virtual bool open(bool writable);
    virtual void close();
    // The open host's written bytes made durable (fsync for a file); false when that failed.
    bool sync();
    // Size and base offset of the named window; false for a name the disk does not know.
    virtual bool locate(std::string_view name, uint32_t& size, uint64_t& base) = 0;

    PFile* openFile(std::string_view name, PFileCursor& cursor);
    void closeFile(PFile* file, PFileCursor& cursor);

    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    bool isWritable() const { return writable_; }
    bool isOpened() const { return opened_; }
    PFileManager* manager() const { return manager_; }
    void setManager(PFileManager* manager) { manager_ = manager; }

protected:
    std::string path_;
    bool writable_ = false;
    bool opened_ = false;
    PFileManager* manager_ = nullptr;
};

} // namespace Vorel
