/*
 * Splits a chosen path into folder, name and extension and builds the numbered names of later
 * files from them. setPath must come first, as it sets the parts and resets the counter that
 * nextFileName advances. Finding and removing series members both go through one folder scan,
 * which recognises files by rebuilding their names.
 */
#include "videoexport/SaveFileManager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel::savevideo {

void SaveFileManager::setPath(const std::string& path) {
    path_ = current_ = path;
    counter_ = 0;
    const auto slash = path.rfind('/');
    // The folder keeps its slash, so names are simply appended: "/a/day.avi" gives "/a/", "day"
    // and ".avi".
    folder_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The extension is the base name's last dot on; a dot in a folder name is no extension, nor is a
    // leading dot (a hidden file's name).
    const auto dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        name_ = base;
        extension_.clear();
    } else {
        name_ = base.substr(0, dot);
        extension_ = base.substr(dot);
    }
}

std::string SaveFileManager::memberName(const std::string& name, long number, const std::string& extension) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "_%02ld", number);
    return name + digits + extension;
}

long SaveFileManager::memberNumber(const std::string& file, const std::string& name,
                                   const std::string& extension) {
    // At most nine digits: every number a series can reach, and no overflow.
    if (file.size() < name.size() + 3 + extension.size() ||
        file.size() > name.size() + 10 + extension.size() || file.compare(0, name.size(), name) != 0 ||
        file[name.size()] != '_' ||
        file.compare(file.size() - extension.size(), extension.size(), extension) != 0)
        return 0;
    // The length test above allows an underscore and two to nine digits, and it also keeps the
    // indexing inside the string.
    long n = 0;
    for (std::size_t i = name.size() + 1; i < file.size() - extension.size(); ++i) {
        if (file[i] < '0' || file[i] > '9')
            return 0;
        n = n * 10 + (file[i] - '0');
    }
    // Only the very spelling a split gives: "day_001.avi" is another file than "day_01.avi".
    return n > 0 && memberName(name, n, extension) == file ? n : 0;
}

std::string SaveFileManager::nextFileName() {
    ++counter_;
    current_ = folder_ + memberName(name_, counter_, extension_);
    return current_;
}

namespace {

std::vector<std::pair<long, std::string>> seriesOf(const SaveFileManager& names) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    const std::string folder = names.folder().empty() ? std::string(".") : names.folder();
    // A folder that cannot be read ends the loop without throwing, and the members found so far
    // are returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        const long n = SaveFileManager::memberNumber(file, names.fileName(), names.extension());
        std::error_code kind;
        // symlink_status does not follow links, so a link bearing a member's name is left out.
        if (n > 0 && it->symlink_status(kind).type() == std::filesystem::file_type::regular)
            found.emplace_back(n, names.folder() + file);
    }
    // Sorted by number, so 100 follows 99, where sorting by name would put "_100" before "_99".
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

std::vector<std::string> SaveFileManager::existingSeries(const std::string& path) {
    SaveFileManager names(FreeSpaceQuery{});
    names.setPath(path);
    std::vector<std::string> out;
    for (auto& [n, file] : seriesOf(names))
        out.push_back(file);
    return out;
}

void SaveFileManager::removeSeriesAfterCurrent() const {
    // With the counter at 2, _03 and above go and _01 and _02 stay; at 0 every numbered member
    // goes.
    for (const auto& [n, file] : seriesOf(*this))
        if (n > counter_)
            ::unlink(file.c_str());
}

std::uint32_t SaveFileManager::freeSpace() const {
    if (!query_.availableBytes)
        return 0;
    const auto bytes = query_.availableBytes(folder_.empty() ? std::string(".") : folder_);
    if (!bytes)
        return 0;
    // Held to the largest signed 32-bit value: 3 GiB free reads as 2,147,483,647.
    return *bytes >= 0x80000000ull ? 0x7FFFFFFFu : static_cast<std::uint32_t>(*bytes);
}

void SaveFileManager::deleteCurrentFile() {
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link is not removed.
    if (!current_.empty() && ::lstat(current_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(current_.c_str());
}

bool SaveFileManager::sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // stat follows links, so a link and its target count as the same file.
    if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace Vorel::savevideo
