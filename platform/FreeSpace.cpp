/*
 * Turns a folder's free space into one 32-bit count for an export, through two replaceable
 * queries, one for the bytes and one for the drive. system() fills both from statvfs and stat, and
 * an unset or failed byte query ends as 0.
 */
#include "platform/FreeSpace.h"

#include <algorithm>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace Vorel {

FreeSpaceQuery FreeSpaceQuery::system() {
    FreeSpaceQuery q;
    q.availableBytes = [](const std::string& folder) -> std::optional<std::uint64_t> {
        struct statvfs vfs {};
        if (folder.empty() || ::statvfs(folder.c_str(), &vfs) != 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    };
    q.onSystemDrive = [](const std::string& folder) {
        struct stat root {
        }, here{};
        if (folder.empty() || ::stat("/", &root) != 0 || ::stat(folder.c_str(), &here) != 0)
            return false;
        return root.st_dev == here.st_dev;
    };
    return q;
}

std::uint32_t freeSpaceForExport(const std::string& folder, const FreeSpaceQuery& query) {
    constexpr std::uint64_t kCap = 0x7FFFFFFF;
    constexpr std::uint64_t kSystemReserve = 104'857'600;
    const std::optional<std::uint64_t> avail =
        query.availableBytes ? query.availableBytes(folder) : std::nullopt;
    if (!avail)
        return 0;
    if (*avail >= (std::uint64_t{1} << 32))
        return static_cast<std::uint32_t>(kCap);
    // Comes after the 4 GiB test, so the subtraction fits 32 bits: 3 GiB here gives 3,116,367,872,
    // which is not capped to kCap. A failed drive query counts as another drive, with nothing held
    // back.
    if (query.onSystemDrive && query.onSystemDrive(folder))
        return *avail < kSystemReserve ? 0 : static_cast<std::uint32_t>(*avail - kSystemReserve);
    return static_cast<std::uint32_t>(std::min(*avail, kCap));
}

} // namespace Vorel
