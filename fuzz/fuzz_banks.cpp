// Bank readers over hostile bank records and sections: frame (also pre-event), text-in, event-log, clip
// and recorded-time banks whose records, entries, data headers, clip slots and segment tables come from
// the input. Every walk must end within (window size / record size) + 2 steps, every channel handed out
// must be below 32, and only Vorel::Exception may leave a reader.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "storage/BankPool.h"
#include "storage/ClipReader.h"
#include "storage/EventLogReader.h"
#include "storage/FrameReaderForPreEvent.h"
#include "storage/IDisk.h"
#include "storage/PFileCursor.h"
#include "storage/PFileManager.h"
#include "storage/PFilePool.h"
#include "storage/RecTimeReader.h"
#include "storage/Storage.h"
#include "storage/TextInReader.h"

using namespace Vorel;

namespace {

constexpr uint32_t sectionSize = 4096;
const char* const sectionNames[] = {"info",       "frame.idx",  "frame.dat",    "clip.idx",    "clip.dat",
                                    "textIn.idx", "textIn.dat", "eventLog.dat", "recTime.idx", "recTime.dat"};
constexpr uint32_t sectionCount = sizeof sectionNames / sizeof sectionNames[0];

class Host : public CoreFileHandler {
public:
    explicit Host(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool open(IDisk&, std::string_view, uint64_t) override { return true; }
    void close() override {}
    uint32_t readAt(void* b, uint64_t off, uint32_t n) override {
        if (off > bytes_.size() || n > bytes_.size() - off)
            return 0;
        std::memcpy(b, bytes_.data() + off, n);
        return n;
    }
    uint32_t writeAt(const void* b, uint64_t off, uint32_t n) override {
        if (off > bytes_.size() || n > bytes_.size() - off)
            return 0;
        std::memcpy(bytes_.data() + off, b, n);
        return n;
    }
    uint64_t size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t>& bytes_;
};

class Disk : public IDisk {
public:
    explicit Disk(std::vector<uint8_t>& bytes)
        : manager_([&bytes] { return std::unique_ptr<CoreFileHandler>(std::make_unique<Host>(bytes)); }) {
        path_ = "fuzz-host";
        setManager(&manager_);
    }
    ~Disk() override { close(); }
    bool locate(std::string_view name, uint32_t& size, uint64_t& base) override {
        for (uint32_t i = 0; i < sectionCount; ++i)
            if (name == sectionNames[i]) {
                size = sectionSize;
                base = uint64_t(i) * sectionSize;
                return true;
            }
        return false;
    }

private:
    PFileManagerShareOneFile manager_;
};

class FuzzStorage : public Storage {
public:
    FuzzStorage(BankPool& pool, Disk& disk, uint32_t segment)
        : Storage(pool), disk_(disk), segment_(segment) {}
    ~FuzzStorage() override { returnBanks(); }
    Bank* make(uint32_t n) { return adoptBank(n); }
    bool determine(uint32_t&, uint64_t&, std::string_view) override { return false; }
    bool writeBankRecord(Bank&) override { return true; }
    bool takeFreeBanks(Bank**, uint32_t) override { return false; }
    bool openInfoFile(uint8_t, PFileCursor& c, uint16_t, uint32_t mode) override {
        return c.open(disk_, "info", mode);
    }
    bool openIndexFile(uint8_t type, PFileCursor& c, uint16_t, uint32_t mode) override {
        const char* name = type == 3    ? "clip.idx"
                           : type == 4  ? "textIn.idx"
                           : type == 39 ? "recTime.idx"
                                        : "frame.idx";
        return c.open(disk_, name, mode);
    }
    bool openDataFile(uint8_t type, PFileCursor& c, uint16_t, uint32_t mode) override {
        const char* name = type == 2    ? "eventLog.dat"
                           : type == 3  ? "clip.dat"
                           : type == 4  ? "textIn.dat"
                           : type == 39 ? "recTime.dat"
                                        : "frame.dat";
        return c.open(disk_, name, mode);
    }
    uint32_t bankHeaderFileSize() const override { return 0; }
    uint32_t bankIndexFileSize() const override { return sectionSize; }
    uint32_t bankDataFileSize() const override { return sectionSize; }
    uint32_t bankDataSegmentSize() const override { return segment_; }

private:
    Disk& disk_;
    uint32_t segment_;
};

uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

template <class Reader, class Rec>
void walk(Reader& r, Rec first, uint32_t recordSize, bool forward) {
    const uint32_t bound = sectionSize / recordSize + 2;
    uint32_t steps = 0;
    for (Rec rec = first; rec != nullptr; rec = forward ? r.moveToNext() : r.moveToPrev())
        check(++steps <= bound);
}

void checkFrame(const Frame* f) {
    if (f != nullptr && !f->indexBad)
        check(f->isAudio() ? f->audioChannel < maxCameras : f->channel < maxCameras);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 64)
        return 0;
    // Bytes 0-63: bank record fields; the rest overlays the sections from the start.
    std::vector<uint8_t> bytes(size_t(sectionCount) * sectionSize, 0);
    std::memcpy(bytes.data(), data + 64, std::min(bytes.size(), size - 64));
    PFilePool files(8, 8, 8, 512);
    BankPool pool(8, 2);
    Disk disk(bytes);
    if (!disk.open(false))
        return 0;
    const uint32_t segment = (word(data + 60) % 9) * 512; // also 0
    FuzzStorage storage(pool, disk, segment);
    Bank* bank = storage.make(1);
    const uint8_t kinds[] = {5, 6, uint8_t(7 + data[0] % 32), 2, 3, 4, 39};
    bank->type = kinds[data[1] % 7];
    bank->flags = data[2] & 6;
    bank->firstIndexOffset = word(data + 4) % (sectionSize + 64);
    bank->lastIndexOffset = word(data + 8) % (sectionSize + 64);
    bank->dataOffset = word(data + 12) % (sectionSize + 512);
    bank->segmentCount = data[3];
    bank->begin = Spot(1, PackedTime(word(data + 16)), 0);
    bank->end = Spot(1, PackedTime(word(data + 20)), 0);
    const Spot probe(word(data + 24) % 3, PackedTime(word(data + 28)), word(data + 32));
    std::vector<uint8_t> buffer(word(data + 36) % 2048);

    try {
        if (isFrameBankType(bank->type)) {
            std::unique_ptr<FrameReader> r = isPreEventType(bank->type) && (data[3] & 1)
                                                 ? std::make_unique<FrameReaderForPreEvent>()
                                                 : std::make_unique<FrameReader>();
            if (r->hangOn(bank, true)) {
                uint32_t steps = 0;
                for (const Frame* f = r->current(); f != nullptr; f = r->moveToNext()) {
                    check(++steps <= sectionSize / 32 + 2);
                    checkFrame(f);
                    r->readData(buffer.empty() ? nullptr : buffer.data(), uint32_t(buffer.size()));
                    checkFrame(r->current());
                }
                walk(*r, r->moveToLast(), 32, false);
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
