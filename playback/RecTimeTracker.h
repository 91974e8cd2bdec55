#pragma once
// Walks the recorded-time map of a storage group in cells of one unit (month, day or hour); each cell tells,
// per camera, which kinds of recording exist somewhere in that unit.
#include <cstdint>

#include "foundation/Spot.h"
#include "playback/RecTimeChainTracker.h"
#include "storage/model/StorageGroup.h"
#include "storage/records/RecTime.h"

namespace Vorel {

class RecTimeTracker {
public:
    RecTimeTracker() = default;
    ~RecTimeTracker();
    RecTimeTracker(const RecTimeTracker&) = delete;
    RecTimeTracker& operator=(const RecTimeTracker&) = delete;

    void attach(StorageGroup* group, bool useReadCache);
    // 0 month, 1 day, 2 hour (the default).
    void setUnit(uint8_t unit);
    const RecTime* open(bool fromFirst);
    void close();
    void detach();

    const RecTime* first() { return chain_.first(); }
    const RecTime* last() { return chain_.last(); }
    const RecTime* next() { return chain_.next(); }
    const RecTime* previous() { return chain_.previous(); }
    const RecTime* moveTo(const Spot& spot, bool forward) { return chain_.moveTo(spot, forward); }
    const RecTime* current() { return chain_.current(); }

    uint8_t unit() const { return unit_; }
    bool isOpen() const { return open_; }
    StorageGroup* group() const { return group_; }
    const RecTimeChainTracker& chain() const { return chain_; }

private:
    StorageGroup* group_ = nullptr;
    bool open_ = false;
    uint8_t unit_ = RecTime::HOUR;
    RecTimeChainTracker chain_;
};

} // namespace Vorel
