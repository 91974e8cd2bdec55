/*
 * Puts a finished file in its target's place. The caller takes a name from temporarySibling, fills
 * that file, and hands both paths to renameOver. The contents must be complete by then, because
 * renameOver syncs only the folder, which it finds through folderOf.
 */
#include "foundation/ReplaceFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Vorel {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // For "/a" the slash is at 0, and the substr below would give an empty path instead of the
    // root.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string temporarySibling(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    char tail[48];
    std::snprintf(tail, sizeof tail, ".%ld-%u.part", static_cast<long>(::getpid()), counter.fetch_add(1) + 1);
    // The longest name of one folder entry on the file systems in use (NAME_MAX).
    constexpr std::size_t longestName = 255;
    // With the 12-byte tail ".1234-1.part", names up to 242 bytes keep the long form: 1 + 242 + 12
    // = 255.
    if (1 + name.size() + std::strlen(tail) > longestName)
        return folder + ".export" + tail;
    return folder + "." + name + tail;
}

ReplaceResult renameOver(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return {ReplaceResult::renameFailed, errno};
    const int dir = ::open(folderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return {ReplaceResult::folderSyncFailed, errno};
    ReplaceResult result;
    while (::fsync(dir) != 0) {
        // A signal may interrupt fsync; only other errors end the loop.
        if (errno != EINTR) {
            result = {ReplaceResult::folderSyncFailed, errno};
            break;
        }
    }
    ::close(dir);
    return result;
}

} // namespace Vorel
