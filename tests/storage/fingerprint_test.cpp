// Frame fingerprints: the sampled digest against python3 hashlib and against our own MD5, the chaining of
// signatures, and the verdicts a player gets.

#include "foundation/Md5.h"
#include "storage/records/Frame.h"
#include "storage/records/IFingerPrint.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Vorel;

namespace {

// The same pattern as the python side computes.
std::vector<uint8_t> frameData(uint32_t n) {
    // The i >> 8 term keeps 256-byte blocks from repeating: byte 0 is 0, but byte 256 is (1792 +
    // 1) & 0xFF = 1.
    std::vector<uint8_t> d(n);
    for (uint32_t i = 0; i < n; ++i)
        d[i] = uint8_t((i * 7 + (i >> 8)) & 0xFF);
    return d;
}

// Returns what the script printed. Problems are recorded with EXPECT because ASSERT cannot be used
// in a function that returns a value; a failed popen counts as exit status -1.
std::string runPython(const std::string& script) {
    const std::string path = std::string(REEL_BINARY_DIR) + "/fingerprint_oracle.py";
    FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
    FILE* p = popen(("python3 " + path).c_str(), "r");
    std::string out;
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    EXPECT_EQ(p ? pclose(p) : -1, 0);
    return out;
}

// Must list the same sizes in the same order as the Python loop below, since results are paired by
// line. 984 and 985 sit on either side of the point where sampling starts to skip bytes.
const uint32_t kSizes[] = {0, 1, 984, 985, 10000, 524288};

} // namespace

TEST(FrameFingerprint, DigestMatchesHashlibAndOwnMd5) {
    const auto& seed = IFingerPrint::defaultSeed();
    std::ostringstream script;
    script << "import hashlib\nseed = bytes.fromhex('" << testkit::hexText({seed.data(), 16}) << "')\n"
           << "for n in [0, 1, 984, 985, 10000, 524288]:\n"
           << "    data = bytes(((i * 7 + (i >> 8)) & 0xFF) for i in range(n))\n"
           << "    sample = data if n < 985 else data[::n // 984 + 1]\n"
           << "    print(len(sample), hashlib.md5(sample + seed).hexdigest())\n";
    std::istringstream lines(runPython(script.str()));

    IFingerPrint engine;
    for (uint32_t n : kSizes) {
        SCOPED_TRACE(n);
        const auto data = frameData(n);
        // The Python digests all end with the default seed, so the engine is put back to it for
        // every size.
        engine.setSeed(nullptr);
        ASSERT_TRUE(engine.makeDigest(n, data.data()));
        size_t sampleLen = 0;
        std::string expected;
        lines >> sampleLen >> expected;
        EXPECT_EQ(IFingerPrint::sampleSize(n), sampleLen);
        EXPECT_EQ(testkit::hexText({engine.digest().data(), 16}), expected);

        // Our own MD5 over the same sample agrees with the library digest.
        std::vector<uint8_t> sample;
        // Below 985 bytes everything is sampled. At 985 the step is 985 / 984 + 1 = 2, which takes
        // offsets 0, 2, ... 984, or 493 bytes; at 10000 it is 11, which gives 910.
        const uint32_t step = n < 985 ? 1 : n / 984 + 1;
        for (uint64_t i = 0; i < n; i += step)
            sample.push_back(data[i]);
        sample.insert(sample.end(), seed.begin(), seed.end());
        const Md5Digest own = md5(sample.data(), sample.size());
        EXPECT_EQ(testkit::hexText({own.data(), 16}), expected);
    }
    EXPECT_EQ(IFingerPrint::sampleSize(985), 493u);
    EXPECT_EQ(IFingerPrint::sampleSize(10000), 910u);
    // The step is always larger than n / 984, so even the largest 32-bit size yields no more than
    // 984 samples.
    EXPECT_LE(IFingerPrint::sampleSize(0xFFFFFFFFu), IFingerPrint::sampleLimit);
}

