/*
 * Carries out the file-system steps that bring an export from a new file to its target's place,
 * each a thin layer over a Linux call. A caller asks whether the target may be replaced, creates a
 * new file, claims its size and writes it, then sets its mode and syncs it before the rename. No
 * state is kept between calls: the descriptor from createNew links them and stays the caller's to
 * close. System failures come back as values: a text, an errno, a result or false.
 */
#include "ClipExtractor/ExportFileOps.h"

#include "foundation/ReplaceFile.h"
#include "foundation/WriteAll.h"
#include "storage/host/FileHandler.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel::clipextractor {

std::string ExportFileOps::targetRefusal(const std::string& path) {
    // The longest path the system takes counts its closing NUL.
    if (path.size() >= PATH_MAX)
        return "the target's path is " + std::to_string(path.size()) + " bytes long; the system takes " +
               std::to_string(PATH_MAX - 1) + " at most.";
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The name limit belongs to the file system that holds the folder, so the folder is asked;
    // NAME_MAX stands in when it gives no limit or cannot be asked.
    long longest = ::pathconf(folderOf(path).c_str(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    if (name.size() > std::size_t(longest))
        return "the target's name is " + std::to_string(name.size()) + " bytes long; its folder takes " +
               std::to_string(longest) + " at most.";
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // ENOENT also means a missing parent folder, so such a path passes here and fails only
        // when a file is created in it.
        if (errno == ENOENT)
            return {};
        return std::string("the target cannot be looked up (") + std::strerror(errno) + ").";
    }
    const char* kind = S_ISREG(st.st_mode)                          ? nullptr
                       : S_ISLNK(st.st_mode)                        ? "a symbolic link"
                       : S_ISDIR(st.st_mode)                        ? "a folder"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISFIFO(st.st_mode)                       ? "a FIFO (a named pipe)"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                    : "not a regular file";
    if (kind == nullptr)
        return {};
    return std::string("the target is ") + kind + "; only a regular file is replaced by an export.";
}

int ExportFileOps::createNew(const std::string& path) {
    return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
}

int ExportFileOps::allocate(int fd, uint64_t size) {
    // off_t is signed: a larger size would turn negative in the cast below.
    if (size > uint64_t(INT64_MAX))
        return EFBIG;
    for (;;) {
        // Mode 0 also extends the file to size, so a later write inside it needs no new room.
        if (::fallocate(fd, 0, 0, off_t(size)) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

bool ExportFileOps::writeAt(int fd, const void* data, std::size_t n, uint64_t offset) {
    return writeAllAt(fd, data, n, offset) == n;
}

bool ExportFileOps::syncFile(int fd) {
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool ExportFileOps::syncFolder(const std::string& folder) {
    // A bare file name has no folder part; an empty folder therefore means the current one.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = syncFile(fd);
    ::close(fd);
    return ok;
}

ReplaceResult ExportFileOps::renameOver(const std::string& from, const std::string& to) {
    return Vorel::renameOver(from, to);
}

unsigned ExportFileOps::currentUmask() {
    // This value stays when the status file cannot be opened or holds no readable Umask line.
    unsigned mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::strncmp(line, "Umask:", 6) == 0) {
                unsigned v = 0;
                // The mask is printed in octal: "0022" read with %o gives 022, where %d would give
                // 22.
                if (std::sscanf(line + 6, "%o", &v) == 1)
                    mask = v;
                break;
            }
        std::fclose(f);
    }
    return mask & 0777;
}

void ExportFileOps::startWriteback(int fd, uint64_t offset, uint64_t n) {
    if (fd >= 0)
        (void)::sync_file_range(fd, off64_t(offset), off64_t(n), SYNC_FILE_RANGE_WRITE);
}

bool ExportFileOps::makeExecutable(int fd) {
    // fchmod does not apply the umask itself, so it is taken off here: 022 turns 0777 into 0755.
    return ::fchmod(fd, mode_t(0777 & ~currentUmask())) == 0;
}

void ExportFileOps::closeFile(int fd) {
    if (fd >= 0)
        ::close(fd);
}

std::unique_ptr<CoreFileHandler> ExportFileOps::makeHandler() {
    return std::make_unique<FileHandler>();
}

void ExportFileOps::sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace Vorel::clipextractor
