#pragma once
// The process-wide supply of Bank and Partition objects. Both free lists are stacks under their own mutex.
// The pool starts with the given numbers and grows when a list runs dry, so a storage never meets a missing
// bank or partition; no stored file depends on the pool's size.

#include "storage/model/Bank.h"
#include "storage/model/Partition.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Vorel {

class BankPool {
public:
    static constexpr uint32_t defaultBankCount = 40;
    static constexpr uint32_t defaultPartitionCount = 4;
    // Hard bounds on growth; far above what the largest bank table needs.
    static constexpr uint32_t maxBanks = 1u << 20;
    static constexpr uint32_t maxPartitions = 1u << 20;

    BankPool(uint32_t bankCount, uint32_t partitionCount);
    ~BankPool();
    BankPool(const BankPool&) = delete;
    BankPool& operator=(const BankPool&) = delete;

    // The pool of the process (40 banks, 4 partitions to start).
    static BankPool& global();

    // A cleared object, or null only past the hard bounds.
    Bank* takeBank();
    Partition* takePartition();
    // Cleared, then back on top of the stack. Null is ignored.
    void returnBank(Bank* bank);
    void returnPartition(Partition* partition);

    uint32_t bankTotal() const;
    uint32_t freeBankCount() const;
    uint32_t partitionTotal() const;
    uint32_t freePartitionCount() const;

private:
    mutable std::mutex bankMutex_;
    std::vector<std::unique_ptr<Bank>> banks_;
    std::vector<Bank*> freeBanks_;
    mutable std::mutex partitionMutex_;
    std::vector<std::unique_ptr<Partition>> partitions_;
    std::vector<Partition*> freePartitions_;
};

} // namespace Vorel
