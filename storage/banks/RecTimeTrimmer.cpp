/*
 * Cuts a bank of hour records back to a given spot, changing its files and its record. The walk
 * runs from the last hour backwards, dropping later hours by lowering lastIndexOffset, and ends at
 * the spot's own hour, which is rewritten, or at an earlier one. The reader must be hung on first,
 * which opens the files for writing.
 */
#include "storage/banks/RecTimeTrimmer.h"

#include "storage/model/Bank.h"
#include "storage/model/Storage.h"

namespace Vorel {

bool RecTimeTrimmer::hangOn(Bank* bank, bool fromFirst) {
    if (bank == nullptr)
        return false;
    // Nothing is pruned while trimming: every frame type begins where the bank begins.
    beginCopy_ = bank->begin;
    coveredBegin_ = bank->begin;
    coveredEnd_ = bank->end;
    for (uint32_t t = BankType::TIME_LAPSE; t <= BankType::PRE_EVENT_LAST; ++t)
        setDataBegin(t, &beginCopy_);
    setDataBegin(coveredBegin, &coveredBegin_);
    setDataBegin(coveredEnd, &coveredEnd_);
    return RecTimeReader::hangOn(bank, fromFirst);
}

bool RecTimeTrimmer::trimAfter(const Spot& spot) {
    checkBank();
    if (bank_->end < spot)
        return true;
    const Spot spotHour = truncateSpot(spot, RecTime::HOUR);
    uint32_t offset = bank_->lastIndexOffset;
    bool ok = true;
    while (offset >= uint64_t(bank_->firstIndexOffset) + RecHour::Index::recordSize) {
        offset -= RecHour::Index::recordSize;
        RecHour::Index hour;
        if (!indexCursor_.seek(offset, 0) || !hour.readIndexRecord(indexCursor_)) {
            ok = false;
            break;
        }
        const Spot hourStart = truncateSpot(hour.spot, RecTime::HOUR);
        // For a spot at 14:20 the hours 16 and 15 are dropped here, hour 14 is shortened below,
        // and an hour 13 would end the walk untouched.
        if (hourStart > spotHour) {
            bank_->lastIndexOffset = offset;
            continue;
        }
        if (hourStart == spotHour) {
            const bool detail = hour.hourDataOffset != RecHour::Index::noDataOffset &&
                                dataCursor_.seek(hour.hourDataOffset, 0) && hour.readDataRecord(dataCursor_);
            if (!detail) {
                markBankDamaged(Bank::DATA_DAMAGED, "RecTimeTrimmer::trimAfter");
                ok = false;
                break;
            }
            hour.keepMinutes(uint32_t(spot.time.minute()));
            // Reading moved both cursors past the records, so each is sought again to overwrite
            // its record in place.
            ok = indexCursor_.seek(offset, 0) && hour.writeIndexRecord(indexCursor_) &&
                 dataCursor_.seek(hour.hourDataOffset, 0) && hour.writeDataRecord(dataCursor_) &&
                 indexCursor_.flush() && dataCursor_.flush();
        }
        break;
    }
    bank_->end = spot;
    if (bank_->owner() != nullptr && !bank_->owner()->writeBankRecord(*bank_))
        ok = false;
    seenEnd_ = bank_->end;
    // The reader stood on an hour that has just been dropped, so current() must not hand it out.
    if (offset_ >= bank_->lastIndexOffset)
        standing_ = false;
    return ok;
}

} // namespace Vorel
