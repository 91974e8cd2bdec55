#pragma once

#include <cstdint>

namespace Vorel {

class ZavroDisk;
class ZavroDiskFileSizeDeterminer;

// Finds the disk image in an open host: probes each whole MiB (and, with a window smaller than a MiB, a
// final partial MiB that holds a whole window) for a valid disk header followed by the Reelcast signature
// block. offset receives the image's first byte in the host. A null determiner probes with 1 MiB windows.
// The disk is left without a determiner whatever the outcome.
bool findBankInfoOffset(ZavroDisk& disk, uint64_t& offset, ZavroDiskFileSizeDeterminer* determiner = nullptr);

} // namespace Vorel
