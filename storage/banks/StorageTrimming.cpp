// Freeing and cutting a storage's recorded data at a time: whole partitions and banks outside the time are
// freed, and the one bank of each list that spans the time is cut to its frames on the kept side.
#include "storage/banks/StorageTrimming.h"
#include "storage/banks/BankTrimming.h"
#include "storage/model/BankPool.h"
#include "storage/model/Partition.h"
#include "storage/model/Storage.h"

namespace Vorel {

namespace {
// Unlinks the bank from its list, makes it free and hands it to its storage's free or damaged list.
bool releaseBank(Partition::BankList& list, Bank& bank, Storage* owner, bool writeBack) {
    // The bank leaves the list before it is made free, and it is made free before its record is
    // written, so the record stored is that of a free bank.
    list.remove(&bank);
    bank.makeFree();
    bool ok = true;
    if (owner != nullptr) {
        // A failed write only lowers the result; the bank still goes back to its storage.
        if (writeBack && !owner->writeBankRecord(bank))
            ok = false;
        owner->putBank(bank);
    }
    return ok;
}
} // namespace

bool trimPartitionListBefore(Partition& partition, unsigned type, const Spot& spot, bool writeBack) {
    Partition::BankList* list = partition.banksOfType(type);
    if (list == nullptr)
        return true;
    bool ok = true;
    // Works from the oldest bank on and relies on the list being in time order. With a spot at
    // 12:00, a bank 10:00-11:00 is freed, one from 11:30 to 12:30 is cut, and one beginning at
    // 12:00 ends the loop.
    while (Bank* bank = list->head()) {
        if (bank->begin >= spot)
            break;
        Storage* owner = partition.storage() != nullptr ? partition.storage() : bank->owner();
        if (bank->end < spot) {
            ok = releaseBank(*list, *bank, owner, writeBack) && ok;
            continue;
        }
        // The bank spans the spot. Only frame banks can be cut inside.
        if (isFrameBankType(type)) {
            ok = trimBankBefore(*bank, spot) && ok;
            // The cut may leave no frame on the kept side. The bank is then free by type but still
            // in the list, so it is released like a whole one.
            if (bank->type == Bank::FREE) {
                ok = releaseBank(*list, *bank, owner, writeBack) && ok;
            } else if (writeBack && owner != nullptr && !owner->writeBankRecord(*bank)) {
                ok = false;
            }
        }
        // At most one bank is cut. A bank of another type stays uncut at the head, so without this
        // break the loop would meet it again without end.
        break;
    }
    return ok;
}

bool trimPartitionListAfter(Partition& partition, unsigned type, const Spot& spot, bool writeBack) {
    Partition::BankList* list = partition.banksOfType(type);
    if (list == nullptr)
        return true;
    bool ok = true;
    // The mirror image, from the newest bank back. A bank ending exactly at the spot is kept.
    while (Bank* bank = list->tail()) {
        if (bank->end <= spot)
            break;
        Storage* owner = partition.storage() != nullptr ? partition.storage() : bank->owner();
        if (bank->begin > spot) {
            ok = releaseBank(*list, *bank, owner, writeBack) && ok;
            continue;
        }
        // Unlike the cut before a spot, this one is made for every listed type, not just frame
        // banks.
        ok = trimBankAfter(*bank, spot) && ok;
        if (bank->type == Bank::FREE) {
            ok = releaseBank(*list, *bank, owner, writeBack) && ok;
        } else if (writeBack && owner != nullptr && !owner->writeBankRecord(*bank)) {
            ok = false;
        }
        break;
    }
    return ok;
}

bool trimPartitionBefore(Partition& partition, const Spot& spot, bool writeBack) {
    bool ok = true;
    // The call stands left of the && so that the remaining lists are still trimmed after one has
    // failed; ok only remembers the failure.
    for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED; ++t)
        ok = trimPartitionListBefore(partition, t, spot, writeBack) && ok;
    return ok;
}

bool trimPartitionAfter(Partition& partition, const Spot& spot, bool writeBack) {
    bool ok = true;
    for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED; ++t)
        ok = trimPartitionListAfter(partition, t, spot, writeBack) && ok;
    return ok;
}

bool trimStorageBefore(Storage& storage, const Spot& spot, bool writeBack) {
    bool ok = true;
    while (Partition* p = storage.partitions().head()) {
        // Partitions are handled as banks are in a list: those wholly before the spot go, the one
        // that spans it is trimmed, and the first beginning at or after it ends the loop.
        const TimeRange range = p->range();
        if (range.begin >= spot)
            break;
        if (range.end < spot) {
            // The banks are freed while the partition still belongs to the storage; it goes back
            // to the pool last and is not used after that.
            ok = p->freeAllBanks(writeBack) && ok;
            storage.removePartition(*p);
            storage.pool().returnPartition(p);
            continue;
        }
        ok = trimPartitionBefore(*p, spot, writeBack) && ok;
        // Trimming can empty the spanning partition too, and an empty one is not left in the
        // storage.
        if (p->isEmpty()) {
            storage.removePartition(*p);
            storage.pool().returnPartition(p);
        }
        break;
    }
    return ok;
}

bool trimStorageAfter(Storage& storage, const Spot& spot, bool writeBack) {
    bool ok = true;
    // Runs from the newest partition back. One ending exactly at the spot stays whole.
    while (Partition* p = storage.partitions().tail()) {
        const TimeRange range = p->range();
        if (range.end <= spot)
            break;
        if (range.begin > spot) {
            ok = p->freeAllBanks(writeBack) && ok;
            storage.removePartition(*p);
            storage.pool().returnPartition(p);
            continue;
        }
        ok = trimPartitionAfter(*p, spot, writeBack) && ok;
        // Happens when the partition's range spans the spot but none of its banks kept anything.
        if (p->isEmpty()) {
            storage.removePartition(*p);
            storage.pool().returnPartition(p);
        }
        break;
    }
    return ok;
}

} // namespace Vorel
