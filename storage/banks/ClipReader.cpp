/*
 * Merges the clips of a bank's slots into one walk ordered by clip end. hangOn checks the index
 * slots, picks those that overlap the frames of their kind and stands on the first or last clip.
 * Each slot taking part keeps its own read offset and one loaded record; the current clip is the
 * earliest or latest of these records. direction_ tells on which side of the current clip the
 * other slots stand, so a turn realigns them first. The move methods call checkBank before
 * anything else, so a bank reused under the reader throws instead of giving stale clips.
 */
#include "storage/banks/ClipReader.h"

#include <algorithm>

#include "storage/model/Bank.h"

namespace Vorel {

namespace {
constexpr uint32_t clipSize = ClipRecord::recordSize;
constexpr uint32_t slotSize = ClipIndexSlot::recordSize;

// 255 is accepted beside the camera numbers; any other value from maxCameras up makes a slot or
// clip unsound.
bool channelSound(uint8_t channel) {
    return channel < maxCameras || channel == 255;
}
} // namespace

bool ClipReader::openFiles(Bank* bank) {
    if (!bank->openIndexFile(BankType::CLIP, indexCursor_, readMode()))
        return false;
    if (!bank->openDataFile(BankType::CLIP, dataCursor_, readMode())) {
        // A failed open leaves nothing open: the index file, opened first, is closed again.
        indexCursor_.close();
        return false;
    }
    return true;
}

void ClipReader::closeFiles() {
    dataCursor_.close();
    indexCursor_.close();
}

bool ClipReader::failIndex(const char* source) {
    // markBankDamaged needs bank_, so the mark comes before hanging off.
    markBankDamaged(Bank::INDEX_DAMAGED, source);
    hangOff();
    return false;
}

// False means that the base hang-on or an index read failed; a bank of another type throws. When
// no slot takes part the result is still true, with no current clip.
bool ClipReader::hangOn(Bank* bank, bool fromFirst, const TimeRange& timeLapse, const TimeRange& event,
                        const TimeRange* preEvent) {
    if (!BankReader::hangOn(bank))
        return false;
    if (bank->type != BankType::CLIP)
        failHangOn("Vorel::ClipReader::hangOn");
    currentSlot_ = -1;
    direction_ = none;
    slotCount_ = 0;
    takesPart_.fill(false);

    const uint32_t segment = dataSegmentSize_;
    // A segment size of 0 gives capacity 0 without dividing, and the loop below then empties every
    // slot in use.
    capacity_ = segment == 0 ? 0 : std::min<uint32_t>(dataFileSize_ / segment, maxSlots);
    const uint32_t last = bank->lastIndexOffset;
    // A lastIndexOffset of 3 * slotSize gives 3 slots; the cap keeps a damaged offset from running
    // past the slot arrays.
    const uint32_t used = std::min<uint32_t>(last / slotSize, maxSlots);
    // Every slot in use owns one segment: the index and data ends should agree and fit the files. When they
    // do not, the bank is checked and read on; each slot is judged by itself below.
    const bool consistent =
        last % slotSize == 0 && used <= capacity_ &&
        (segment == 0 ? bank->dataOffset == 0
                      : bank->dataOffset % segment == 0 && bank->dataOffset / segment == used) &&
        uint64_t(used) * slotSize <= indexCursor_.size() && uint64_t(used) * segment <= dataCursor_.size();
    // checkBank throws if the bank was reused under the reader. If it returns, the mismatch lies
    // in the bank itself and reading goes on.
    if (!consistent)
        checkBank();
    std::array<bool, maxSlots> sound{};
    for (uint32_t i = 0; i < used; ++i) {
        ClipIndexSlot& slot = slots_[i];
        limited_[i] = false;
        // A slot whose segment lies past the data file holds nothing to read.
        if (i >= capacity_ || uint64_t(i + 1) * segment > dataCursor_.size() ||
            uint64_t(i + 1) * slotSize > indexCursor_.size()) {
            slot = ClipIndexSlot{};
            continue;
        }
        if (!indexCursor_.seek(i * slotSize, 0) || !slot.read(indexCursor_))
            return failIndex("ClipReader::hangOn");
        // Widened to 64 bits, so that first + clipSize cannot wrap near the 32-bit limit.
        const uint64_t first = slot.firstClipOffset, next = slot.nextClipOffset;
        // An odd slot takes no part; the others keep their clips.
        sound[i] = slot.isValid(uint16_t(i), segment) && channelSound(slot.lastChannel) &&
                   next >= first + clipSize && (next - first) % clipSize == 0;
        if (!sound[i])
            checkBank();
    }
    slotCount_ = used;

    for (uint32_t i = 0; i < slotCount_; ++i) {
        const ClipIndexSlot& slot = slots_[i];
        // Stays null for a kind not matched below and for a pre-event slot without preEvent, which
        // keeps the slot out of the walk.
        const TimeRange* frames = nullptr;
        if (slot.kind == BankType::TIME_LAPSE)
            frames = &timeLapse;
        else if (slot.kind == BankType::EVENT)
            frames = &event;
        else if (isPreEventType(slot.kind) && preEvent != nullptr)
            frames = &preEvent[slot.kind - BankType::PRE_EVENT];
        takesPart_[i] =
            sound[i] && frames != nullptr && frames->begin.isValid() && frames->overlaps(slot.range);
        if (takesPart_[i])
            limitSlot(i, frames->begin);
    }
    if (fromFirst)
        moveToFirst();
    else
        moveToLast();
    return true;
}

// Moves the slot's start up to the first readable clip that ends at or after the spot. With clips
// ending at 10, 20 and 30 and spot 15, the slot starts at the second clip, and loadSlot raises
// that clip's begin to 15 if it lies earlier.
void ClipReader::limitSlot(uint32_t i, const Spot& spot) {
    ClipIndexSlot& slot = slots_[i];
    if (slot.range.begin >= spot)
        return;
    limited_[i] = true;
    limit_[i] = spot;
    slot.range.begin = spot;
    ClipRecord clip;
    // This stands when no readable clip reaches the spot: the slot then keeps its last clip and is
    // not left empty.
    uint32_t chosen = slot.nextClipOffset - clipSize;
    for (uint32_t off = slot.firstClipOffset; off + clipSize <= slot.nextClipOffset; off += clipSize) {
        clip.clear();
        if (!dataCursor_.seek(off, 0) || !clip.read(dataCursor_)) {
            markBankDamaged(Bank::DATA_DAMAGED, "ClipReader::limitSlot");
            continue;
        }
        if (clip.range.end >= spot) {
            chosen = off;
            break;
        }
    }
    slot.firstClipOffset = chosen;
}

// Lets loadSlot work on the slot, which it refuses while passed_ is false, and fills the record
// from the slot until a clip is loaded.
void ClipReader::filterSlot(uint32_t i) {
    passed_[i] = true;
    ClipRecord& rec = records_[i];
    rec.kind = slots_[i].kind;
    rec.channel = slots_[i].lastChannel;
    rec.range = slots_[i].range;
}

void ClipReader::loadSlot(uint32_t i, bool clamp) {
    checkBank();
    const ClipIndexSlot& slot = slots_[i];
    if (!passed_[i] || readOffset_[i] >= slot.nextClipOffset)
        return;
    ClipRecord& rec = records_[i];
    rec.clear();
    rec.bad = false;
    if (!dataCursor_.seek(readOffset_[i], 0) || !rec.read(dataCursor_) || !channelSound(rec.channel)) {
        // Consumers pass over a record with the bad marker; it carries no channel.
        markBankDamaged(Bank::DATA_DAMAGED, "ClipReader::loadSlot");
        rec.clear();
        rec.bad = true;
        return;
    }
    if (clamp && limited_[i] && rec.range.begin < limit_[i])
        rec.range.begin = limit_[i];
}

bool ClipReader::advanceSlot(uint32_t i) {
    // The last clip starts at nextClipOffset - clipSize, so a step that would land on
    // nextClipOffset exhausts the slot instead. Its offset and record stay on that last clip,
    // ready for a turn.
    if (uint64_t(readOffset_[i]) + clipSize < slots_[i].nextClipOffset) {
        readOffset_[i] += clipSize;
        loadSlot(i, true);
        return true;
    }
    exhausted_[i] = true;
    return false;
}

bool ClipReader::stepBackSlot(uint32_t i) {
    // The first test keeps the unsigned subtraction from wrapping below 0.
    if (readOffset_[i] >= clipSize && readOffset_[i] - clipSize >= slots_[i].firstClipOffset) {
        readOffset_[i] -= clipSize;
        loadSlot(i, true);
        return true;
    }
    exhausted_[i] = true;
    return false;
}

// Compares clip ends, not begins. Only a strictly smaller end replaces the best, so the lower slot
// wins a tie.
int ClipReader::earliestSlot() const {
    int best = -1;
    for (uint32_t i = 0; i < slotCount_; ++i) {
        if (!takesPart_[i] || exhausted_[i])
            continue;
        if (best < 0 || records_[i].range.end < records_[best].range.end)
            best = int(i);
    }
    return best;
}

// Ties go to the higher slot, so that walking backward gives exactly the reverse of walking forward.
int ClipReader::latestSlot() const {
    int best = -1;
    for (uint32_t i = 0; i < slotCount_; ++i) {
        if (!takesPart_[i] || exhausted_[i])
            continue;
        if (best < 0 || records_[i].range.end >= records_[best].range.end)
            best = int(i);
    }
    return best;
}

const ClipRecord* ClipReader::currentOrNull() const {
    return currentSlot_ >= 0 ? &records_[currentSlot_] : nullptr;
}

const ClipRecord* ClipReader::current() {
    checkBank();
    return currentOrNull();
}

const ClipRecord* ClipReader::moveToFirst() {
    checkBank();
    for (uint32_t i = 0; i < slotCount_; ++i) {
        if (!takesPart_[i])
            continue;
        filterSlot(i);
        readOffset_[i] = slots_[i].firstClipOffset;
        loadSlot(i, true);
        exhausted_[i] = false;
    }
    currentSlot_ = earliestSlot();
    direction_ = forward;
    return currentOrNull();
}

const ClipRecord* ClipReader::moveToLast() {
    checkBank();
    for (uint32_t i = 0; i < slotCount_; ++i) {
        if (!takesPart_[i])
            continue;
        filterSlot(i);
        // A slot takes part only with at least one whole clip, so this offset cannot fall before
        // firstClipOffset.
        readOffset_[i] = slots_[i].nextClipOffset - clipSize;
        loadSlot(i, true);
        exhausted_[i] = false;
    }
    currentSlot_ = latestSlot();
    direction_ = backward;
    return currentOrNull();
}

// Example of a turn: slot 0 has clips ending at 10 and 30, slot 1 has one ending at 20. Walking
// back from 30 leaves slot 0 on 10 and slot 1 current. Turning forward first advances slot 0 to
// 30, then exhausts slot 1 and returns the clip ending at 30.
const ClipRecord* ClipReader::moveToNext() {
    checkBank();
    if (currentSlot_ < 0)
        return nullptr;
    if (direction_ == backward) {
        // The other slots hold the clips before the current one: bring each past it.
        exhausted_.fill(false);
        for (int s = earliestSlot(); s >= 0 && s != currentSlot_; s = earliestSlot())
            advanceSlot(uint32_t(s));
    }
    direction_ = forward;
    advanceSlot(uint32_t(currentSlot_));
    const int next = earliestSlot();
    if (next < 0)
        return nullptr; // the reader stays on the last clip
    currentSlot_ = next;
    return currentOrNull();
}

const ClipRecord* ClipReader::moveToPrev() {
    checkBank();
    if (currentSlot_ < 0)
        return nullptr;
    if (direction_ == forward) {
        // A slot that ran out going forward still stands on its last clip, which was already
        // visited, so it must count again when walking back.
        exhausted_.fill(false);
        // Ends once the current slot is the latest: the current slot itself is not moved here, and
        // every other one steps back or runs out.
        for (int s = latestSlot(); s >= 0 && s != currentSlot_; s = latestSlot())
            stepBackSlot(uint32_t(s));
    }
    direction_ = backward;
    stepBackSlot(uint32_t(currentSlot_));
    const int prev = latestSlot();
    if (prev < 0)
        return nullptr; // the reader stays on the first clip
    currentSlot_ = prev;
    return currentOrNull();
}

} // namespace Vorel
