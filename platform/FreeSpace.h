#pragma once

// Free space of an export's target folder, as both exports check it before they write.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Vorel {

struct FreeSpaceQuery {
    // Bytes available to this (unprivileged) caller on the file system holding the folder; nothing
    // when the folder cannot be queried. Default: statvfs, f_bavail * f_frsize.
    std::function<std::optional<std::uint64_t>(const std::string& folder)> availableBytes;
    // Whether the folder lies on the system drive. Default: the same device (st_dev) as "/".
    std::function<bool(const std::string& folder)> onSystemDrive;

    static FreeSpaceQuery system();
};

// The usable free bytes of folder for an export: 0 when the query fails; 4 GiB or more gives
// 0x7FFFFFFF; on the system drive 100 MiB (104,857,600 bytes) is held back (0 below that); otherwise
// the value, at most 0x7FFFFFFF.
std::uint32_t freeSpaceForExport(const std::string& folder,
                                 const FreeSpaceQuery& query = FreeSpaceQuery::system());

} // namespace Vorel