// Signing moves the engine's seed on to the digest just made, so the order of sign calls matters.
// Each fingerprint also stores the seed it was made with, which is why a frame can be verified
// without the ones before it.
TEST(FrameFingerprint, SignaturesChainAndVerifyAlone) {
    IFingerPrint writer;
    writer.setSeed(nullptr);
    const auto a = frameData(5000);
    const auto b = frameData(300);
    FrameFingerprint fa, fb;
    ASSERT_TRUE(writer.sign(uint32_t(a.size()), a.data(), fa));
    ASSERT_TRUE(writer.sign(uint32_t(b.size()), b.data(), fb));
    EXPECT_EQ(fa.seed, IFingerPrint::defaultSeed());
    EXPECT_EQ(fb.seed, fa.digest);
    EXPECT_EQ(writer.seed(), fb.digest);

    // Another engine verifies each frame on its own, in any order.
    IFingerPrint player;
    EXPECT_TRUE(player.verify(uint32_t(b.size()), b.data(), fb));
    EXPECT_TRUE(player.verify(uint32_t(a.size()), a.data(), fa));
    EXPECT_FALSE(player.verify(uint32_t(b.size()), b.data(), fa));

    // An empty data part is the digest of the seed alone.
    FrameFingerprint fe;
    // After two signatures the writer's seed is fb.digest, so it must be reset for the
    // default-seed comparison below to hold.
    writer.setSeed(nullptr);
    ASSERT_TRUE(writer.sign(0, nullptr, fe));
    EXPECT_EQ(fe.digest, md5(IFingerPrint::defaultSeed().data(), 16));
}

TEST(FrameFingerprint, VerdictsForAFrame) {
    IFingerPrint writer;
    auto data = frameData(10000); // step 11
    Frame frame;
    frame.type = FrameType::KEY;
    frame.size = uint32_t(data.size());
    frame.flags = FrameFlag::FINGERPRINT;
    frame.data = data.data();
    ASSERT_TRUE(writer.sign(frame.size, frame.data, frame.fingerprint));

    // With a step of 11, offset 440 is sample 40 and flipping it changes the digest. Offset 445
    // lies between samples 440 and 451, so that change goes unnoticed and the verdict stays GOOD.
    // The last case also flips byte 0, which shows that a missing flag gives UNCHECKED even for
    // altered data.
    struct Case {
        const char* what;
        int flipAt;    // -1: none
        bool withFlag; // fingerprint flag kept
        IFingerPrint::Verdict verdict;
    } cases[] = {
        {"intact", -1, true, IFingerPrint::GOOD},
        {"sampled byte flipped", 11 * 40, true, IFingerPrint::FAILED},
        {"first byte flipped", 0, true, IFingerPrint::FAILED},
        {"unsampled byte flipped", 11 * 40 + 5, true, IFingerPrint::GOOD},
        {"no fingerprint flag", 0, false, IFingerPrint::UNCHECKED},
    };
    IFingerPrint player;
    for (const auto& c : cases) {
        auto copy = data;
        if (c.flipAt >= 0)
            copy[c.flipAt] ^= 0x5A;
        Frame f;
        f.assign(frame);
        f.data = copy.data();
        if (!c.withFlag)
            f.flags = 0;
        EXPECT_EQ(player.check(f), c.verdict) << c.what;
        // The same verdict from the sample alone, as a caller that digests on another thread gets it.
        if (c.withFlag) {
            // takeSample is given no buffer size, so the buffer has room for the largest sample.
            std::vector<uint8_t> sample(IFingerPrint::sampleLimit);
            const uint32_t taken = IFingerPrint::takeSample(f.size, f.data, sample.data());
            EXPECT_EQ(taken, IFingerPrint::sampleSize(f.size)) << c.what;
            EXPECT_EQ(player.checkSample(sample.data(), taken, f.fingerprint), c.verdict) << c.what;
        }
    }
    // The numeric values are pinned too, so reordering the enum fails here.
    EXPECT_EQ(IFingerPrint::UNCHECKED, 0);
    EXPECT_EQ(IFingerPrint::GOOD, 1);
    EXPECT_EQ(IFingerPrint::FAILED, 2);

    // A frame announcing data it does not carry cannot be checked; it is not called altered.
    Frame missing;
    missing.assign(frame);
    missing.data = nullptr;
    EXPECT_EQ(player.check(missing), IFingerPrint::UNCHECKED);
}

TEST(FrameFingerprint, EnginesOnSeveralThreadsAgree) {
    const auto data = frameData(20000);
    IFingerPrint reference;
    reference.setSeed(nullptr);
    ASSERT_TRUE(reference.makeDigest(uint32_t(data.size()), data.data()));
    const auto expected = reference.digest();
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    // Each thread has its own engine and writes only its own element of ok, which is sized
    // beforehand, so no lock is needed; the shared data is only read. The index is captured by
    // value because the loop goes on changing it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            IFingerPrint e;
            int good = 0;
            for (int i = 0; i < 200; ++i) {
                e.setSeed(nullptr);
                good += e.makeDigest(uint32_t(data.size()), data.data()) && e.digest() == expected;
            }
            ok[t] = good;
        });
    for (auto& t : threads)
        t.join();
    for (int v : ok)
        EXPECT_EQ(v, 200);
}
