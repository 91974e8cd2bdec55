#pragma once
// Frame banks written with our frame writer into the partitions of one in-memory storage, one after another
// at the next free offsets of the shared frame index and data sections. The set-up that the frame-walk
// tests, benchmarks and fuzz targets share; each says what its frames hold.
#include <cstdint>
#include <memory>
#include <vector>

#include "storage/banks/FrameWriter.h"
#include "storage/model/Bank.h"
#include "storage/model/Partition.h"
#include "testkit/MemoryStorage.h"

namespace Vorel::testkit {

class FrameBankAppender {
public:
    explicit FrameBankAppender(MemoryStorage& storage) : storage_(storage) {}
    FrameBankAppender(const FrameBankAppender&) = delete;
    FrameBankAppender& operator=(const FrameBankAppender&) = delete;

    // Partition number n, made on first use together with every one before it (so partitions come in time
    // order); null when the storage has no partition left.
    Partition* partition(unsigned n);

    // Starts a bank of the type (5, 6 or 7 + camera) in partition number `partition`, one bank at a time.
    // Null when no bank or partition is left or the writer cannot hang on.
    Bank* open(unsigned partition, uint8_t type);
    // One frame into the open bank; false when it does not fit (the bank then takes no more).
    bool write(Frame& frame, FrameWriter::Seal seal = FrameWriter::Seal::sign);
    // Flushes and closes the open bank and moves the free offsets past it. A pre-event bank's entries are
    // cut into `segments` runs in order, together covering every entry. False when a write, the flush or a
    // segment failed.
    bool close(uint32_t segments = 1);

private:
    MemoryStorage& storage_;
    std::vector<Partition*> partitions_;
    std::unique_ptr<FrameWriterForTimeLapse> writer_; // of the open bank
    Bank* bank_ = nullptr;
    uint8_t type_ = 0;
    bool ok_ = true;
    uint32_t nextIndex_ = 0;
    uint32_t nextData_ = 0;
};

} // namespace Vorel::testkit
