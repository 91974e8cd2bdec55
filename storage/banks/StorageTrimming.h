#pragma once

#include "foundation/Spot.h"

namespace Vorel {

class Partition;
class Storage;

// Cuts a storage's recorded data before (after) a time: partitions wholly outside are freed, and in the one
// that spans the time every bank list is cut (banks wholly outside freed, the one that spans it cut to its
// frames on the kept side). Banks are written back when asked. False when a bank could not be cut or a
// write-back failed.
bool trimStorageBefore(Storage& storage, const Spot& spot, bool writeBack);
bool trimStorageAfter(Storage& storage, const Spot& spot, bool writeBack);
// The same for one partition, or for one bank list of it.
bool trimPartitionBefore(Partition& partition, const Spot& spot, bool writeBack);
bool trimPartitionAfter(Partition& partition, const Spot& spot, bool writeBack);
bool trimPartitionListBefore(Partition& partition, unsigned type, const Spot& spot, bool writeBack);
bool trimPartitionListAfter(Partition& partition, unsigned type, const Spot& spot, bool writeBack);

} // namespace Vorel
