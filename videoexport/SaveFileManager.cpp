#include "videoexport/SaveFileManager.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel::savevideo {

void SaveFileManager::setPath(const std::string& path) {
    path_ = current_ = path;
    counter_ = 0;
    const auto slash = path.rfind('/');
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

std::string SaveFileManager::nextFileName() {
    for (int tries = 0; tries < 100000; ++tries) {
        ++counter_;
        char number[16];
        std::snprintf(number, sizeof number, "_%02d", counter_);
        current_ = folder_ + name_ + number + extension_;
        struct stat st {};
        if (::lstat(current_.c_str(), &st) != 0)
            break;
    }
    return current_;
}

std::uint32_t SaveFileManager::freeSpace() const {
    if (!query_.availableBytes)
        return 0;
    const auto bytes = query_.availableBytes(folder_.empty() ? std::string(".") : folder_);
    if (!bytes)
        return 0;
    return *bytes >= 0x80000000ull ? 0x7FFFFFFFu : static_cast<std::uint32_t>(*bytes);
}

void SaveFileManager::deleteCurrentFile() {
    struct stat st {};
    if (!current_.empty() && ::lstat(current_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(current_.c_str());
}

bool SaveFileManager::sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace Vorel::savevideo
