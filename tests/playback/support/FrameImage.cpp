/*
 * Builds a recording inside an in-memory image and remembers each bank it finished, so that
 * scripts can be told where the raw entries lie. Frame banks go through one shared appender;
 * text-in, event-log and clip banks each take a fresh bank from the storage and hang a writer on
 * it; recorded-time banks are laid out by hand through file cursors. The argument builders read
 * offsets from the remembered banks, so they are called after the writing. runOracle then passes
 * such arguments to a python script and returns what it prints.
 */
#include "support/FrameImage.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "storage/banks/ClipWriter.h"
#include "storage/banks/EventLogWriter.h"
#include "storage/banks/TextInWriter.h"
#include "storage/host/PFileCursor.h"
#include "storage/records/BankType.h"
#include "storage/records/RecTime.h"

namespace Vorel::playtest {

namespace {
testkit::SectionSizes sizes() {
    testkit::SectionSizes s;
    s.frameIndex = 256 * 1024;
    s.frameData = 4 * 1024 * 1024;
    s.bankCount = 64;
    // Record kinds get sections per bank; kept small since every bank number has them.
    s.perBankRecords = true;
    // The seven record sections below come to 64768 bytes for one bank, so 64 banks take about 4
    // MB.
    s.clipIndex = 16 * 64;
    s.clipData = 16 * 1024; // 16 slots of 8 clips
    s.textIndex = 2 * 1024;
    s.textData = 8 * 1024;
    s.eventLog = 4 * 1024;
    s.recIndex = 1024;           // 21 hours
    s.recData = 16 * 1968 + 512; // 16 hour details
    return s;
}
} // namespace

FrameImage::FrameImage() : image_(sizes()) {}

FrameImage::~FrameImage() = default;

// Partitions come from the frame appender for record banks too, so a frame bank and a record bank
// given the same number share one partition.
Partition* FrameImage::partition(unsigned n) {
    Partition* p = frames_.partition(n);
    EXPECT_NE(p, nullptr) << "partition " << n;
    return p;
}

Bank* FrameImage::addBank(unsigned partition, uint8_t type, const std::vector<FrameSpec>& frames) {
    Bank* bank = frames_.open(partition, type);
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr)
        return nullptr;
    // The seed starts at the bank's place in the frame index and grows by one per frame. It also
    // sets the size where the spec gives 0: a bank at offset 0 gets frames of 48, 49, 50 bytes and
    // so on, wrapping back to 48 after 87.
    uint32_t seed = bank->firstIndexOffset;
    for (const FrameSpec& s : frames) {
        testkit::OwnedFrame f =
            testkit::makeFrame(s.type, s.channel, testkit::spotAt(s.second, s.tick, s.generation),
                               s.size != 0 ? s.size : 48 + seed % 40, seed, 1);
        ++seed;
        EXPECT_TRUE(frames_.write(f.frame));
    }
    EXPECT_TRUE(frames_.close());
    // The pointer is kept rather than a copy of the offsets, so bankArgs reads them as they stand
    // when it is called.
    banks_.push_back({partition, type, bank});
    return bank;
}

Bank* FrameImage::addTextInBank(unsigned partition, const std::vector<TextSpec>& records) {
    Bank* bank = image_.storage().takeBank();
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr)
        return nullptr;
    TextInWriter w;
    // The parameter hides the member function of the same name, hence the explicit this.
    EXPECT_TRUE(w.hangOnPartition(this->partition(partition), bank));
    for (const TextSpec& t : records) {
        TextInRecord rec;
        rec.clear();
        rec.carried0 = 1;
        rec.time = testkit::spotAt(t.second, t.tick, t.generation);
        rec.length = uint32_t(t.text.size());
        rec.channelMask = t.channelMask;
        // The record only points at the characters; they belong to the caller's spec, which
        // outlives the write.
        rec.text = reinterpret_cast<const uint8_t*>(t.text.data());
        EXPECT_TRUE(w.writeRecord(rec));
    }
    EXPECT_TRUE(w.flush(true));
    w.hangOff();
    banks_.push_back({partition, BankType::TEXT_IN, bank});
    return bank;
}

