#include "storage/banks/BankTrimming.h"

#include <memory>

#include "foundation/Exception.h"
#include "storage/banks/FrameReaderForPreEvent.h"
#include "storage/banks/RecTimeTrimmer.h"
#include "storage/model/Bank.h"

namespace Vorel {

namespace {
// The first frame at or after the spot that is not marked bad, starting from where findSpot left the
// reader; null when there is none.
const Frame* firstFrameFrom(FrameReader& reader, const Spot& spot) {
    const Frame* f = reader.findSpot(spot, true);
    if (f == nullptr)
        f = reader.current();
    while (f != nullptr && (f->indexBad || f->time < spot))
        f = reader.moveToNext();
    return f;
}
} // namespace

bool trimBankBefore(Bank& bank, const Spot& spot) {
    if (!isFrameBankType(bank.type))
        return false;
    const bool preEvent = isPreEventType(bank.type);
    std::unique_ptr<FrameReader> reader =
        preEvent ? std::make_unique<FrameReaderForPreEvent>() : std::make_unique<FrameReader>();
    bool found = false;
    Spot begin;
    uint32_t offset = 0;
    PreEventSegmentTable segments{};
    uint32_t segmentCount = 0;
    uint32_t holding = 0;
    try {
        if (!reader->hangOn(&bank, true))
            return false;
        const Frame* f = reader->current() != nullptr ? firstFrameFrom(*reader, spot) : nullptr;
        if (f != nullptr) {
            found = true;
            begin = f->time;
            offset = reader->currentOffset();
            if (preEvent) {
                auto& pre = static_cast<FrameReaderForPreEvent&>(*reader);
                segments = pre.segments();
                segmentCount = pre.segmentCount();
                holding = pre.segmentOf(pre.currentFrameNumber());
            }
        }
        reader->hangOff();
    } catch (const Exception&) {
        reader->hangOff();
        return false;
    }
    if (!found) {
        bank.makeFree();
        return true;
    }
    if (preEvent) {
        // The segment holding the frame starts at it; the ones before it go, the rest move to the table's
        // start.
        segments[holding].first = offset;
        for (uint32_t i = holding; i < segmentCount; ++i)
            if (!segments[i].write(&bank, i - holding))
                return false;
        bank.segmentCount = uint8_t(segmentCount - holding);
    }
    bank.firstIndexOffset = offset;
    bank.begin = begin;
    return true;
}

bool trimBankAfter(Bank& bank, const Spot& spot) {
    if (isPreEventType(bank.type))
        return true;
    if (bank.type == BankType::REC_TIME) {
        if (spot < bank.begin) {
            bank.makeFree();
            return true;
        }
        if (!(spot < bank.end))
            return true;
        RecTimeTrimmer trimmer;
        try {
            if (!trimmer.hangOn(&bank, false))
                return false;
            const bool ok = trimmer.trimAfter(spot);
            trimmer.hangOff();
            return ok;
        } catch (const Exception&) {
            trimmer.hangOff();
            return false;
        }
    }
    if (!isFrameBankType(bank.type))
        return true; // record kinds without a frame index stay whole
    FrameReader reader;
    bool cut = false;
    bool kept = false;
    Spot end;
    uint32_t offset = 0;
    try {
        if (!reader.hangOn(&bank, true))
            return false;
        // The cut lies at the first frame at or after the spot: it and everything after it go.
        if (reader.current() != nullptr && firstFrameFrom(reader, spot) != nullptr) {
            cut = true;
            offset = reader.currentOffset();
            // The bank now ends at the last readable frame before the cut.
            const Frame* f = reader.moveToPrev();
            while (f != nullptr && f->indexBad)
                f = reader.moveToPrev();
            if (f != nullptr) {
                kept = true;
                end = f->time;
            }
        }
        reader.hangOff();
    } catch (const Exception&) {
        reader.hangOff();
        return false;
    }
    if (!cut)
        return true; // every frame lies before the spot: nothing to cut
    if (!kept) {
        bank.makeFree();
        return true;
    }
    bank.lastIndexOffset = offset;
    bank.end = end;
    return true;
}

} // namespace Vorel
