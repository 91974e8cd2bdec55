#pragma once
// The names of an export's files (the first as chosen, then "name_NN.ext" for each split), the free space
// at their folder, and removing the current file.

#include "platform/FreeSpace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorel::savevideo {

class SaveFileManager {
public:
    explicit SaveFileManager(FreeSpaceQuery query = FreeSpaceQuery::system()) : query_(std::move(query)) {}

    void setFreeSpaceQuery(FreeSpaceQuery query) { query_ = std::move(query); }
    // path and the current path; the split counter back to 0.
    void setPath(const std::string& path);
    // The next split name: folder and memberName of the next counter. The names are fixed by the counter
    // (a member of an older series of that name is replaced, once the new member is whole), so a new
    // series never interleaves with an old one.
    std::string nextFileName();
    // The one naming rule of a series, which the replace question, the writer and the removal of an older
    // series all follow: member n of "name.ext" is "name_NN.ext", n with at least two digits (name_01,
    // name_99, name_100, name_1000). memberNumber is its inverse: n for a file name that memberName gives
    // exactly, 0 for any other ("name_1", "name_001", "name_+1").
    static std::string memberName(const std::string& name, long number, const std::string& extension);
    static long memberNumber(const std::string& file, const std::string& name, const std::string& extension);
    // The existing members of the series of path (regular files whose names memberNumber takes), in
    // number order.
    static std::vector<std::string> existingSeries(const std::string& path);
    // Removes the members of an older series numbered above the current counter: what is left of an
    // older, longer series once the new one has ended.
    void removeSeriesAfterCurrent() const;
    // Bytes available at the folder: 0 when the query fails, at most 0x7FFFFFFF.
    std::uint32_t freeSpace() const;
    // Removes the current file when it is a regular file; errors are ignored.
    void deleteCurrentFile();

    const std::string& path() const { return path_; }
    const std::string& currentPath() const { return current_; }
    const std::string& folder() const { return folder_; }
    const std::string& fileName() const { return name_; }
    const std::string& extension() const { return extension_; }
    int counter() const { return counter_; }

    // Whether two paths name the same file (device and inode); false when either does not exist.
    static bool sameFile(const std::string& a, const std::string& b);

private:
    FreeSpaceQuery query_;
    std::string path_, current_, folder_, name_, extension_;
    int counter_ = 0;
};

} // namespace Vorel::savevideo
