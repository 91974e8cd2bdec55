// The index walks' baseline: a chain of frame banks' index entries read through a 4 KiB buffer (one cursor
// transfer a buffer) and decoded one by one, without a reader's checks and state.
#pragma once

#include "foundation/MemoryStream.h"
#include "storage/host/PFileCursor.h"
#include "storage/model/Bank.h"
#include "storage/records/FrameHeader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Vorel::benchindex {

class BufferedChain {
public:
    explicit BufferedChain(const std::vector<Bank*>& banks) : banks_(banks) {}
    // The next entry's header, false at the end of the chain.
    bool next(FrameHeader& h) {
        while (at_ >= end_) {
            if (!refill())
                return false;
        }
        MemoryStream s(buffer_ + at_, FrameHeader::recordSize);
        h.deserialize(s);
        at_ += FrameHeader::recordSize;
        return true;
    }

private:
    bool refill() {
        while (bank_ < banks_.size()) {
            Bank* b = banks_[bank_];
            if (!open_) {
                if (b == nullptr || !b->openIndexFile(b->type, cursor_, 1)) {
                    ++bank_;
                    continue;
                }
                open_ = true;
                offset_ = b->firstIndexOffset;
            }
            if (offset_ < b->lastIndexOffset) {
                const uint32_t n = std::min<uint32_t>(sizeof buffer_, b->lastIndexOffset - offset_);
                if (!cursor_.seek(offset_) || !cursor_.read(buffer_, n))
                    return false;
                offset_ += n;
                at_ = 0;
                end_ = n;
                return true;
            }
            cursor_.close();
            open_ = false;
            ++bank_;
        }
        return false;
    }

    const std::vector<Bank*>& banks_;
    PFileCursor cursor_;
    size_t bank_ = 0;
    bool open_ = false;
    uint32_t offset_ = 0;
    uint8_t buffer_[4096];
    uint32_t at_ = 0, end_ = 0;
};

} // namespace Vorel::benchindex
