#include "ClipExtractor/GatheringFrameWriter.h"

#include "storage/host/PFileCursor.h"
#include "storage/model/Bank.h"

#include <cstring>

namespace Vorel::clipextractor {

namespace {

constexpr uint32_t entrySize = FrameHeader::recordSize;

} // namespace

bool GatheringFrameWriter::hangOnPartition(Partition* partition, Bank* bank) {
    records_.clear();
    entries_.clear();
    records_.reserve(gatherBytes);
    entries_.reserve(gatherBytes / 8);
    return FrameWriterForTimeLapse::hangOnPartition(partition, bank);
}

void GatheringFrameWriter::hangOff() {
    if (hungOn_)
        sendGathered();
    FrameWriterForTimeLapse::hangOff();
}

bool GatheringFrameWriter::sendGathered() {
    // The bank is filled from its start on, so the rest of a sector a buffer ends in is written by the
    // next buffer or never holds anything: no sector is read back before it is written (a read of the
    // target would also send every gathered run out first).
    bool ok = true;
    if (!records_.empty() &&
        !dataCursor_.write(records_.data(), uint32_t(records_.size()), PFileCursor::kNoPreRead)) {
        bank_->markDamaged(Bank::DATA_DAMAGED, "GatheringFrameWriter::sendGathered");
        ok = false;
    }
    // The entries go out only after their records: an index never names a record that is not written.
    if (ok && !entries_.empty() &&
        !indexCursor_.write(entries_.data(), uint32_t(entries_.size()), PFileCursor::kNoPreRead)) {
        bank_->markDamaged(Bank::INDEX_DAMAGED, "GatheringFrameWriter::sendGathered");
        ok = false;
    }
    records_.clear();
    entries_.clear();
    return ok;
}

bool GatheringFrameWriter::flush(bool rewriteRecord) {
    if (!hungOn_)
        return false;
    const bool sent = sendGathered();
    return FrameWriterForTimeLapse::flush(rewriteRecord) && sent;
}

bool GatheringFrameWriter::hasRoom(const Frame& frame) const {
    if (!hungOn_)
        return false;
    return uint64_t(indexCursor_.position()) + entries_.size() + entrySize < indexCursor_.size() &&
           uint64_t(dataCursor_.position()) + records_.size() + frame.storedSize() < dataCursor_.size();
}

bool GatheringFrameWriter::writeFrame(Frame& frame, Seal seal) {
    if (!hungOn_ || !frame.isValid() || (frame.data == nullptr && frame.size > 0))
        return false;
    const bool first = bankIsFree();
    if (first && (!sendGathered() || !indexCursor_.seek(bank_->lastIndexOffset, 0) ||
                  !dataCursor_.seek(bank_->dataOffset, 0)))
        return false;
    const uint64_t stored = frame.storedSize();
    const uint64_t indexAt = uint64_t(indexCursor_.position()) + entries_.size();
    const uint64_t dataAt = uint64_t(dataCursor_.position()) + records_.size();
    if (indexAt + entrySize > indexCursor_.size() || dataAt + stored > dataCursor_.size())
        return false; // does not fit: refused before anything is written
    // A record that would overfill the buffer sends what is gathered first.
    if (records_.size() + stored > gatherBytes || entries_.size() + entrySize > gatherBytes) {
        if (!sendGathered())
            return false;
    }
    frame.dataPosition = uint32_t(dataAt);
    if (frame.hasFingerprint() && seal == Seal::sign && !stampFingerprint(frame))
        return false;
    // The record's head starts with its index entry: both are the same 32 bytes.
    uint8_t head[Frame::maxHeadSize];
    const uint32_t headLength = frame.encodeHead(head);
    records_.insert(records_.end(), head, head + headLength);
    if (frame.size > 0)
        records_.insert(records_.end(), frame.data, frame.data + frame.size);
    if (frame.hasFingerprint()) {
        uint8_t sealBytes[FrameFingerprint::recordSize];
        frame.fingerprint.toBytes(sealBytes);
        records_.insert(records_.end(), sealBytes, sealBytes + sizeof sealBytes);
    }
    entries_.insert(entries_.end(), head, head + entrySize);
    noteAppended(frame, first, uint32_t(indexAt + entrySize), uint32_t(dataAt + stored));
    return true;
}

} // namespace Vorel::clipextractor
