#pragma once

// A Reelcast image opened for a benchmark's own walk: its disk, its storage (the image after the executable
// part, when there is one) and a play group over it. Throws when the image does not open.

#include "storage/host/PFilePool.h"
#include "storage/image/ZavroDisk.h"
#include "storage/model/BankPool.h"
#include "storage/model/StorageGroup.h"
#include "storage/reelcast/BankInfoScanner.h"
#include "storage/reelcast/ReelcastStorage.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Vorel::benchpeer {

struct OpenClip {
    PFilePool files{40, 40, 40, 0x4000};
    BankPool banks{40, 4};
    ZavroDisk disk;
    ReelcastStorage storage{banks};
    StorageGroup group{banks};

    explicit OpenClip(const std::string& path) {
        disk.setPath(path);
        if (!disk.open(false))
            throw std::runtime_error("cannot open " + path);
        StorageLayout layout(0, 1u << 20, 1u << 20);
        uint64_t found = 0;
        if (findBankInfoOffset(disk, found) && found <= UINT32_MAX)
            layout.setExecutableSize(uint32_t(found));
        if (!storage.open(disk, layout))
            throw std::runtime_error("cannot open the storage of " + path);
        group.open(StorageGroup::MODE_PLAY);
        group.addStorage(storage);
    }
    ~OpenClip() {
        group.removeStorage(storage);
        group.close();
        storage.detach();
        disk.close();
    }
};

} // namespace Vorel::benchpeer
