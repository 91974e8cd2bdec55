/*
 * Hands out Bank and Partition objects and takes them back for reuse. One vector per kind owns the
 * objects and a second holds plain pointers to those not in use, so taking and returning moves
 * pointers while ownership stays in the pool. Growing an owning vector does not move the objects
 * themselves, so pointers already handed out stay valid until the pool is destroyed.
 */
#include "storage/model/BankPool.h"

namespace Vorel {

BankPool::BankPool(uint32_t bankCount, uint32_t partitionCount) {
    banks_.reserve(bankCount);
    // With 40 banks the loop after this one pushes banks_[39] first and banks_[0] last, so
    // banks_[0] is on top and is taken first.
    for (uint32_t i = 0; i < bankCount; ++i)
        banks_.push_back(std::make_unique<Bank>());
    // Stacks: the first object is handed out first.
    for (auto it = banks_.rbegin(); it != banks_.rend(); ++it)
        freeBanks_.push_back(it->get());
    partitions_.reserve(partitionCount);
    for (uint32_t i = 0; i < partitionCount; ++i)
        partitions_.push_back(std::make_unique<Partition>());
    for (auto it = partitions_.rbegin(); it != partitions_.rend(); ++it)
        freePartitions_.push_back(it->get());
}

BankPool::~BankPool() = default;

BankPool& BankPool::global() {
    // Built on the first call; the language makes this initialisation safe when several threads
    // arrive together.
    static BankPool pool(defaultBankCount, defaultPartitionCount);
    return pool;
}

Bank* BankPool::takeBank() {
    std::lock_guard<std::mutex> lock(bankMutex_);
    if (freeBanks_.empty()) {
        if (banks_.size() >= maxBanks)
            return nullptr;
        // The new bank goes straight to the caller and is not put on the free stack. It gets there
        // when it is returned.
        banks_.push_back(std::make_unique<Bank>());
        return banks_.back().get();
    }
    Bank* bank = freeBanks_.back();
    freeBanks_.pop_back();
    return bank;
}

Partition* BankPool::takePartition() {
    std::lock_guard<std::mutex> lock(partitionMutex_);
    if (freePartitions_.empty()) {
        if (partitions_.size() >= maxPartitions)
            return nullptr;
        partitions_.push_back(std::make_unique<Partition>());
        return partitions_.back().get();
    }
    Partition* partition = freePartitions_.back();
    freePartitions_.pop_back();
    return partition;
}

void BankPool::returnBank(Bank* bank) {
    if (!bank)
        return;
    std::lock_guard<std::mutex> lock(bankMutex_);
    // Clearing happens on return, so takeBank can hand a bank out as it is. The caller must have
    // unlinked it from its list and must return it once: a second return would give the same bank
    // to two takers.
    bank->clear();
    freeBanks_.push_back(bank);
}

void BankPool::returnPartition(Partition* partition) {
    if (!partition)
        return;
    std::lock_guard<std::mutex> lock(partitionMutex_);
    partition->clear();
    freePartitions_.push_back(partition);
}

uint32_t BankPool::bankTotal() const {
    // The lock is needed for reading too, because takeBank may be growing the vector in another
    // thread.
    std::lock_guard<std::mutex> lock(bankMutex_);
    return uint32_t(banks_.size());
}

uint32_t BankPool::freeBankCount() const {
    std::lock_guard<std::mutex> lock(bankMutex_);
    return uint32_t(freeBanks_.size());
}

uint32_t BankPool::partitionTotal() const {
    std::lock_guard<std::mutex> lock(partitionMutex_);
    return uint32_t(partitions_.size());
}

uint32_t BankPool::freePartitionCount() const {
    std::lock_guard<std::mutex> lock(partitionMutex_);
    return uint32_t(freePartitions_.size());
}

} // namespace Vorel
