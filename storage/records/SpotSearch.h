#pragma once

#include <cstdint>

#include "foundation/Spot.h"

namespace Vorel {

// The time search shared by the frame, text-in and event-log readers. Reader provides:
//   const Rec* standOn(int64_t n)   stand on record n and return it (a record with its bad marker set when
//                                   its entry could not be read; null when the reader could not get there)
//   const Rec* moveToFirst(), moveToLast(), moveToNext(), moveToPrev(), current()
//   static const Spot& spotOf(const Rec&), static bool isBad(const Rec&)
// Binary search over records lo..hi (inclusive) of an undamaged bank, linear search of a damaged one.
// Returns the record with exactly the asked spot (the first of a run of equal spots forward, the last
// backward) or null; without an exact match the reader is left on the nearest record on the asked side
// when there is one; nearest (when given) receives that record, or null when there is none.
template <class Reader, class RecPtr>
RecPtr searchSpot(Reader& r, const Spot& spot, bool forward, bool damaged, int64_t lo, int64_t hi,
                  RecPtr* nearest = nullptr) {
    RecPtr dummy = nullptr;
    RecPtr& near = nearest != nullptr ? *nearest : dummy;
    near = nullptr;
    if (damaged) {
        if (forward) {
            RecPtr rec = r.moveToFirst();
            while (rec != nullptr && (Reader::isBad(*rec) || Reader::spotOf(*rec) < spot)) {
                RecPtr next = r.moveToNext();
                if (next == nullptr)
                    return nullptr;
                rec = next;
            }
            near = rec;
            return (rec != nullptr && Reader::spotOf(*rec) == spot) ? rec : nullptr;
        }
        RecPtr rec = r.moveToLast();
        while (rec != nullptr && (Reader::isBad(*rec) || spot < Reader::spotOf(*rec))) {
            RecPtr prev = r.moveToPrev();
            if (prev == nullptr)
                return nullptr;
            rec = prev;
        }
        near = rec;
        return (rec != nullptr && Reader::spotOf(*rec) == spot) ? rec : nullptr;
    }

    int lastOrder = 0; // -1: last probe earlier than the spot, +1: later, 0: no probe
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        RecPtr rec = r.standOn(mid);
        if (rec == nullptr || Reader::isBad(*rec)) {
            lastOrder = 0;
            break;
        }
        const Spot& s = Reader::spotOf(*rec);
        if (s == spot) {
            // Go to the end of the run of equal spots on the asked side.
            if (forward) {
                for (;;) {
                    RecPtr prev = r.moveToPrev();
                    if (prev == nullptr)
                        break;
                    if (Reader::isBad(*prev) || !(Reader::spotOf(*prev) == spot)) {
                        rec = r.moveToNext();
                        break;
                    }
                    rec = prev;
                }
            } else {
                for (;;) {
                    RecPtr next = r.moveToNext();
                    if (next == nullptr)
                        break;
                    if (Reader::isBad(*next) || !(Reader::spotOf(*next) == spot)) {
                        rec = r.moveToPrev();
                        break;
                    }
                    rec = next;
                }
            }
            near = rec;
            return rec;
        }
        if (s < spot) {
            lastOrder = -1;
            lo = mid + 1;
        } else {
            lastOrder = 1;
            hi = mid - 1;
        }
    }
    if (lastOrder != 0) {
        if (forward)
            near = lastOrder < 0 ? r.moveToNext() : r.current();
        else
            near = lastOrder > 0 ? r.moveToPrev() : r.current();
    }
    return nullptr;
}

} // namespace Vorel
