// The frame tracker over a generated image: up to three partitions of time-lapse, event and pre-event banks
// (several segments) whose spots the input shuffles, with index entries broken to invalid types and
// cameras out of range, host reads that fail where the input says, channel masks including the empty one
// and buffers too small for some frames. A walk by next from first, and by previous from last, ends
// within the number of entries written and never outputs a frame twice; every frame not marked bad is
// valid with a camera below 32; whenever data is reported loaded the buffer holds exactly that frame's
// bytes, also after random moves, buffer and plugin changes. Only Vorel::Exception may leave the tracker.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "foundation/Exception.h"
#include "playback/FrameTracker.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/BankType.h"
#include "testkit/FrameBankImage.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

// Names the failed line before stopping, so that a finding reads without a debugger.
void checkAt(bool ok, int line) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_frame_tracker: check failed at line %d\n", line);
        __builtin_trap();
    }
}
#define check(ok) checkAt((ok), __LINE__)

// The input read front to back; zeros once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u16() { return u8() | uint32_t(u8()) << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    bool more() const { return at_ < size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Parity : FrameTracker::Plugin {
    using FrameTracker::Plugin::Plugin;
    // 0: all, 1: even key ids only, 2: none.
    bool accept(const Frame& f) override { return mode == 0 || (mode == 1 && f.keyId % 2 == 0); }
    int mode = 0;
};

Spot spotAt(int64_t second, uint32_t tick) {
    second = std::clamp<int64_t>(second, 0, 12 * 3600 - 1);
    return Spot(1, PackedTime(2012, 5, 8, int(10 + second / 3600), int(second / 60 % 60), int(second % 60)),
                tick);
}

// A frame not marked bad is valid and on a camera below 32; loaded data is this frame's.
void checkFrame(const FrameTracker& t, const Frame* f, const std::vector<uint8_t>& buffer, uint32_t size) {
    if (f == nullptr)
        return;
    if (!f->indexBad) {
        check(f->isValid());
        check(f->isAudio() ? f->audioChannel < maxCameras : f->channel < maxCameras);
    }
    if (!t.dataLoaded())
        return;
    check(!f->indexBad && !f->dataBad && f->size <= size && f->data == buffer.data());
    for (uint32_t i = 0; i < f->size; ++i)
        check(buffer[i] == patternByte(f->keyId, i));
}

