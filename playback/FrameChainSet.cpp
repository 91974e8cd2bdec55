#include "playback/FrameChainSet.h"

#include "foundation/Invariant.h"

namespace Vorel {

FrameChainSet::FrameChainSet() {
    chains_[0] = &timeLapse_[0];
    chains_[1] = &timeLapse_[1];
    for (unsigned n = 0; n < maxCameras; ++n)
        chains_[2 + n] = &preEvent_[n];
}

void FrameChainSet::reset(bool useReadCache) {
    useReadCache_ = useReadCache;
    channelMask_ = 0xFFFFFFFFu;
    for (FrameChainTracker* c : chains_)
        c->reset(useReadCache);
    candidates_ = 0;
    savedCandidates_ = 0;
    savedEntry_ = -1;
    savedLastSpot_.invalidate();
    savedDirection_ = 0;
}

void FrameChainSet::setChannels(uint32_t mask) {
    for (FrameChainTracker* c : chains_)
        c->setChannels(mask);
    channelMask_ = mask;
}

void FrameChainSet::checkState() const {
    if constexpr (kInvariantChecks) {
        if (!hung_)
            return;
        for (unsigned i = 0; i < chainCount; ++i)
            REEL_INVARIANT((busy_ & bit(i)) != 0 || chains_[i]->isIdle(),
                           "FrameChainSet: a chain outside the busy mask is idle");
    }
}

void FrameChainSet::findBusyChains() {
    busy_ = 0;
    for (unsigned i = 0; i < chainCount; ++i)
        if (!chains_[i]->isIdle())
            busy_ |= bit(i);
}

const Frame* FrameChainSet::hangOn(Partition* partition, bool forward) {
    hung_ = true;
    partition_ = partition;
    currentEntry_ = -1;
    lastSpot_.invalidate();
    for (unsigned i = 0; i < chainCount; ++i) {
        chains_[i]->hangOnList(partition->banksOfType(bankType(i)), forward);
    }
    candidates_ = 0;
    return forward ? first() : last();
}

const Frame* FrameChainSet::first() {
    currentEntry_ = -1;
    direction_ = 0;
    for (unsigned i = 0; i < chainCount; ++i)
        setCandidate(i, chains_[i]->first() != nullptr);
    findBusyChains();
    return checked(select());
}

const Frame* FrameChainSet::enterNear(const Spot& spot, Spot& passedEnd) {
    currentEntry_ = -1;
    direction_ = 0;
    lastSpot_.invalidate();
    for (unsigned i = 0; i < chainCount; ++i)
        setCandidate(i, chains_[i]->enterNear(spot, passedEnd) != nullptr);
    findBusyChains();
    return checked(select());
}

const Frame* FrameChainSet::last() {
    currentEntry_ = -1;
    direction_ = 1;
    for (unsigned i = 0; i < chainCount; ++i)
        setCandidate(i, chains_[i]->last() != nullptr);
    findBusyChains();
    return checked(select());
}

const Frame* FrameChainSet::moveTo(const Spot& spot, bool forward) {
    currentEntry_ = -1;
    direction_ = forward ? 0 : 1;
    for (unsigned i = 0; i < chainCount; ++i) {
        FrameChainTracker& c = *chains_[i];
        c.moveTo(spot, forward);
        const Frame* f = c.current();
        setCandidate(i, forward ? candidateForward(f, spot) : candidateBackward(f, spot));
    }
    findBusyChains();
    return checked(select());
}

const Frame* FrameChainSet::select() {
    int best = -1;
    const Frame* bestFrame = nullptr;
    for (ChainMask m = candidates_; m != 0; m &= m - 1) {
        const auto i = unsigned(std::countr_zero(m));
        const Frame* f = chains_[i]->current();
        if (f == nullptr) {
            candidates_ &= ~bit(i);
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
    candidates_ &= ~bit(unsigned(best));
    return bestFrame;
}

const Frame* FrameChainSet::next() {
    if (!hung_)
        return nullptr;
    const bool valid = lastSpot_.isValid();
    if (direction_ == 1) {
        forEach(busy_, [&](unsigned i) {
            FrameChainTracker& c = *chains_[i];
            if (!hasCandidate(i)) {
                if (int(i) != currentEntry_)
                    setCandidate(i, c.current() != nullptr);
                return;
            }
            if (valid) {
                c.moveTo(lastSpot_, true);
                setCandidate(i, candidateForward(c.current(), lastSpot_));
            } else {
                setCandidate(i, c.first() != nullptr);
            }
        });
    }
    direction_ = 0;
    // Idle chains give nothing: only the busy ones without a candidate step on.
    forEach(busy_ & ~candidates_, [&](unsigned i) {
        FrameChainTracker& c = *chains_[i];
        if (!valid) {
            // No spot to go on from. Before any output the chains start over; after outputs that were all
            // damaged entries (they set no spot) every chain steps on instead: a chain sent back to its
            // first frame would give its damaged entry again, and two such chains would take turns for ever.
            setCandidate(i, (currentEntry_ >= 0 ? c.next() : c.first()) != nullptr);
            return;
        }
        const Frame* s = c.next();
        setCandidate(i, s != nullptr);
        if (i < 2 || s == nullptr || s->indexBad || !(s->time < lastSpot_))
            return;
        // A pre-event chain that went back in time is re-sought at lastSpot, but never back over the
        // frames it has already output: a bank whose spots are not monotonic would otherwise land on the
        // frame just output again and again.
        const uint64_t at = c.position();
        c.moveTo(lastSpot_, true);
        const Frame* f = c.current();
        while (f != nullptr && c.position() < at)
            f = c.next();
        if (f == nullptr)
            // The re-seek met a bank the reader now refuses and left the chain behind s: back onto s (or,
            // when s cannot be read again, on its bank, so that the chain goes on from there).
            setCandidate(i, c.returnTo(at) != nullptr);
        else if (c.position() == at)
            setCandidate(i, true); // back on s: take it rather than lose it
        else
            setCandidate(i, candidateForward(f, lastSpot_));
    });
    return checked(select());
}

const Frame* FrameChainSet::previous() {
    if (!hung_)
        return nullptr;
    const bool valid = lastSpot_.isValid();
    if (direction_ == 0) {
        forEach(busy_, [&](unsigned i) {
            FrameChainTracker& c = *chains_[i];
            if (hasCandidate(i)) {
                setCandidate(i, c.previous() != nullptr);
            } else if (int(i) != currentEntry_) {
                if (valid) {
                    c.moveTo(lastSpot_, false);
                    setCandidate(i, candidateBackward(c.current(), lastSpot_));
                } else {
                    setCandidate(i, c.last() != nullptr);
                }
            }
        });
    }
    direction_ = 1;
    forEach(busy_ & ~candidates_, [&](unsigned i) { setCandidate(i, chains_[i]->previous() != nullptr); });
    return checked(select());
}

bool FrameChainSet::readData(uint8_t* buffer, uint32_t size) {
    if (!hung_ || currentEntry_ < 0)
        return false;
    return chains_[unsigned(currentEntry_)]->readData(buffer, size);
}

FrameChainSet::Stand FrameChainSet::stand() const {
    if (!hung_ || currentEntry_ < 0)
        return {};
    return {currentEntry_, chains_[unsigned(currentEntry_)]->loadCount()};
}

void FrameChainSet::checkCurrent() {
    if (hung_ && currentEntry_ >= 0)
        chains_[unsigned(currentEntry_)]->checkBank();
}

void FrameChainSet::unhang() {
    if (!hung_)
        return;
    hung_ = false;
    for (FrameChainTracker* c : chains_)
        c->unhang();
    candidates_ = 0;
    currentEntry_ = -1;
    partition_ = nullptr;
}

void FrameChainSet::detach() {
    unhang();
    channelMask_ = 0;
    for (FrameChainTracker* c : chains_)
        c->detach();
}

void FrameChainSet::mark() {
    for (FrameChainTracker* c : chains_)
        c->savePosition();
    savedCandidates_ = candidates_;
    savedEntry_ = currentEntry_;
    savedLastSpot_ = lastSpot_;
    savedDirection_ = direction_;
}

const Frame* FrameChainSet::restore() {
    for (FrameChainTracker* c : chains_)
        c->restorePosition();
    candidates_ = savedCandidates_;
    currentEntry_ = savedEntry_;
    lastSpot_ = savedLastSpot_;
    direction_ = savedDirection_;
    findBusyChains();
    return checked(current());
}

} // namespace Vorel
