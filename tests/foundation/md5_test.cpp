/*
 * Checks the MD5 code against known digests and against Python's hashlib, through the one-shot
 * md5() and through Md5Context fed in pieces. message() must produce the same bytes as the Python
 * script, since only lengths and digests pass between the two. The hashlib test needs python3;
 * runPython throws when the script fails. The last test covers unaligned input, continuing from
 * another context, starting over and empty input.
 */
#include "foundation/Md5.h"

#include "PythonOracle.h"
#include "testkit/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using Vorel::Md5Context;
using Vorel::Md5Digest;
using Vorel::testkit::hexText;

namespace {

// The same message pattern as md5_oracle.py.
std::vector<std::uint8_t> message(std::size_t n) {
    // Byte 0 is 7, byte 1 is 138 and byte 2 is 269 % 256 = 13. As 131 is odd, each run of 256
    // bytes holds every value once.
    std::vector<std::uint8_t> m(n);
    for (std::size_t i = 0; i < n; ++i)
        m[i] = static_cast<std::uint8_t>((i * 131 + 7) % 256);
    return m;
}

} // namespace

TEST(Md5, Rfc1321TestSuite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    // The 62-character text leaves no room in its 64-byte block for the padding, and the
    // 80-character one spans two blocks of data.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexText(Vorel::md5(c.text, std::string(c.text).size())), c.digest) << c.text;
}

TEST(Md5, EveryLengthAndSplitAgreesWithHashlib) {
    std::string lengths;
    for (int n = 0; n <= 200; ++n)
        lengths += std::to_string(n) + " ";
    // 1048576 is exactly 16384 blocks; 1048637 leaves 61 bytes over, so its padding needs one more
    // block.
    lengths += "1048576 1048637";
    std::istringstream lines(oracle::runPython("md5_oracle.py", lengths));
    const std::vector<std::uint8_t> whole = message(1048637);
    // Sizes around the block edges: 55 bytes plus the 0x80 marker and the 8-byte length fill 64
    // exactly, while 56 spill into a second block.
    const std::size_t splits[] = {1, 55, 56, 63, 64, 65};

    std::size_t n;
    std::string expected;
    int checked = 0;
    while (lines >> n >> expected) {
        ASSERT_LE(n, whole.size());
        EXPECT_EQ(hexText(Vorel::md5(whole.data(), n)), expected) << n;
        // Pieces of a fixed size, and one split at each interesting offset.
        for (std::size_t piece : splits) {
            Md5Context ctx;
            // The last piece may be short: 200 bytes in pieces of 63 go in as 63, 63, 63 and 11.
            // For n = 0 there is no update at all.
            for (std::size_t at = 0; at < n; at += piece)
                ctx.update(whole.data() + at, std::min(piece, n - at));
            EXPECT_EQ(hexText(ctx.finalize()), expected) << n << " in pieces of " << piece;

            // Keeps the unsigned n - piece from wrapping; when the two are equal, the second
            // update gets zero bytes.
            if (piece <= n) {
                Md5Context two;
                two.update(whole.data(), piece);
                two.update(whole.data() + piece, n - piece);
                EXPECT_EQ(hexText(two.finalize()), expected) << n << " split at " << piece;
            }
        }
        ++checked;
    }
    // Lengths 0 to 200 and the two large ones make 203. Without this count, output that stopped
    // early would pass unnoticed.
    EXPECT_EQ(checked, 203);
}

TEST(Md5, UnalignedInputContinuationAndReinit) {
    const std::vector<std::uint8_t> m = message(300);
    const Md5Digest reference = Vorel::md5(m.data(), m.size());

    // The same bytes from an odd address.
    std::vector<std::uint8_t> shifted(m.size() + 3);
    std::copy(m.begin(), m.end(), shifted.begin() + 3);
    EXPECT_EQ(Vorel::md5(shifted.data() + 3, m.size()), reference);

    // A context continued from a copy of one begun elsewhere.
    Md5Context first;
    first.update(m.data(), 100);
    Md5Context second;
    // 100 bytes are one block and 36 pending bytes, so the copy has to carry the partial block as
    // well as the state.
    second.init(&first);
    second.update(m.data() + 100, 200);
    EXPECT_EQ(second.finalize(), reference);

    // finalize does not reset: init starts over.
    Md5Context again;
    again.update("abc", 3);
    std::uint8_t out[16];
    again.finalize(out);
    again.init();
    again.update("abc", 3);
    EXPECT_EQ(hexText(again.finalize()), "900150983cd24fb0d6963f7d28e17f72");

    Md5Context empty;
    // A null pointer with length 0 must leave the context as it was, giving the digest of the
    // empty message.
    empty.update(nullptr, 0);
    EXPECT_EQ(hexText(empty.finalize()), "d41d8cd98f00b204e9800998ecf8427e");
}
