/*
 * Passes setup and teardown on to the chain; attach and detach first end an open walk, before the
 * chain's group changes.
 */
#include "playback/RecTimeTracker.h"

namespace Vorel {

RecTimeTracker::~RecTimeTracker() {
    detach();
}

void RecTimeTracker::attach(StorageGroup* group, bool useReadCache) {
    close();
    group_ = group;
    chain_.attach(group, useReadCache);
}

void RecTimeTracker::setUnit(uint8_t unit) {
    unit_ = unit;
    chain_.setUnit(unit);
}

const RecTime* RecTimeTracker::open(bool fromFirst) {
    open_ = true;
    return chain_.open(fromFirst);
}

void RecTimeTracker::close() {
    // A repeated close, as when the destructor follows detach, stops here.
    if (!open_)
        return;
    open_ = false;
    chain_.close();
}

void RecTimeTracker::detach() {
    close();
    chain_.detach();
    group_ = nullptr;
}

} // namespace Vorel
