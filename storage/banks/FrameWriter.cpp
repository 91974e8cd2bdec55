/*
 * Appends frames to a frame bank's index and data files and keeps the bank's record in step with
 * them. hangOnPartition puts both cursors at the bank's end offsets, and writeFrame continues from
 * there: data record first, index entry second, then noteAppended moves the bank's end and
 * offsets. After the first frame these changes stay in memory until the record is rewritten, which
 * flush does on request once both files are flushed.
 */
#include "storage/banks/FrameWriter.h"

#include "storage/model/Bank.h"
#include "storage/model/Storage.h"

namespace Vorel {

namespace {
constexpr uint32_t entrySize = FrameHeader::recordSize;
constexpr uint32_t writeModeCached = 10; // write with write cache
constexpr uint32_t appendFlag = 1;
} // namespace

bool FrameWriter::openFiles(Bank* bank) {
    // The type must have been set with initWithType before. Either both files end up open or
    // neither does.
    if (!isFrameBankType(userType_))
        return false;
    if (!bank->openIndexFile(userType_, indexCursor_, writeModeCached))
        return false;
    if (!bank->openDataFile(userType_, dataCursor_, writeModeCached)) {
        indexCursor_.close();
        return false;
    }
    return true;
}

void FrameWriter::closeFiles() {
    dataCursor_.close();
    indexCursor_.close();
}

bool FrameWriter::stampFingerprint(Frame& frame) {
    return fingerprint_.sign(frame.size, frame.data, frame.fingerprint);
}

bool FrameWriterForTimeLapse::hangOnPartition(Partition* partition, Bank* bank) {
    if (!BankWriter::hangOnPartition(partition, bank))
        return false;
    if (!indexCursor_.seek(bank->lastIndexOffset, 0) || !dataCursor_.seek(bank->dataOffset, 0)) {
        hangOff();
        return false;
    }
    fingerprint_.setSeed(nullptr);
    return true;
}

bool FrameWriterForTimeLapse::hasRoom(const Frame& frame) const {
    if (!hungOn_)
        return false;
    // Stricter than the test in writeFrame: with the data cursor at 900, a stored size of 100 and
    // a file of 1000, this gives false, while writeFrame would still take the frame. The 64-bit
    // sums cannot wrap.
    return uint64_t(indexCursor_.position()) + entrySize < indexCursor_.size() &&
           uint64_t(dataCursor_.position()) + frame.storedSize() < dataCursor_.size();
}

bool FrameWriterForTimeLapse::writeFrame(Frame& frame, Seal seal) {
    if (!hungOn_ || !frame.isValid() || (frame.data == nullptr && frame.size > 0))
        return false;
    const bool first = bankIsFree();
    if (first && (!indexCursor_.seek(bank_->lastIndexOffset, 0) || !dataCursor_.seek(bank_->dataOffset, 0)))
        return false;
    if (uint64_t(indexCursor_.position()) + entrySize > indexCursor_.size() ||
        uint64_t(dataCursor_.position()) + frame.storedSize() > dataCursor_.size())
        return false; // does not fit: refused before anything is written
    // Set before either record is written, as the frame's place in the data file is where the
    // cursor stands now.
    frame.dataPosition = dataCursor_.position();
    if (frame.hasFingerprint() && seal == Seal::sign && !stampFingerprint(frame))
        return false;
    // Data goes before the index, so a failed data write leaves no index entry pointing at it.
    // After either failure noteAppended is not reached and the bank's offsets still end at the
    // previous frame.
    if (!frame.writeRecord(dataCursor_, appendFlag)) {
        bank_->markDamaged(Bank::DATA_DAMAGED, "FrameWriterForTimeLapse::writeFrame");
        return false;
    }
    if (!frame.writeIndexEntry(indexCursor_, appendFlag)) {
        bank_->markDamaged(Bank::INDEX_DAMAGED, "FrameWriterForTimeLapse::writeFrame");
        return false;
    }
    noteAppended(frame, first, indexCursor_.position(), dataCursor_.position());
    return true;
}

void FrameWriter::noteAppended(const Frame& frame, bool first, uint32_t indexEnd, uint32_t dataEnd) {
    bank_->end = frame.time;
    bank_->lastIndexOffset = indexEnd;
    bank_->dataOffset = dataEnd;
    if (first) {
        takeFirstRecord(frame.time);
        // An audio frame marks its audio channel only when it opens the bank; later audio frames
        // leave the mask alone. Channel 3 sets bit value 8.
        const uint8_t ch = frame.isAudio() ? frame.audioChannel : frame.channel;
        bank_->channelMask |= 1u << ch;
        rewriteBankRecord();
    }
    if (!frame.isAudio())
        bank_->channelMask |= 1u << frame.channel;
}

bool FrameWriterForTimeLapse::flush(bool rewriteRecord) {
    if (!hungOn_)
        return false;
    // Data is flushed before the index and the record comes last, so a failed step keeps the later
    // ones from describing frames that were not flushed.
    if (!dataCursor_.flush()) {
        bank_->markDamaged(Bank::DATA_DAMAGED, "FrameWriterForTimeLapse::flush");
        return false;
    }
    if (!indexCursor_.flush()) {
        bank_->markDamaged(Bank::INDEX_DAMAGED, "FrameWriterForTimeLapse::flush");
        return false;
    }
    return !rewriteRecord || rewriteBankRecord();
}

} // namespace Vorel