Bank* FrameImage::addEventLogBank(unsigned partition, const std::vector<EventSpec>& records) {
    Bank* bank = image_.storage().takeBank();
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr)
        return nullptr;
    EventLogWriter w;
    EXPECT_TRUE(w.hangOnPartition(this->partition(partition), bank));
    for (const EventSpec& e : records) {
        EventLogRecord rec;
        // Handed over as a C string, so the text ends at its first zero byte, whereas a text-in
        // record carries an explicit length.
        rec.assign(1, 2, testkit::spotAt(e.second, e.tick, e.generation), e.word1, 0, e.text.c_str());
        EXPECT_TRUE(w.writeRecord(rec));
    }
    EXPECT_TRUE(w.flush(true));
    w.hangOff();
    banks_.push_back({partition, BankType::EVENT_LOG, bank});
    return bank;
}

Bank* FrameImage::addClipBank(unsigned partition, const std::vector<ClipSpec>& clips) {
    Bank* bank = image_.storage().takeBank();
    EXPECT_NE(bank, nullptr);
    if (bank == nullptr)
        return nullptr;
    ClipWriter w;
    EXPECT_TRUE(w.hangOnPartition(this->partition(partition), bank));
    for (const ClipSpec& c : clips) {
        ClipRecord rec;
        // Both ends take spotAt's default tick and generation; a ClipSpec has no way to choose
        // others.
        rec.range = TimeRange(testkit::spotAt(c.begin), testkit::spotAt(c.end));
        rec.channel = c.channel;
        rec.kind = c.kind;
        rec.frameBankNumber = c.frameBankNumber;
        EXPECT_TRUE(w.writeClip(rec));
    }
    EXPECT_TRUE(w.flush(true));
    w.hangOff();
    banks_.push_back({partition, BankType::CLIP, bank});
    return bank;
}

Bank* FrameImage::addRecTimeBank(unsigned partition, const std::vector<HourSpec>& hours) {
    Bank* bank = image_.storage().takeBank();
    EXPECT_NE(bank, nullptr);
    // The code below reads the first and last hour, so an empty list ends here with null and
    // nothing is remembered.
    if (bank == nullptr || hours.empty())
        return nullptr;
    const std::string tag = "#" + std::to_string(bank->number());
    PFileCursor idx, dat;
    EXPECT_TRUE(idx.open(image_.storage().disk(), "recTime.idx" + tag, 10));
    EXPECT_TRUE(dat.open(image_.storage().disk(), "recTime.dat" + tag, 10));
    for (size_t i = 0; i < hours.size(); ++i) {
        RecHour::Index h;
        h.init();
        h.spot = Spot(1, hours[i].hour, 0);
        // Record i sits at i times the record size in each file, and this offset ties the index
        // record to its minute detail: the third hour's detail starts at twice dataRecordSize.
        h.hourDataOffset = uint32_t(i * RecHour::Index::dataRecordSize);
        for (auto [c, k] : hours[i].kinds) {
            // The hour's summary and its minutes get the same bits. Bits are or-ed in, so a
            // channel listed twice collects both: kinds 1 and 4 give 5.
            h.channelKinds[c] |= k;
            for (auto& minute : h.minuteKinds)
                minute[c] |= k;
        }
        EXPECT_TRUE(idx.seek(uint32_t(i * RecHour::Index::recordSize), 0));
        EXPECT_TRUE(h.writeIndexRecord(idx));
        EXPECT_TRUE(dat.seek(h.hourDataOffset, 0));
        EXPECT_TRUE(h.writeDataRecord(dat));
    }
    EXPECT_TRUE(idx.close());
    EXPECT_TRUE(dat.close());
    // No writer fills in the bank here, so its fields are set by hand. Both end offsets lie just
    // past the last record, and the times run from the start of the first hour to 59:59 of the
    // last.
    bank->type = BankType::REC_TIME;
    bank->firstIndexOffset = 0;
    bank->lastIndexOffset = uint32_t(RecHour::Index::recordSize * hours.size());
    bank->dataOffset = uint32_t(RecHour::Index::dataRecordSize * hours.size());
    bank->begin = Spot(1, hours.front().hour, 0);
    const PackedTime& lastHour = hours.back().hour;
    bank->end =
        Spot(1, PackedTime(lastHour.year(), lastHour.month(), lastHour.day(), lastHour.hour(), 59, 59), 0);
    Partition* p = this->partition(partition);
    // An empty partition takes its key from this bank's begin and is put in order afterwards; one
    // that already holds banks just gains another.
    if (p->isEmpty()) {
        p->setKey(bank->begin);
        p->addBank(*bank);
        p->reorder();
    } else {
        p->addBank(*bank);
    }
    banks_.push_back({partition, BankType::REC_TIME, bank});
    return bank;
}

