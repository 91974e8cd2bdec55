/*
 * Steps through an open host and reports where a disk image begins. The determiner, installed on
 * the disk during the search, turns a decimal probe number into a window size and position, and
 * the same number names the window a cursor opens. offset is written only on a hit.
 */
#include "storage/reelcast/BankInfoScanner.h"

#include "storage/host/PFileCursor.h"
#include "storage/image/ZavroDisk.h"
#include "storage/image/ZavroDiskHeader.h"
#include "storage/reelcast/ReelcastInfoSignature.h"

#include <string>

namespace Vorel {

bool findBankInfoOffset(ZavroDisk& disk, uint64_t& offset, ZavroDiskFileSizeDeterminer* determiner) {
    ZavroDiskFileSizeDeterminerForScan byMiB;
    ZavroDiskFileSizeDeterminer* probes = determiner != nullptr ? determiner : &byMiB;
    disk.setDeterminer(probes);
    // Runs on every return; byMiB lives in this stack frame, so the disk must not keep its
    // address.
    struct Uninstall {
        ZavroDisk& disk;
        ~Uninstall() { disk.setDeterminer(nullptr); }
    } uninstall{disk};

    if (!disk.isOpened())
        return false;
    uint32_t window = 0;
    uint64_t step = 0;
    if (!probes->determine(window, step, "00001") || window == 0 || step == 0)
        return false;
    const uint64_t hostSize = disk.hostSize();
    // With a 16 KiB window and a 1 MiB step, a host of 3 MiB + 20 KiB gets 4 probes, one of 3 MiB
    // + 10 KiB gets 3.
    const uint64_t count = hostSize / step + (hostSize % step >= window ? 1 : 0);

    uint8_t expected[reelcastSignatureSize];
    makeReelcastInfoSignature(expected);
    uint8_t block[reelcastSignatureSize];
    for (uint64_t n = 0; n < count; ++n) {
        const std::string name = std::to_string(n);
        PFileCursor cursor;
        // A window that does not open ends the search, whereas a mismatch moves on to the next.
        if (!cursor.open(disk, name, PFileCursor::ModeRead) || !cursor.seek(0))
            return false;
        ZavroDiskHeader header;
        if (header.read(cursor) && header.isValid() && readSignatureBlock(cursor, block) &&
            verifyReelcastInfoSignature(block, expected)) {
            uint32_t size = 0;
            uint64_t at = 0;
            probes->determine(size, at, name);
            offset = at;
            return true;
        }
    }
    return false;
}

} // namespace Vorel
