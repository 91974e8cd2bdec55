/*
 * Appends frame banks to a storage one at a time: open takes a bank and hangs a new writer on it,
 * write adds frames, and close ends the bank. The free offsets pass from each closed bank to the
 * next one opened, so open refuses while a bank is still open. A failed write is remembered and
 * also makes close fail.
 */
#include "testkit/FrameBankAppender.h"

#include <algorithm>

#include "storage/banks/PreEventSegment.h"
#include "storage/records/BankType.h"

namespace Vorel::testkit {

namespace {
constexpr uint32_t entrySize = 32; // one frame index entry
} // namespace

Partition* FrameBankAppender::partition(unsigned n) {
    while (partitions_.size() <= n) {
        Partition* p = storage_.newPartition();
        if (p == nullptr)
            return nullptr;
        partitions_.push_back(p);
    }
    return partitions_[n];
}

Bank* FrameBankAppender::open(unsigned partition, uint8_t type) {
    Partition* p = this->partition(partition);
    if (p == nullptr || bank_ != nullptr)
        return nullptr;
    Bank* bank = storage_.takeBank(); // numbers 1, 2, ... in turn
    if (bank == nullptr)
        return nullptr;
    // Equal offsets are an empty run; close reads how far the writer has moved them.
    bank->firstIndexOffset = bank->lastIndexOffset = nextIndex_;
    bank->dataOffset = nextData_;
    writer_ = std::make_unique<FrameWriterForTimeLapse>();
    writer_->initWithType(type);
    if (!writer_->hangOnPartition(p, bank)) {
        writer_.reset();
        storage_.putBank(*bank); // a bank in use must lie in a partition
        return nullptr;
    }
    bank_ = bank;
    type_ = type;
    ok_ = true;
    return bank;
}

bool FrameBankAppender::write(Frame& frame, FrameWriter::Seal seal) {
    if (bank_ == nullptr || !ok_)
        return false;
    ok_ = writer_->writeFrame(frame, seal);
    return ok_;
}

bool FrameBankAppender::close(uint32_t segments) {
    if (bank_ == nullptr)
        return false;
    Bank* bank = bank_;
    // flush stands first so that it runs even after a failed write.
    bool ok = writer_->flush(true) && ok_;
    writer_->hangOff();
    writer_.reset();
    bank_ = nullptr;
    nextIndex_ = bank->lastIndexOffset;
    nextData_ = bank->dataOffset;
    const uint32_t count = (bank->lastIndexOffset - bank->firstIndexOffset) / entrySize;
    if (isPreEventType(type_) && count > 0) {
        // At least one run, and no more than there are entries, so no run is empty.
        const uint32_t runs = std::max(1u, std::min({segments, count, PreEventSegment::maxSegments}));
        uint32_t from = 0;
        for (uint32_t r = 0; r < runs; ++r) {
            // Ten entries in three runs end at 3, 6 and 10. The segment names its last entry, not
            // the one after.
            const uint32_t to = count * (r + 1) / runs; // entries from .. to - 1
            PreEventSegment seg{bank->firstIndexOffset + entrySize * from,
                                bank->firstIndexOffset + entrySize * (to - 1)};
            ok = seg.write(bank, r) && ok;
            from = to;
        }
        bank->segmentCount = runs;
    }
    return ok;
}

} // namespace Vorel::testkit