std::vector<std::string> FrameImage::recordArgs(uint8_t type) const {
    std::vector<std::string> args;
    // Counts the banks of the requested type only, across partitions: after a text-in, an
    // event-log and another text-in bank, the text-in orders are 0 and 1.
    unsigned order = 0;
    for (const Written& w : banks_) {
        if (w.type != type)
            continue;
        const std::string tag = "#" + std::to_string(w.bank->number());
        uint64_t index = 0, data = 0;
        uint32_t end = 0;
        if (type == BankType::TEXT_IN) {
            index = image_.sectionBase("textIn.idx" + tag);
            data = image_.sectionBase("textIn.dat" + tag);
            end = w.bank->lastIndexOffset;
        } else {
            // An event log has a single section, so it serves as index and data base alike.
            index = data = image_.sectionBase("eventLog.dat" + tag);
            end = w.bank->dataOffset;
        }
        args.push_back(std::string(type == BankType::TEXT_IN ? "textin:" : "eventlog:") +
                       std::to_string(w.partition) + ":" + std::to_string(order++) + ":" +
                       std::to_string(index) + ":" + std::to_string(data) + ":" + std::to_string(end));
    }
    return args;
}

std::vector<std::string> FrameImage::textInArgs() const {
    return recordArgs(BankType::TEXT_IN);
}

std::vector<std::string> FrameImage::eventLogArgs() const {
    return recordArgs(BankType::EVENT_LOG);
}

StorageGroup& FrameImage::group() {
    return play_.group();
}

std::string FrameImage::writeImageFile(const std::string& name) {
    return play_.writeImageFile(name);
}

std::vector<std::string> FrameImage::bankArgs() const {
    std::vector<std::string> args;
    for (const Written& w : banks_) {
        if (!isFrameBankType(w.type))
            continue;
        // Time lapse comes first, event second, and the pre-event chains follow by camera:
        // PRE_EVENT + 2 gives order 4.
        const unsigned order = w.type == BankType::TIME_LAPSE ? 0
                               : w.type == BankType::EVENT    ? 1
                                                              : 2u + (w.type - BankType::PRE_EVENT);
        args.push_back(std::to_string(w.partition) + ":" + std::to_string(order) + ":" +
                       std::to_string(w.bank->firstIndexOffset) + ":" +
                       std::to_string(w.bank->lastIndexOffset));
    }
    return args;
}

std::string runOracle(const std::string& script, const std::vector<std::string>& args) {
    std::string cmd = "python3 '" + std::string(REEL_SOURCE_DIR) + "/tests/playback/" + script + "'";
    // The quotes make the shell pass each argument as one word, provided it holds no single quote
    // itself.
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return "";
    // The output is drained before pclose, which would otherwise close the pipe on a script still
    // printing.
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // A non-zero exit discards the output, so a partial answer is not taken for a whole one. A
    // script that succeeds but prints nothing also yields an empty string.
    return pclose(p) == 0 ? out : "";
}

} // namespace Vorel::playtest
