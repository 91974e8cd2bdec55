// The frame tracker's read cache: while the tracker stays on a frame its data is read once, and it is read
// again after anything that may change what the buffer should hold (another buffer, the plugin stack, a
// move away and back, a reload); a failed read is retried, and a cached frame still notices a reused bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "playback/FrameTracker.h"
#include "storage/host/PFile.h"
#include "storage/host/PFileCursor.h"
#include "storage/model/Bank.h"
#include "storage/records/BankType.h"
#include "testkit/playback/PlaybackImage.h"

using namespace Vorel;
using namespace Vorel::testkit;

namespace {

struct Switchable : FrameTracker::Plugin {
    using FrameTracker::Plugin::Plugin;
    bool accept(const Frame&) override { return yes; }
    bool yes = true;
};

// Two chains taking turns (time-lapse camera 0 on odd seconds, pre-event camera 1 on even ones), with
// frames larger than a host sector. Before a check the data window's read sectors are filled with far
// places, so that a data read then reaches the host.
class ReadCache : public ::testing::Test {
protected:
    static constexpr uint32_t timeLapseSize = 10000;
    static constexpr uint32_t preEventSize = 9000;

    ReadCache() {
        timeLapse = img.addFrames(0, BankType::TIME_LAPSE,
                                  {{0, 1, 0, 0, 1, timeLapseSize},
                                   {0, 3, 0, 1, 1, timeLapseSize},
                                   {0, 5, 0, 1, 1, timeLapseSize},
                                   {0, 7, 0, 1, 1, timeLapseSize}});
        img.addFrames(
            0, BankType::PRE_EVENT + 1,
            {{1, 2, 0, 0, 1, preEventSize}, {1, 4, 0, 1, 1, preEventSize}, {1, 6, 0, 1, 1, preEventSize}});
        t.attach(&img.group(), false);
        t.setBuffer(a.data(), uint32_t(a.size()));
    }

    // Reads one byte at far places of the data section, as many as the window keeps read sectors.
    void forgetCachedData() {
        PFileCursor far;
        ASSERT_TRUE(far.open(img.image().storage().disk(), "frame.dat", PFileCursor::ModeRead));
        uint8_t byte = 0;
        for (int i = 0; i < PFile::kReadSlots; ++i) {
            ASSERT_TRUE(far.seek(512 * 1024 + uint32_t(i) * 64 * 1024));
            ASSERT_TRUE(far.read(&byte, 1));
        }
        EXPECT_TRUE(far.close());
    }

    // Host reads that touched the frame data section.
    size_t dataReads() {
        const uint64_t base = img.image().sectionBase("frame.dat");
        size_t n = 0;
        for (const testkit::HostCall& c : img.image().host().calls)
            n += !c.write && c.offset >= base && c.offset < base + 4 * 1024 * 1024;
        return n;
    }

    // The buffer holds the bytes written for f, and f carries its data record (not only its index entry).
    static ::testing::AssertionResult holds(const std::vector<uint8_t>& buf, const Frame& f) {
        const testkit::OwnedFrame expect = testkit::makeFrame(f.type, f.channel, f.time, f.size, f.keyId, 1);
        if (f.size != expect.bytes.size() || f.size > buf.size() ||
            !std::equal(expect.bytes.begin(), expect.bytes.end(), buf.begin()))
            return ::testing::AssertionFailure() << "buffer does not hold the data of key id " << f.keyId;
        if (f.data != buf.data() || f.extWord1 != uint16_t(f.keyId) || std::string(f.extText) != "cam")
            return ::testing::AssertionFailure() << "frame lacks its data record, key id " << f.keyId;
        return ::testing::AssertionSuccess();
    }

