#include "playback/ClipChainTracker.h"

namespace Vorel {

namespace {

// From the list's head begin to its tail end, each bound only when valid.
TimeRange listSpan(const Partition& partition, unsigned type) {
    TimeRange r;
    const Partition::BankList* list = partition.banksOfType(type);
    if (list == nullptr || list->head() == nullptr || list->tail() == nullptr)
        return r;
    if (list->head()->begin.isValid())
        r.begin = list->head()->begin;
    if (list->tail()->end.isValid())
        r.end = list->tail()->end;
    return r;
}

} // namespace

void ClipChainTracker::invalidateRanges() {
    timeLapse_.invalidate();
    event_.invalidate();
    for (TimeRange& r : preEvent_)
        r.invalidate();
}

void ClipChainTracker::attach(StorageGroup* group, bool useReadCache) {
    Base::attach(group, useReadCache);
    invalidateRanges();
}

const ClipRecord* ClipChainTracker::hangOn(Partition* partition, bool forward) {
    // Ranges first: hanging on already reads the first bank.
    collectFrameRanges(partition);
    return Base::hangOn(partition, forward);
}

void ClipChainTracker::collectFrameRanges(const Partition* partition) {
    invalidateRanges();
    if (partition == nullptr)
        return;
    timeLapse_ = listSpan(*partition, BankType::TIME_LAPSE);
    event_ = listSpan(*partition, BankType::EVENT);
    for (unsigned n = 0; n < maxCameras; ++n)
        preEvent_[n] = listSpan(*partition, BankType::PRE_EVENT + n);
}

bool ClipChainTracker::hangReader(Bank* bank, bool fromFirst) {
    return reader().hangOn(bank, fromFirst, timeLapse_, event_, preEvent_.data());
}

} // namespace Vorel
