#include "playback/FrameChainSet.h"

namespace Vorel {

FrameChainSet::FrameChainSet() {
    entries_[0].chain = &timeLapse_[0];
    entries_[1].chain = &timeLapse_[1];
    for (unsigned n = 0; n < maxCameras; ++n)
        entries_[2 + n].chain = &preEvent_[n];
}

void FrameChainSet::reset(bool useReadCache) {
    useReadCache_ = useReadCache;
    channelMask_ = 0xFFFFFFFFu;
    for (Entry& e : entries_) {
        e.chain->reset(useReadCache);
        e.hasCandidate = false;
        e.savedHasCandidate = false;
    }
    savedEntry_ = -1;
    savedLastSpot_.invalidate();
    savedDirection_ = 0;
}

void FrameChainSet::setChannels(uint32_t mask) {
    for (Entry& e : entries_)
        e.chain->setChannels(mask);
    channelMask_ = mask;
}

const Frame* FrameChainSet::hangOn(Partition* partition, bool forward) {
    hung_ = true;
    partition_ = partition;
    currentEntry_ = -1;
    lastSpot_.invalidate();
    for (unsigned i = 0; i < chainCount; ++i) {
        const unsigned type = i < 2 ? BankType::TIME_LAPSE + i : BankType::PRE_EVENT + (i - 2);
        entries_[i].chain->hangOnList(partition->banksOfType(type), forward);
        entries_[i].hasCandidate = false;
    }
    return forward ? first() : last();
}

const Frame* FrameChainSet::first() {
    currentEntry_ = -1;
    direction_ = 0;
    for (Entry& e : entries_)
        e.hasCandidate = e.chain->first() != nullptr;
    return select();
}

const Frame* FrameChainSet::last() {
    currentEntry_ = -1;
    direction_ = 1;
    for (Entry& e : entries_)
        e.hasCandidate = e.chain->last() != nullptr;
    return select();
}

const Frame* FrameChainSet::moveTo(const Spot& spot, bool forward) {
    currentEntry_ = -1;
    direction_ = forward ? 0 : 1;
    for (Entry& e : entries_) {
        e.chain->moveTo(spot, forward);
        const Frame* c = e.chain->current();
        e.hasCandidate = forward ? candidateForward(c, spot) : candidateBackward(c, spot);
    }
    return select();
}

const Frame* FrameChainSet::select() {
    int best = -1;
    const Frame* bestFrame = nullptr;
    for (unsigned i = 0; i < chainCount; ++i) {
        if (!entries_[i].hasCandidate)
            continue;
        const Frame* f = entries_[i].chain->current();
        if (f == nullptr) {
            entries_[i].hasCandidate = false;
            continue;
        }
        if (f->indexBad) {
            best = int(i);
            bestFrame = f;
            break;
        }
        if (best < 0 || (direction_ == 0 ? f->time < bestFrame->time : bestFrame->time <= f->time)) {
            best = int(i);
            bestFrame = f;
        }
    }
    if (best < 0)
        return nullptr;
    currentEntry_ = best;
    if (!bestFrame->indexBad)
        lastSpot_ = bestFrame->time;
    entries_[unsigned(best)].hasCandidate = false;
    return bestFrame;
}

const Frame* FrameChainSet::next() {
    if (!hung_)
        return nullptr;
    const bool valid = lastSpot_.isValid();
    if (direction_ == 1) {
        for (unsigned i = 0; i < chainCount; ++i) {
            Entry& e = entries_[i];
            if (!e.hasCandidate) {
                if (int(i) != currentEntry_)
                    e.hasCandidate = e.chain->current() != nullptr;
                continue;
            }
            if (valid) {
                e.chain->moveTo(lastSpot_, true);
                e.hasCandidate = candidateForward(e.chain->current(), lastSpot_);
            } else {
                e.hasCandidate = e.chain->first() != nullptr;
            }
        }
    }
    direction_ = 0;
    for (unsigned i = 0; i < chainCount; ++i) {
        Entry& e = entries_[i];
        if (e.hasCandidate)
            continue;
        if (!valid) {
            // No spot to go on from. Before any output the chains start over; after outputs that were all
            // damaged entries (they set no spot) every chain steps on instead: a chain sent back to its
            // first frame would give its damaged entry again, and two such chains would take turns for ever.
            e.hasCandidate = (currentEntry_ >= 0 ? e.chain->next() : e.chain->first()) != nullptr;
            continue;
        }
        const Frame* s = e.chain->next();
        e.hasCandidate = s != nullptr;
        if (i < 2 || s == nullptr || s->indexBad || !(s->time < lastSpot_))
            continue;
        // A pre-event chain that went back in time is re-sought at lastSpot, but never back over the
        // frames it has already output: a bank whose spots are not monotonic would otherwise land on the
        // frame just output again and again.
        const uint64_t at = e.chain->position();
        e.chain->moveTo(lastSpot_, true);
        const Frame* c = e.chain->current();
        while (c != nullptr && e.chain->position() < at)
            c = e.chain->next();
        if (c == nullptr)
            // The re-seek met a bank the reader now refuses and left the chain behind s: back onto s (or,
            // when s cannot be read again, on its bank, so that the chain goes on from there).
            e.hasCandidate = e.chain->returnTo(at) != nullptr;
        else if (e.chain->position() == at)
            e.hasCandidate = true; // back on s: take it rather than lose it
        else
            e.hasCandidate = candidateForward(c, lastSpot_);
    }
    return select();
}

const Frame* FrameChainSet::previous() {
    if (!hung_)
        return nullptr;
    const bool valid = lastSpot_.isValid();
    if (direction_ == 0) {
        for (unsigned i = 0; i < chainCount; ++i) {
            Entry& e = entries_[i];
            if (e.hasCandidate) {
                e.hasCandidate = e.chain->previous() != nullptr;
            } else if (int(i) != currentEntry_) {
                if (valid) {
                    e.chain->moveTo(lastSpot_, false);
                    e.hasCandidate = candidateBackward(e.chain->current(), lastSpot_);
                } else {
                    e.hasCandidate = e.chain->last() != nullptr;
                }
            }
        }
    }
    direction_ = 1;
    for (Entry& e : entries_)
        if (!e.hasCandidate)
            e.hasCandidate = e.chain->previous() != nullptr;
    return select();
}

const Frame* FrameChainSet::current() {
    if (!hung_ || currentEntry_ < 0)
        return nullptr;
    return entries_[unsigned(currentEntry_)].chain->current();
}

bool FrameChainSet::readData(uint8_t* buffer, uint32_t size) {
    if (!hung_ || currentEntry_ < 0)
        return false;
    return entries_[unsigned(currentEntry_)].chain->readData(buffer, size);
}

FrameChainSet::Stand FrameChainSet::stand() const {
    if (!hung_ || currentEntry_ < 0)
        return {};
    return {currentEntry_, entries_[unsigned(currentEntry_)].chain->loadCount()};
}

void FrameChainSet::checkCurrent() {
    if (hung_ && currentEntry_ >= 0)
        entries_[unsigned(currentEntry_)].chain->checkBank();
}

void FrameChainSet::unhang() {
    if (!hung_)
        return;
    hung_ = false;
    for (Entry& e : entries_) {
        e.chain->unhang();
        e.hasCandidate = false;
    }
    currentEntry_ = -1;
    partition_ = nullptr;
}

void FrameChainSet::detach() {
    unhang();
    channelMask_ = 0;
    for (Entry& e : entries_)
        e.chain->detach();
}

void FrameChainSet::mark() {
    for (Entry& e : entries_) {
        e.chain->savePosition();
        e.savedHasCandidate = e.hasCandidate;
    }
    savedEntry_ = currentEntry_;
    savedLastSpot_ = lastSpot_;
    savedDirection_ = direction_;
}

const Frame* FrameChainSet::restore() {
    for (Entry& e : entries_) {
        e.chain->restorePosition();
        e.hasCandidate = e.savedHasCandidate;
    }
    currentEntry_ = savedEntry_;
    lastSpot_ = savedLastSpot_;
    direction_ = savedDirection_;
    return current();
}

} // namespace Vorel
