/*
 * Walks one list of banks through a single reader: list_ gives the order, bank_ remembers the bank
 * last entered, and the reader holds the place inside it. hangOnList() comes first, since it
 * supplies the list. first(), last() and every crossing from one bank to another go through
 * enterFrom(), which tries banks until standOn() gets a frame, while moveTo() and enterNear()
 * choose a bank by time. position() and returnTo() turn the place into a number and back.
 */
#include "playback/FrameChainTracker.h"

#include "playback/WalkEntry.h"

#include <vector>

namespace Vorel {

void FrameChainTracker::reset(bool useReadCache) {
    channelMask_ = 0xFFFFFFFFu;
    reader_.initWithCache(useReadCache);
    savedBank_ = nullptr;
}

const Frame* FrameChainTracker::hangOnList(const BankList* list, bool forward) {
    list_ = list;
    bank_ = nullptr;
    hung_ = true;
    return forward ? first() : last();
}

// bank_ is set before the reader is asked, so that after a refusal the next step goes on beyond
// this bank instead of trying it again.
bool FrameChainTracker::standOn(Bank* bank, bool fromFirst) {
    bank_ = bank;
    if (reader_.isHungOn() && reader_.bank() == bank)
        return (fromFirst ? reader_.moveToFirst() : reader_.moveToLast()) != nullptr;
    if (reader_.isHungOn())
        reader_.hangOff();
    return reader_.hangOn(bank, fromFirst) && reader_.current() != nullptr;
}

const Frame* FrameChainTracker::enterFrom(Bank* from, bool forward, bool useMask) {
    if (list_ == nullptr)
        return nullptr;
    // The walk starts at the neighbour of from, so from itself is not tried again.
    Bank* b = from ? (forward ? BankList::next(from) : BankList::prev(from))
                   : (forward ? list_->head() : list_->tail());
    for (; b != nullptr; b = forward ? BankList::next(b) : BankList::prev(b)) {
        if (useMask && !sharesMask(b))
            continue;
        // A bank the reader refuses (damaged, unreadable) is passed over so that it cannot hide the rest.
        if (standOn(b, forward))
            return current();
    }
    // bank_ is now the last bank tried, or unchanged when the mask ruled out all that were left.
    return nullptr;
}

const Frame* FrameChainTracker::first() {
    if (list_ == nullptr || list_->empty()) {
        // With the reader off and the list empty the chain counts as idle, and FrameChainSet
        // leaves it out of its steps.
        if (reader_.isHungOn())
            reader_.hangOff();
        bank_ = nullptr;
        return nullptr;
    }
    // The mask is not applied here: the first frame may come from a bank without a wanted camera,
    // and next() then leaves that bank at once.
    return enterFrom(nullptr, true, false);
}

const Frame* FrameChainTracker::last() {
    if (list_ == nullptr || list_->empty()) {
        if (reader_.isHungOn())
            reader_.hangOff();
        bank_ = nullptr;
        return nullptr;
    }
    return enterFrom(nullptr, false, false);
}

// Null does not mean that the chain has no place: it may stand on the nearest frame, which
// FrameChainSet::moveTo() picks up through current().
const Frame* FrameChainTracker::moveTo(const Spot& spot, bool forward) {
    if (list_ == nullptr || list_->empty()) {
        if (reader_.isHungOn())
            reader_.hangOff();
        bank_ = nullptr;
        return nullptr;
    }
    Bank* found = nullptr;
    if (forward) {
        // With banks 10-20 and 30-40, spot 25 finds the second bank going forward and the first
        // going back.
        for (Bank* b = list_->head(); b != nullptr; b = BankList::next(b))
            if (!(b->end < spot)) {
                found = b;
                break;
            }
        if (found == nullptr) {
            // Everything ends before spot: from the tail's last frame a further step forward finds
            // nothing.
            standOn(list_->tail(), false);
            return nullptr;
        }
    } else {
        for (Bank* b = list_->tail(); b != nullptr; b = BankList::prev(b))
            if (!(spot < b->begin)) {
                found = b;
                break;
            }
        if (found == nullptr) {
            standOn(list_->head(), true);
            return nullptr;
        }
    }
    if (!standOn(found, forward))
        return nullptr;
    // A spot in the gap between banks is not searched for; the reader stays on the frame of the
    // found bank nearest to the gap.
    if (found->begin <= spot && spot <= found->end)
        return reader_.findSpot(spot, forward);
    return nullptr;
}

const Frame* FrameChainTracker::enterNear(const Spot& spot, Spot& passedEnd) {
    if (list_ == nullptr || list_->empty())
        return first();
    Bank* entry = WalkEntry::bank(*list_, spot, passedEnd);
    if (entry == list_->head()) {
        // A failed search may have moved the reader, so first() puts it back at the start.
        if (const Frame* f = enterInside(entry, spot, passedEnd))
            return f;
        return first();
    }
    // enterFrom() begins after the bank it is given, so the one before entry makes entry the first
    // tried, with later banks to follow if it is refused.
    return enterFrom(BankList::prev(entry), true, false);
}

const Frame* FrameChainTracker::enterInside(Bank* bank, const Spot& spot, Spot& passedEnd) {
    // Only a bank whose own range holds spot, the list in order, the index not known to be damaged.
    if ((bank->flags & Bank::INDEX_DAMAGED) != 0 || !(bank->begin < spot) || bank->end < spot)
        return nullptr;
    std::vector<TimeRange> ranges;
    for (Bank* b = list_->head(); b != nullptr; b = BankList::next(b))
        ranges.emplace_back(b->begin, b->end);
    // The ranges must place spot in the head, index 0, which is the bank the caller passes.
    if (WalkEntry::reaching(ranges, spot) != 0 || !standOn(bank, true))
        return nullptr;
    // Without a frame at spot itself the search leaves the reader on the nearest one after it.
    const Frame* f = reader_.findSpot(spot, true);
    if (f == nullptr)
        f = reader_.current();
    if (f == nullptr || f->indexBad || f->time < spot)
        return nullptr;
    // Back from the landing until each camera of the bank has its last key picture before spot met, every
    // frame on the way before spot and before the one after it: an index out of order there (or damaged)
    // leaves the walk to the bank's first record.
    uint32_t needed = bank->channelMask & channelMask_;
    Spot later = f->time;
    // Say cameras 0 and 1 are needed (mask 3), spot is 100, and key pictures lie at 80 (camera 0)
    // and 90 (camera 1). Going back, 90 leaves mask 1 and 80 leaves 0, so the entry is 80. A
    // camera without a key picture before spot runs the walk off the bank and gives null.
    while (needed != 0) {
        f = reader_.moveToPrev();
        if (f == nullptr || f->indexBad || !(f->time < spot) || later < f->time)
            return nullptr;
        later = f->time;
        // Shifting a 32-bit value by 32 or more is undefined, hence the channel limit.
        if (f->type == FrameType::KEY && f->channel < 32)
            needed &= ~(1u << f->channel);
    }
    // The frame before the entry is the latest of those passed over.
    if (const Frame* before = reader_.moveToPrev()) {
        if (before->indexBad || later < before->time)
            return nullptr;
        WalkEntry::notePassed(passedEnd, before->time);
        // Looking at the frame before moved the reader, so it steps forward onto the entry again.
        f = reader_.moveToNext();
    }
    return f;
}

bool FrameChainTracker::readData(uint8_t* buffer, uint32_t size) {
    return reader_.isHungOn() && reader_.readData(buffer, size);
}

void FrameChainTracker::checkBank() {
    if (reader_.isHungOn())
        reader_.checkBank();
}

void FrameChainTracker::savePosition() {
    if (reader_.isHungOn()) {
        savedBank_ = reader_.bank();
        reader_.savePosition();
    } else {
        // Null records that the reader was off every bank, and restorePosition() then hangs it
        // off.
        savedBank_ = nullptr;
    }
}

const Frame* FrameChainTracker::restorePosition() {
    if (savedBank_ == nullptr) {
        if (reader_.isHungOn())
            reader_.hangOff();
        return nullptr;
    }
    if (!reader_.isHungOn() || reader_.bank() != savedBank_) {
        if (reader_.isHungOn())
            reader_.hangOff();
        // The reader has to be on the saved bank before its own saved position can apply.
        if (!reader_.hangOn(savedBank_, true))
            return nullptr;
    }
    bank_ = savedBank_;
    reader_.restorePosition();
    return current();
}

void FrameChainTracker::unhang() {
    if (!hung_)
        return;
    hung_ = false;
    if (reader_.isHungOn())
        reader_.hangOff();
    bank_ = nullptr;
}

void FrameChainTracker::detach() {
    // The list is dropped only after the reader is off its bank.
    unhang();
    list_ = nullptr;
    channelMask_ = 0;
    savedBank_ = nullptr;
    reader_.reset();
}

uint64_t FrameChainTracker::position() const {
    uint64_t order = 0;
    if (list_ != nullptr && reader_.isHungOn())
        for (Bank* b = list_->head(); b != nullptr && b != reader_.bank(); b = BankList::next(b))
            ++order;
    // The bank order sits above the low 40 bits, so any place in a later bank compares greater.
    // Offset 96 in the third bank gives (2 << 40) | 96.
    return (order << 40) | (positionInBank() & ((uint64_t(1) << 40) - 1));
}

const Frame* FrameChainTracker::returnTo(uint64_t at) {
    if (list_ == nullptr)
        return nullptr;
    Bank* bank = list_->head();
    // Order 2 takes two steps from the head, undoing the packing of position().
    for (uint64_t order = at >> 40; bank != nullptr && order > 0; --order)
        bank = BankList::next(bank);
    if (bank == nullptr || !standOn(bank, true))
        return nullptr;
    return standAt(at & ((uint64_t(1) << 40) - 1));
}

} // namespace Vorel