// One walk to its end: bounded, no data position twice among the frames not marked bad.
template <class Step>
void walk(FrameTracker& t, const Frame* f, Step step, uint64_t bound, const std::vector<uint8_t>& buffer,
          uint32_t size) {
    std::set<uint32_t> seen;
    uint64_t steps = 0;
    for (; f != nullptr; f = step()) {
        check(++steps <= bound);
        checkFrame(t, f, buffer, size);
        if (!f->indexBad)
            check(seen.insert(f->dataPosition).second);
        // Looking again gives the same frame and the same verdict on its data.
        const bool loaded = t.dataLoaded();
        check(t.current() == f);
        check(!loaded || t.dataLoaded());
        checkFrame(t, f, buffer, size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    Input in(data, size);
    const uint8_t flags = in.u8();
    const uint32_t maskWord = in.u32();
    const uint32_t mask = (flags & 3) == 0 ? 0xFFFFFFFFu : (flags & 3) == 1 ? 0u : maskWord;
    const uint32_t bufferSize = (flags & 4) ? 16 + in.u8() * 4u : 4096;
    const unsigned partitions = 1 + in.u8() % 3;

    FrameBankImage img({12, 4, 32 * 1024, 256 * 1024, 512});
    const unsigned bankCount = 1 + in.u8() % 10;
    std::vector<Bank*> banks;
    for (unsigned n = 0; n < bankCount && in.more(); ++n) {
        const unsigned partition = in.u8() % partitions;
        const uint8_t sel = in.u8();
        const uint8_t type = sel % 8 < 3    ? BankType::TIME_LAPSE
                             : sel % 8 == 3 ? BankType::EVENT
                                            : uint8_t(BankType::PRE_EVENT + in.u8() % maxCameras);
        const uint32_t count = 1 + in.u8() % 24;
        const uint32_t segments = 1 + in.u8() % 3;
        const uint8_t camera = isPreEventType(type) ? uint8_t(type - BankType::PRE_EVENT) : 0;
        int64_t second = int64_t(partition) * 7200 + in.u8() * 10;
        std::vector<FrameSpec> frames;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t b = in.u8();
            // Mostly forward, sometimes back: shuffled spots within a bank.
            second += int64_t(b % 7) - 2;
            FrameSpec s;
            s.type = b >> 6 == 3 ? 2 : (i % 5 == 0 ? 0 : 1);
            s.channel = isPreEventType(type) ? camera : uint8_t(in.u8() % maxCameras);
            if (s.type == 2)
                s.channel %= maxAudioChannels;
            s.time = spotAt(second, (b >> 3) % 25);
            s.size = 8 + in.u8() * 3u;
            frames.push_back(s);
        }
        if (Bank* bank = img.addBank(partition, type, frames, segments))
            banks.push_back(bank);
    }
    const uint64_t entries = img.entries();

    // Broken index entries: an invalid frame type, or a camera out of range.
    const uint32_t breaks = in.u8() % 4;
    if (entries > 0) {
        PFileCursor cursor;
        if (cursor.open(img.memory().disk(), "frame.idx", PFileCursor::ModeRead | PFileCursor::ModeWrite)) {
            for (uint32_t i = 0; i < breaks; ++i) {
                const uint32_t entry = in.u16() % uint32_t(entries);
                const uint8_t how = in.u8();
                const uint8_t byte = how & 1 ? uint8_t(0xF0 | how) : uint8_t(32 + how % 200);
                if (cursor.seek(entry * 32 + (how & 1 ? 0 : 1)))
                    cursor.write(&byte, 1);
            }
            cursor.flush();
            cursor.close();
        }
    }
    // Host reads fail where a bit of the input's word says, from here on.
    const uint64_t failBits = uint64_t(in.u32()) << 32 | in.u32();
    if (flags & 8) {
        const uint64_t from = img.memory().host().readCount;
        img.memory().host().failRead = [from, failBits](uint64_t n) {
            return n >= from && ((failBits >> ((n - from) % 64)) & 1) != 0;
        };
    }

    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(4096), std::vector<uint8_t>(4096)};
    uint32_t sizes[2] = {bufferSize, 4096};
    int active = 0;
    try {
        FrameTracker t;
        t.attach(&img.group(), (flags & 16) != 0);
        t.setChannels(mask);
        t.setBuffer(buffers[0].data(), sizes[0]);
        Parity plugin(t);
        plugin.mode = (flags >> 5) % 3;
        const uint64_t bound = entries;
        walk(
            t, t.open(true), [&] { return t.next(); }, bound, buffers[0], sizes[0]);
        walk(
            t, t.last(), [&] { return t.previous(); }, bound, buffers[0], sizes[0]);

        // Random moves and changes; loaded data must always be the frame's own.
        std::unique_ptr<Parity> extra;
        for (int op = 0; op < 48 && in.more(); ++op) {
            const uint8_t o = in.u8();
            const Frame* f = nullptr;
            switch (o % 12) {
            case 0:
                f = t.next();
                break;
            case 1:
                f = t.previous();
                break;
            case 2:
                f = t.first();
                break;
            case 3:
                f = t.last();
                break;
            case 4:
                f = t.moveTo(spotAt(int64_t(in.u16()) % (3 * 7200), in.u8() % 25), (o & 16) != 0);
                break;
            case 5:
                t.mark();
                break;
            case 6:
                f = t.restore();
                break;
            case 7:
                active ^= 1;
                t.setBuffer(buffers[active].data(), sizes[active]);
                break;
            case 8:
                t.setChannels(o & 16 ? 0xFFFFFFFFu : in.u32());
                break;
            case 9:
                if (extra)
                    extra.reset();
                else {
                    extra = std::make_unique<Parity>(t);
                    extra->mode = (o >> 4) % 3;
                }
                break;
            case 10:
                plugin.mode = (o >> 4) % 3;
                break;
            default:
                break;
            }
            // The steps and a found moveTo end by reading through current(); restore does not, so only
            // current() afterwards tells what is loaded.
            if (o % 12 <= 4)
                checkFrame(t, f, buffers[active], sizes[active]);
            checkFrame(t, t.current(), buffers[active], sizes[active]);
        }
        t.detach();
    } catch (const Exception&) {
    }
    return 0;
}
