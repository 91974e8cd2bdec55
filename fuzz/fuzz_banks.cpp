// Bank readers over hostile bank records and sections: frame (also pre-event), text-in, event-log, clip
// and recorded-time banks whose records, entries, data headers, clip slots and segment tables come from
// the input. Every walk must end within (window size / record size) + 2 steps, every channel handed out
// must be below 32, and only Vorel::Exception may leave a reader.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Exception.h"
#include "storage/banks/ClipReader.h"
#include "storage/banks/EventLogReader.h"
#include "storage/banks/FrameReaderForPreEvent.h"
#include "storage/banks/RecTimeReader.h"
#include "storage/banks/TextInReader.h"
#include "testkit/MemoryImage.h"

using namespace Vorel;

namespace {

// Every section is this long, so the step bounds follow from it: 4096 / 32 + 2 = 130 steps for
// 32-byte records, 66 for 64-byte ones and 87 for 48-byte ones.
constexpr uint32_t sectionSize = 4096;

// Copies the bytes because p may be unaligned. The caller must have four readable bytes; the
// highest offset used, 60, ends exactly at the 64-byte minimum.
uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Traps instead of throwing, so the catch at the end of a run cannot swallow a broken invariant.
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// Moves the reader's own cursor, so first must be the record the reader stands on. A null first
// ends the walk at once, and a chain that loops back on itself traps at the bound instead of
// hanging.
template <class Reader, class Rec>
void walk(Reader& r, Rec first, uint32_t recordSize, bool forward) {
    const uint32_t bound = sectionSize / recordSize + 2;
    uint32_t steps = 0;
    for (Rec rec = first; rec != nullptr; rec = forward ? r.moveToNext() : r.moveToPrev())
        check(++steps <= bound);
}

// Frames flagged indexBad are exempt from the range rule. Audio frames are judged by audioChannel,
// since channel is not what indexes their camera here.
void checkFrame(const Frame* f) {
    if (f != nullptr && !f->indexBad)
        check(f->isAudio() ? f->audioChannel < maxCameras : f->channel < maxCameras);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 64)
        return 0;
    // Bytes 0-63: bank record fields; the rest overlays the sections from the start.
    const uint32_t segment = (word(data + 60) % 9) * 512; // also 0
    testkit::SectionSizes banks;
    banks.bankCount = 8;
    banks.clipIndex = banks.clipData = sectionSize;
    banks.clipSegment = segment;
    testkit::MemoryImage img(testkit::bankSections(sectionSize, sectionSize, sectionSize, sectionSize), banks,
                             {8, 512, 8, 2});
    std::memcpy(img.bytes().data(), data + 64, std::min(img.bytes().size(), size - 64));
    Bank* bank = img.storage().takeBank();
    // The third entry spreads over types 7 to 38: data[0] = 40 gives 7 + 40 % 32 = 15.
    const uint8_t kinds[] = {5, 6, uint8_t(7 + data[0] % 32), 2, 3, 4, 39};
    bank->type = kinds[data[1] % 7];
    bank->flags = data[2] & 6;
    // The offsets may fall past the section's end, here by up to 63 bytes, so the readers also
    // meet records that start outside their window.
    bank->firstIndexOffset = word(data + 4) % (sectionSize + 64);
    bank->lastIndexOffset = word(data + 8) % (sectionSize + 64);
    bank->dataOffset = word(data + 12) % (sectionSize + 512);
    bank->segmentCount = data[3];
    bank->begin = Spot(1, PackedTime(word(data + 16)), 0);
    bank->end = Spot(1, PackedTime(word(data + 20)), 0);
    // The bank's own spots have generation 1, so a probe of generation 0, 1 or 2 searches before,
    // within and after it.
    const Spot probe(word(data + 24) % 3, PackedTime(word(data + 28)), word(data + 32));
    std::vector<uint8_t> buffer(word(data + 36) % 2048);

    try {
        // data[3] is also the segment count, so the pre-event reader runs only with odd counts.
        if (isFrameBankType(bank->type)) {
            std::unique_ptr<FrameReader> r = isPreEventType(bank->type) && (data[3] & 1)
                                                 ? std::make_unique<FrameReaderForPreEvent>()
                                                 : std::make_unique<FrameReader>();
            if (r->hangOn(bank, true)) {
                uint32_t steps = 0;
                // Written out instead of using walk because each frame's data is read between
                // steps. The current frame is checked again afterwards, in case the read changed
                // it.
                for (const Frame* f = r->current(); f != nullptr; f = r->moveToNext()) {
                    check(++steps <= sectionSize / 32 + 2);
                    checkFrame(f);
                    r->readData(buffer.empty() ? nullptr : buffer.data(), uint32_t(buffer.size()));
                    checkFrame(r->current());
                }
                walk(*r, r->moveToLast(), 32, false);
                // Both search directions run on every input; the bit only decides which goes
                // first, and the second starts from the state the first left.
                checkFrame(r->findSpot(probe, data[2] & 1));
                checkFrame(r->findSpot(probe, !(data[2] & 1)));
            }
        } else if (bank->type == 4) {
            TextInReader r;
            if (r.hangOn(bank, true)) {
                walk(r, r.currentRecord(), 32, true);
                walk(r, r.moveToLast(), 32, false);
                r.findSpot(probe, true);
                std::vector<uint8_t> text(TextInRecord::maxTextLength);
                r.readData(text.data(), uint32_t(text.size()));
            }
        } else if (bank->type == 2) {
            EventLogReader r;
            if (r.hangOn(bank, false)) {
                walk(r, r.currentRecord(), 64, false);
                walk(r, r.moveToFirst(), 64, true);
                r.findSpot(probe, false);
            }
        } else if (bank->type == 3) {
            ClipReader r;
            const TimeRange all(Spot(0, PackedTime(2012, 1, 1, 0, 0, 0), 0), Spot());
            TimeRange pre[maxCameras];
            for (auto& p : pre)
                p = all;
            if (r.hangOn(bank, true, all, all, pre)) {
                // Allows 60 clips for each 128 bytes: 60 * 32 + 2 = 1922. The helper walk allows
                // one per record, which would be too few.
                const uint32_t bound = 60 * (sectionSize / 128) + 2;
                uint32_t steps = 0;
                for (const ClipRecord* c = r.current(); c != nullptr; c = r.moveToNext()) {
                    check(++steps <= bound);
                    check(c->channel < maxCameras || c->channel == 255);
                }
                steps = 0;
                for (const ClipRecord* c = r.moveToLast(); c != nullptr; c = r.moveToPrev())
                    check(++steps <= bound);
            }
        } else if (bank->type == 39) {
            RecTimeReader r;
            Spot begin = bank->begin;
            // Gives each type from 5 to 38 the same begin, and does so before the reader is
            // attached.
            for (uint32_t t = 5; t <= 38; ++t)
                r.setDataBegin(t, &begin);
            if (r.hangOn(bank, true)) {
                walk(r, r.current(), 48, true);
                r.findSpot(probe, true);
                r.loadHourDetail();
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