    PlaybackImage img;
    Bank* timeLapse = nullptr;
    FrameTracker t;
    std::vector<uint8_t> a = std::vector<uint8_t>(16384, 0xA5);
    std::vector<uint8_t> b = std::vector<uint8_t>(16384, 0x5A);
};

TEST_F(ReadCache, ReadsAgainOnlyWhenTheBufferMayNotHoldTheFrame) {
    Switchable plugin(t);
    std::unique_ptr<Switchable> extra;
    struct Case {
        const char* name;
        std::function<void()> between;
        bool readsAgain;
        std::vector<uint8_t>* buffer; // the buffer in use afterwards
    };
    const Case cases[] = {
        {"nothing", [] {}, false, &a},
        {"same buffer set again after its owner wrote into it",
         [&] {
             std::fill(a.begin(), a.end(), 0);
             t.setBuffer(a.data(), uint32_t(a.size()));
         },
         true, &a},
        {"another buffer", [&] { t.setBuffer(b.data(), uint32_t(b.size())); }, true, &b},
        {"same buffer, other size", [&] { t.setBuffer(a.data(), timeLapseSize + 1); }, true, &a},
        {"plugin pushed", [&] { extra = std::make_unique<Switchable>(t); }, true, &a},
        {"plugin refuses, then accepts again",
         [&] {
             plugin.yes = false;
             ASSERT_NE(t.current(), nullptr);
             EXPECT_FALSE(t.dataLoaded());
             plugin.yes = true;
         },
         true, &a},
        // Forward onto the other chain's frame and back: the buffer then holds the other frame.
        {"next and back",
         [&] {
             ASSERT_NE(t.next(), nullptr);
             ASSERT_NE(t.previous(), nullptr);
         },
         true, &a},
        {"previous and back",
         [&] {
             ASSERT_NE(t.previous(), nullptr);
             ASSERT_NE(t.next(), nullptr);
         },
         true, &a},
        // Re-seeking the same frame reloads its index entry, which drops the data record's fields.
        {"moveTo its own spot", [&] { ASSERT_NE(t.moveTo(testkit::spotAt(3), true), nullptr); }, true, &a},
        {"mark, walk on, restore",
         [&] {
             t.mark();
             t.next();
             t.next();
             ASSERT_NE(t.restore(), nullptr);
         },
         true, &a},
        {"close and reopen at the same frame",
         [&] {
             t.close();
             t.open(true);
             t.next();
             t.next();
         },
         true, &a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.setBuffer(a.data(), uint32_t(a.size()));
        extra.reset();
        t.first();
        t.next();
        const Frame* x = t.next(); // second 3, time-lapse chain
        ASSERT_NE(x, nullptr);
        ASSERT_TRUE(t.dataLoaded());
        ASSERT_TRUE(holds(a, *x));
        const uint32_t position = x->dataPosition;
        forgetCachedData();
        const size_t before = dataReads();
        c.between();
        const Frame* f = t.current();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->dataPosition, position);
        EXPECT_TRUE(t.dataLoaded());
        EXPECT_TRUE(holds(*c.buffer, *f));
        EXPECT_EQ(dataReads() > before, c.readsAgain);
    }
}

TEST_F(ReadCache, PoppedPluginReadsAgain) {
    Switchable below(t);
    t.first();
    {
        Switchable top(t);
        ASSERT_NE(t.current(), nullptr);
        ASSERT_TRUE(t.dataLoaded());
    }
    // A new plugin may take the old one's address: the cache must still see the change.
    Switchable again(t);
    forgetCachedData();
    const size_t before = dataReads();
    const Frame* f = t.current();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(t.dataLoaded());
    EXPECT_TRUE(holds(a, *f));
    EXPECT_GT(dataReads(), before);
}

TEST_F(ReadCache, FailedReadIsRetriedAndNeverPassesAsLoaded) {
    Switchable plugin(t);
    t.first();
    ASSERT_TRUE(t.dataLoaded());
    std::fill(a.begin(), a.end(), 0);
    t.setBuffer(a.data(), uint32_t(a.size()));
    testkit::HostState& host = img.image().host();
    host.failAt = host.transfers; // the next host transfer: the data read
    const Frame* f = t.current();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(t.dataLoaded());
    EXPECT_TRUE(f->dataBad);
    host.failAt = -1;
    const size_t before = dataReads();
    f = t.current();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(t.dataLoaded());
    EXPECT_TRUE(holds(a, *f));
    EXPECT_GT(dataReads(), before);

    // Too small a buffer is no success either: the right size afterwards reads.
    t.setBuffer(a.data(), 100);
    EXPECT_FALSE(t.current() == nullptr || t.dataLoaded());
    EXPECT_FALSE(t.current() == nullptr || t.dataLoaded());
    t.setBuffer(a.data(), uint32_t(a.size()));
    ASSERT_NE(t.current(), nullptr);
    EXPECT_TRUE(t.dataLoaded());
}

TEST_F(ReadCache, CachedFrameStillNoticesItsBankReused) {
    Switchable plugin(t);
    ASSERT_NE(t.first(), nullptr);
    ASSERT_TRUE(t.dataLoaded());
    // The bank now records something later: a reader still on it must fail as a read would.
    const Spot oldBegin = timeLapse->begin;
    timeLapse->begin = testkit::spotAt(3600);
    EXPECT_THROW(t.current(), Exception);
    timeLapse->begin = oldBegin;
    ASSERT_NE(t.first(), nullptr);
    EXPECT_TRUE(t.dataLoaded());
}

TEST_F(ReadCache, LookingAgainReadsNothingMore) {
    Switchable plugin(t);
    // The same walk twice: once taking each frame as the step gives it, once looking again at each frame
    // as a player does before delivering it.
    size_t reads[2] = {};
    for (int lookAgain = 0; lookAgain < 2; ++lookAgain) {
        const size_t before = dataReads();
        size_t frames = 0;
        for (const Frame* f = t.open(true); f != nullptr; f = t.next()) {
            for (int i = 0; i < 2 * lookAgain; ++i) {
                ASSERT_EQ(t.current(), f);
                ASSERT_TRUE(t.dataLoaded());
            }
            ASSERT_TRUE(holds(a, *f));
            ++frames;
        }
        EXPECT_EQ(frames, 7u);
        reads[lookAgain] = dataReads() - before;
        t.close();
    }
    EXPECT_GE(reads[0], 7u);
    EXPECT_EQ(reads[1], reads[0]);
}

} // namespace
