// The export target's handler gathers small writes into runs: whatever order and overlap the writes come
// in, the file reads back as a plain file written the same way would, at every read and after sync, and
// a write that fails underneath is never lost from sight.

#include "ClipExtractor/TrackingHandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Vorel;
using namespace Vorel::clipextractor;

namespace {

// A file in memory that counts the calls reaching it and fails the write of a given number.
struct MemoryFile : CoreFileHandler {
    std::vector<uint8_t>* bytes;
    int* writes;
    int failAt;
    MemoryFile(std::vector<uint8_t>* b, int* w, int f) : bytes(b), writes(w), failAt(f) {}
    bool open(IDisk&, std::string_view, uint64_t) override { return true; }
    void close() override {}
    uint32_t readAt(void* buffer, uint64_t offset, uint32_t n) override {
        if (offset >= bytes->size())
            return 0;
        const auto got = uint32_t(std::min<uint64_t>(n, bytes->size() - offset));
        std::memcpy(buffer, bytes->data() + offset, got);
        return got;
    }
    uint32_t writeAt(const void* buffer, uint64_t offset, uint32_t n) override {
        if (++*writes == failAt)
            return 0;
        if (offset + n > bytes->size())
            bytes->resize(offset + n);
        std::memcpy(bytes->data() + offset, buffer, n);
        return n;
    }
    uint64_t size() const override { return bytes->size(); }
    bool sync() override { return true; }
};

TEST(TrackingHandler, ReadsBackAsAPlainFileWhateverTheWrites) {
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> file, plain;
        int writes = 0;
        uint64_t reported = 0;
        TrackingHandler h(std::make_unique<MemoryFile>(&file, &writes, -1),
                          [&](uint64_t, uint64_t n) { reported += n; });
        // Three streams that grow as the index, the data and a record area do, and rewrites of earlier
        // bytes; now and then a read of any part.
        uint64_t stream[3] = {0, 3u << 20, 9u << 20};
        std::vector<uint8_t> piece;
        for (int op = 0; op < 3000; ++op) {
            const int kind = int(random() % 10);
            uint64_t offset = 0;
            uint32_t n = 0;
            if (kind < 7) {
                const int s = int(random() % 3);
                n = 1 + random() % (s == 1 ? 40000 : 600);
                offset = stream[s];
                stream[s] += n;
            } else if (kind < 9) {
                const uint64_t end = std::max<uint64_t>(plain.size(), 1);
                offset = random() % end;
                n = 1 + random() % 20000;
            } else {
                const uint64_t end = std::max<uint64_t>(plain.size(), 1);
                const uint64_t at = random() % end;
                const auto want = uint32_t(1 + random() % 50000);
                std::vector<uint8_t> got(want), expected(want);
                const uint32_t read = h.readAt(got.data(), at, want);
                const auto plainRead = uint32_t(std::min<uint64_t>(want, plain.size() - at));
                ASSERT_EQ(read, plainRead);
                if (plainRead > 0)
                    std::memcpy(expected.data(), plain.data() + at, plainRead);
                ASSERT_EQ(std::memcmp(got.data(), expected.data(), read), 0) << "read at " << at;
                continue;
            }
            // Bytes that tell every write apart from the one before it at the same place.
            piece.resize(n);
            for (uint32_t i = 0; i < n; ++i)
                piece[i] = uint8_t(op * 131 + i * 7 + (i >> 8));
            ASSERT_EQ(h.writeAt(piece.data(), offset, n), n);
            if (offset + n > plain.size())
                plain.resize(offset + n);
            std::memcpy(plain.data() + offset, piece.data(), n);
            ASSERT_EQ(h.size(), plain.size());
        }
        ASSERT_TRUE(h.sync());
        EXPECT_FALSE(h.writeFailed());
        EXPECT_TRUE(file == plain);
        EXPECT_GE(reported, plain.size());
    }
}

TEST(TrackingHandler, SectorWritesReachTheFileInRuns) {
    std::vector<uint8_t> file;
    int writes = 0;
    TrackingHandler h(std::make_unique<MemoryFile>(&file, &writes, -1), {});
    std::vector<uint8_t> piece(16384, 0x5A);
    for (uint64_t at = 0; at < (6u << 20); at += piece.size())
        ASSERT_EQ(h.writeAt(piece.data(), at, uint32_t(piece.size())), piece.size());
    ASSERT_TRUE(h.sync());
    EXPECT_EQ(writes, 6);
    EXPECT_EQ(file, std::vector<uint8_t>(6u << 20, 0x5A));
}

TEST(TrackingHandler, AWriteThatFailsUnderneathFailsTheSync) {
    for (int failAt : {1, 2, 5}) {
        SCOPED_TRACE(failAt);
        std::vector<uint8_t> file;
        int writes = 0;
        TrackingHandler h(std::make_unique<MemoryFile>(&file, &writes, failAt), {});
        std::vector<uint8_t> piece(16384, 0xA5);
        for (uint64_t at = 0; at < (6u << 20); at += piece.size())
            ASSERT_EQ(h.writeAt(piece.data(), at, uint32_t(piece.size())), piece.size());
        EXPECT_FALSE(h.sync());
        EXPECT_TRUE(h.writeFailed());
    }
    // A write too big to gather goes through at once and reports its own failure.
    std::vector<uint8_t> file;
    int writes = 0;
    TrackingHandler h(std::make_unique<MemoryFile>(&file, &writes, 1), {});
    std::vector<uint8_t> big(TrackingHandler::runBytes, 1);
    EXPECT_EQ(h.writeAt(big.data(), 0, uint32_t(big.size())), 0u);
    EXPECT_TRUE(h.writeFailed());
}

} // namespace
