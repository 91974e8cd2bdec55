// Freeing and cutting a storage's recorded data at a time: whole partitions and banks outside the time are
// freed, and the one bank of each list that spans the time is cut to its frames on the kept side.
#include "storage/BankPool.h"
#include "storage/BankTrimming.h"
#include "storage/Partition.h"
#include "storage/Storage.h"

namespace Vorel {

namespace {
// Unlinks the bank from its list, makes it free and hands it to its storage's free or damaged list.
bool releaseBank(Partition::BankList& list, Bank& bank, Storage* owner, bool writeBack) {
    // The bank leaves the list before it is freed, so the list never holds a free bank from here.
    list.remove(&bank);
    bank.makeFree();
    bool ok = true;
    if (owner != nullptr) {
        // Written after makeFree, so the record shows the bank as free. A failed write changes
        // only the result; the bank is still handed over.
        if (writeBack && !owner->writeBankRecord(bank))
            ok = false;
        owner->putBank(bank);
    }
    return ok;
}
} // namespace

// Works from the head of a list in time order. With banks 1-10, 11-20 and 21-30 and spot 15, the
// first is freed, the second is cut and the third is not reached.
bool Partition::trimListBefore(unsigned type, const Spot& spot, bool writeBack) {
    BankList* list = banksOfType(type);
    if (list == nullptr)
        return true;
    bool ok = true;
    while (Bank* bank = list->head()) {
        if (bank->begin >= spot)
            break;
        // Looked up before the release, while the bank is still in place. Without any owner,
        // nothing is written or handed back.
        Storage* owner = storage_ != nullptr ? storage_ : bank->owner();
        if (bank->end < spot) {
            // The call stands left of the &&, so it runs even after an earlier failure; a failure
            // is remembered but does not stop the trimming.
            ok = releaseBank(*list, *bank, owner, writeBack) && ok;
            continue;
        }
        // The bank spans the spot. Only frame banks can be cut inside.
        if (isFrameBankType(type)) {
            ok = trimBankBefore(*bank, spot) && ok;
            // The cut frees the bank itself when no readable frame is left at or after the spot;
            // it must then leave the list too.
            if (bank->type == Bank::FREE) {
                ok = releaseBank(*list, *bank, owner, writeBack) && ok;
            } else if (writeBack && owner != nullptr && !owner->writeBankRecord(*bank)) {
                ok = false;
            }
        }
        // The spanning bank may stay at the head, so without this break the loop would meet it
        // again and not end.
        break;
    }
    return ok;
}

// The mirror of trimListBefore, from the tail: with the same banks and spot 15, 21-30 is freed and
// 11-20 is cut. A bank ending exactly on the spot stays whole.
bool Partition::trimListAfter(unsigned type, const Spot& spot, bool writeBack) {
    BankList* list = banksOfType(type);
    if (list == nullptr)
        return true;
    bool ok = true;
    while (Bank* bank = list->tail()) {
        if (bank->end <= spot)
            break;
        Storage* owner = storage_ != nullptr ? storage_ : bank->owner();
        if (bank->begin > spot) {
            ok = releaseBank(*list, *bank, owner, writeBack) && ok;
            continue;
        }
        // No type test is needed here: trimBankAfter chooses by type itself and reports success
        // for the kinds it leaves whole.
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

bool Partition::trimBefore(const Spot& spot, bool writeBack) {
    bool ok = true;
    for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED; ++t)
        ok = trimListBefore(t, spot, writeBack) && ok;
    return ok;
}

bool Partition::trimAfter(const Spot& spot, bool writeBack) {
    bool ok = true;
    for (unsigned t = BankType::FIRST_LISTED; t <= BankType::LAST_LISTED; ++t)
        ok = trimListAfter(t, spot, writeBack) && ok;
    return ok;
}

bool Storage::trimBefore(const Spot& spot, bool writeBack) {
    bool ok = true;
    while (Partition* p = partitions_.head()) {
        const TimeRange range = p->range();
        if (range.begin >= spot)
            break;
        if (range.end < spot) {
            // The banks go back to their storage before the partition itself is given up to the
            // pool.
            ok = p->freeAllBanks(writeBack) && ok;
            removePartition(*p);
            pool_.returnPartition(p);
            continue;
        }
        ok = p->trimBefore(spot, writeBack) && ok;
        // Cutting can empty a partition that spans the spot, for example when its last bank has no
        // readable frame from the spot on.
        if (p->isEmpty()) {
            removePartition(*p);
            pool_.returnPartition(p);
        }
        break;
    }
    return ok;
}

// Works from the tail, so the newest partitions go first and the walk ends at the one that spans
// the spot or ends by it.
bool Storage::trimAfter(const Spot& spot, bool writeBack) {
    bool ok = true;
    while (Partition* p = partitions_.tail()) {
        const TimeRange range = p->range();
        if (range.end <= spot)
            break;
        if (range.begin > spot) {
            ok = p->freeAllBanks(writeBack) && ok;
            removePartition(*p);
            pool_.returnPartition(p);
            continue;
        }
        ok = p->trimAfter(spot, writeBack) && ok;
        if (p->isEmpty()) {
            removePartition(*p);
            pool_.returnPartition(p);
        }
        break;
    }
    return ok;
}

} // namespace Vorel
