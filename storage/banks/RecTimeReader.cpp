/*
 * Walks a bank's hour records by index offset and hides recording marks whose frames are gone.
 * offset_ names a record, reload reads it into current_, and pruneHour clears kind bits there by
 * comparing the hour with the dataBegin_ spots; the files are not changed. Stepping passes over
 * hours left without marks. The spots should be set before hangOn, which may already move and
 * prune. loadHourDetail works on the hour a move has stopped at and adds its minute table.
 */
#include "storage/banks/RecTimeReader.h"

#include "foundation/Exception.h"
#include "storage/model/Bank.h"
#include "storage/model/Storage.h"

namespace Vorel {

namespace {
constexpr uint32_t hourSize = RecHour::Index::recordSize;

[[noreturn]] void failCheck() {
    throw Exception("BankReader::checkBank()", 0, __FILE__, __LINE__);
}

// Frame bank type holding the frames of a kind bit for a channel.
uint32_t typeOfKind(uint8_t bit, uint32_t channel) {
    switch (bit) {
    case RecKind::TIME_LAPSE:
        return BankType::TIME_LAPSE;
    case RecKind::PRE_EVENT:
        // Pre-event frames have a bank type for each channel, so channel 3 looks at slot PRE_EVENT
        // + 3; the other kinds share one type across channels.
        return BankType::PRE_EVENT + channel;
    default:
        return BankType::EVENT; // event and panic recording
    }
}
} // namespace

bool RecTimeReader::openFiles(Bank* bank) {
    if (!bank->openIndexFile(BankType::REC_TIME, indexCursor_, fileMode()))
        return false;
    if (!bank->openDataFile(BankType::REC_TIME, dataCursor_, fileMode())) {
        indexCursor_.close();
        return false;
    }
    return true;
}

void RecTimeReader::closeFiles() {
    dataCursor_.close();
    indexCursor_.close();
}

// Keeps the pointer, not a copy: the spot must live as long as the reader uses it, and later
// changes to it take effect. Types outside the slots are ignored.
void RecTimeReader::setDataBegin(uint32_t type, const Spot* spot) {
    if (type >= BankType::TIME_LAPSE && type <= coveredEnd)
        dataBegin_[type] = spot;
}

bool RecTimeReader::hangOn(Bank* bank, bool fromFirst) {
    if (!BankReader::hangOn(bank))
        return false;
    if (bank->type != BankType::REC_TIME)
        failHangOn("RecTimeReader::hangOn()");
    const uint32_t first = bank->firstIndexOffset;
    const uint32_t last = bank->lastIndexOffset;
    // The moves step by whole records between these two offsets, so both must be record
    // boundaries, in order and inside the index file.
    if (first % hourSize != 0 || last % hourSize != 0 || first > last || last > indexCursor_.size()) {
        markBankDamaged(Bank::INDEX_DAMAGED, "RecTimeReader::hangOn");
        hangOff();
        return false;
    }
    standing_ = false;
    current_.init();
    backup_.init();
    offset_ = first;
    if (fromFirst) {
        moveToFirst();
    } else if (last > first) {
        // The last hour is loaded as it stands, without pruning, just as moveToLast does. True is
        // returned whether or not an hour could be loaded.
        offset_ = last - hourSize;
        reload();
    }
    return true;
}

const RecHour::Index* RecTimeReader::current() {
    checkBank();
    return standing_ ? &current_ : nullptr;
}

// On failure current_ gets its old content back, but offset_ stays at the record that failed and
// standing_ is not changed. Callers that want the old place must restore offset_ themselves.
const RecHour::Index* RecTimeReader::reload() {
    checkBank();
    backup_ = current_;
    if (!indexCursor_.seek(offset_, 0))
        failCheck();
    current_.init();
    if (current_.readIndexRecord(indexCursor_) && current_.isValid()) {
        standing_ = true;
        return &current_;
    }
    markBankDamaged(Bank::INDEX_DAMAGED, "RecTimeReader::reload");
    current_ = backup_;
    return nullptr;
}

// The given minute itself is kept: 20 clears minutes 0 to 19. Values above the table's length are
// cut to it, so the loop stays inside the table.
void RecTimeReader::clearMinutesBefore(uint32_t channel, uint8_t bit, uint32_t minute) {
    if (minute > RecHour::Index::minutes)
        minute = RecHour::Index::minutes;
    for (uint32_t m = 0; m < minute; ++m)
        current_.clearMinuteKind(channel, m, bit, false);
    // The hour byte keeps the bit only while a minute still has it.
    for (const auto& row : current_.minuteKinds)
        if (row[channel] & bit)
            return;
    current_.channelKinds[channel] &= uint8_t(~bit);
}

// Compares each kind a channel has with the spot where that kind's frames now begin. If they begin
// at 14:20, the 13:00 hour loses the bit, the 15:00 hour keeps it, and the 14:00 hour keeps it
// but, with withMinutes, loses minutes 0 to 19. The minute table must have been read before
// withMinutes is passed.
bool RecTimeReader::pruneHour(bool withMinutes) {
    const Spot& hour = current_.spot;
    const Spot* coveredEndSpot = dataBegin_[coveredEnd];
    // Hours later than the covered range's end are left whole. A null or invalid end switches this
    // test off.
    if (coveredEndSpot != nullptr && coveredEndSpot->isValid() && hour > *coveredEndSpot)
        return true;
    static constexpr uint8_t bits[] = {RecKind::TIME_LAPSE, RecKind::EVENT, RecKind::PRE_EVENT,
                                       RecKind::PANIC};
    for (uint8_t bit : bits) {
        for (uint32_t c = 0; c < maxCameras; ++c) {
            if ((current_.channelKinds[c] & bit) == 0)
                continue;
            const Spot* begin = dataBegin_[typeOfKind(bit, c)];
            if (begin == nullptr)
                continue;
            // A slot that is set but holds an invalid spot means that no frames of the type are
            // left, unlike a null slot, which leaves the marks untouched.
            if (!begin->isValid()) {
                current_.clearKind(c, bit, withMinutes);
                continue;
            }
            if (*begin < hour)
                continue;
            if (truncateSpot(*begin, RecTime::HOUR) > truncateSpot(hour, RecTime::HOUR))
                current_.clearKind(c, bit, withMinutes);
            else if (withMinutes)
                clearMinutesBefore(c, bit, uint32_t(begin->time.minute()));
        }
    }
    for (uint8_t k : current_.channelKinds)
        if (k != 0)
            return true;
    return false;
}

const RecHour::Index* RecTimeReader::moveToFirst() {
    checkBank();
    if (bank_->lastIndexOffset <= bank_->firstIndexOffset)
        return nullptr;
    const uint32_t old = offset_;
    offset_ = bank_->firstIndexOffset;
    if (reload() != nullptr && pruneHour(false))
        return &current_;
    // The first hour was unreadable or pruned to nothing, and offset_ still points at it, so the
    // step goes on from there.
    const RecHour::Index* next = moveToNext();
    if (next == nullptr && !standing_)
        offset_ = old;
    return next;
}

const RecHour::Index* RecTimeReader::moveToLast() {
    checkBank();
    if (bank_->lastIndexOffset <= bank_->firstIndexOffset)
        return nullptr;
    const uint32_t old = offset_;
    offset_ = bank_->lastIndexOffset - hourSize;
    const RecHour::Index* rec = reload();
    if (rec == nullptr)
        offset_ = old;
    return rec;
}

const RecHour::Index* RecTimeReader::moveToNext() {
    checkBank();
    // The loop overwrites both offset and cell as it tries records. They are saved so that a walk
    // that finds nothing leaves the reader on the hour it had.
    const uint32_t startOffset = offset_;
    const RecHour::Index startCell = current_;
    // Hours that prune to nothing, and hour records that cannot be read, are passed over.
    while (uint64_t(offset_) + hourSize < bank_->lastIndexOffset) {
        offset_ += hourSize;
        if (reload() != nullptr && pruneHour(false))
            return &current_;
    }
    offset_ = startOffset;
    current_ = startCell;
    return nullptr;
}

const RecHour::Index* RecTimeReader::moveToPrev() {
    checkBank();
    const uint32_t startOffset = offset_;
    const RecHour::Index startCell = current_;
    // The record size is added to the lower bound instead of being taken from offset_, which could
    // wrap below zero.
    while (offset_ >= uint64_t(bank_->firstIndexOffset) + hourSize) {
        offset_ -= hourSize;
        if (reload() != nullptr && pruneHour(false))
            return &current_;
    }
    offset_ = startOffset;
    current_ = startCell;
    return nullptr;
}

// Binary search over record numbers. With hours 10, 11, 13 and 14 and a spot at 12:30 it tries 11,
// then 13, and ends on 13: forward stays there, backward steps to 11. Null is returned in both
// cases, and the caller gets the neighbour from current().
const RecHour::Index* RecTimeReader::findSpot(const Spot& spot, bool forward) {
    checkBank();
    if (bank_->isDamaged() || bank_->lastIndexOffset <= bank_->firstIndexOffset)
        return nullptr;
    int64_t lo = bank_->firstIndexOffset / hourSize;
    // Signed, because hi drops to -1 when the spot lies before record 0.
    int64_t hi = int64_t(bank_->lastIndexOffset / hourSize) - 1;
    int lastOrder = 0;
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        offset_ = uint32_t(mid) * hourSize;
        // An unreadable record ends the search, and lastOrder 0 prevents the closing step to a
        // neighbour.
        if (reload() == nullptr) {
            lastOrder = 0;
            break;
        }
        standing_ = true;
        // A matching hour that prunes to nothing is not a hit; the search goes on by comparing its
        // spot like any other.
        if (current_.spot.isSameHour(spot) && pruneHour(false))
            return &current_;
        if (current_.spot < spot) {
            lastOrder = -1;
            lo = mid + 1;
        } else {
            lastOrder = 1;
            hi = mid - 1;
        }
    }
    if (forward && lastOrder < 0)
        moveToNext();
    else if (!forward && lastOrder > 0)
        moveToPrev();
    return nullptr;
}

const RecHour::Index* RecTimeReader::loadHourDetail() {
    checkBank();
    if (!standing_)
        return nullptr;
    // An hour without a data offset is treated like a failed read and also marks the bank
    // data-damaged.
    if (current_.hourDataOffset != RecHour::Index::noDataOffset &&
        dataCursor_.seek(current_.hourDataOffset, 0) && current_.readDataRecord(dataCursor_)) {
        // The result is ignored, so the hour is returned even if no mark is left after its minutes
        // are pruned.
        pruneHour(true);
        return &current_;
    }
    markBankDamaged(Bank::DATA_DAMAGED, "RecTimeReader::loadHourDetail");
    return nullptr;
}

} // namespace Vorel
