#include "foundation/v5/V5Archive.h"
#include "foundation/v5/V5Exception.h"
#include "foundation/v5/V5MemoryStream.h"
#include "foundation/v5/V5String.h"
#include "foundation/v5/V5Utf8.h"

#include "v5_oracle.h"

#include <gtest/gtest.h>

#include <random>

using namespace Vorel;
using v5test::fromHex;
using v5test::runOracle;
using v5test::toHex;

namespace {

// Byte sequences that exercise every class of ill-formed UTF-8 next to well-formed text.
const std::vector<std::string> utf8Cases = {
    "",
    "plain ascii",
    "K\xC3\xA4se \xE2\x82\xAC \xF0\x9F\x98\x80", // 2-, 3- and 4-byte forms
    "\xE2\x82"
    "A",                        // truncated 3-byte form before ASCII
    "\xF0\x9F\x98",             // truncated 4-byte form at the end
    "\xED\xA0\x80\xED\xB0\x80", // encoded surrogates
    "\xC0\xAF\xC1\xBF",         // overlong two-byte forms
    "\xE0\x80\xAF",             // overlong three-byte form
    "\xF0\x80\x80\xAF",         // overlong four-byte form
    "\xF4\x90\x80\x80",         // above U+10FFFF
    "\xF5\xF8\xFC\xFE\xFF",     // bytes that never start a sequence
    "\x80\xBF\x80",             // stray continuation bytes
    "a\xC3",                    // lead byte at the end
    "\xEF\xBF\xBD\xEF\xBF\xBF", // U+FFFD and U+FFFF themselves
    std::string("nul\0inside", 10),
};

} // namespace

TEST(V5Utf8, DecodesLikePythonIncludingIllFormedInput) {
    std::vector<std::string> inputs = utf8Cases;
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        std::string s(1 + rng() % 12, '\0');
        for (auto& c : s) {
            // Mostly high bytes, so that lead and continuation bytes meet in every order.
            const unsigned r = rng();
            c = static_cast<char>(r % 4 == 0 ? r % 0x80 : 0x80 + (r >> 8) % 0x80);
        }
        inputs.push_back(s);
    }
    std::vector<std::string> hex;
    for (const auto& s : inputs)
        hex.push_back(toHex(s).empty() ? "" : toHex(s));
    // An empty argument would vanish on the command line; the empty case is checked on its own.
    hex.erase(hex.begin());
    const auto expected = runOracle("utf8-decode", hex);
    ASSERT_EQ(expected.size(), hex.size());
    EXPECT_TRUE(utf8ToUtf16("").empty());
    for (std::size_t i = 0; i < hex.size(); ++i)
        EXPECT_EQ(toHex(utf8ToUtf16(fromHex(hex[i]))), expected[i]) << "input " << hex[i];
}

TEST(V5Utf8, EncodesLikePythonWithSurrogatePairsAndStrays) {
    const std::vector<std::u16string> cases = {
        u"abc",
        u"K\u00e4se \u20ac",
        u"\U0001F600\U0010FFFF",
        std::u16string{0xD83D},                 // high surrogate at the end
        std::u16string{0xDE00, u'x'},           // low surrogate alone
        std::u16string{0xD83D, u'x', 0xDE00},   // high and low separated
        std::u16string{0xD83D, 0xD83D, 0xDE00}, // a stray high before a pair
    };
    std::vector<std::string> hex;
    for (const auto& s : cases)
        hex.push_back(toHex(std::u16string_view(s)));
    const auto expected = runOracle("utf16-encode", hex);
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(toHex(utf16ToUtf8(cases[i])), expected[i]) << "case " << i;
}

TEST(V5Utf8, WellFormedTextRoundTrips) {
    const std::string text = "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xA5 \xF4\x8F\xBF\xBF";
    const std::u16string wide = utf8ToUtf16(text);
    EXPECT_EQ(wide.size(), 15u); // two code points above U+FFFF take two units each
    EXPECT_EQ(utf16ToUtf8(wide), text);
}

TEST(V5Utf8, PrefixNeverEndsInsideACharacter) {
    const std::string text = "\xC3\x84\xC3\x84\xC3\x84\xC3\x84"; // four 2-byte characters
    EXPECT_EQ(utf8PrefixLength(text, 7), 6u);
    EXPECT_EQ(utf8PrefixLength(text, 8), 8u);
    EXPECT_EQ(utf8PrefixLength("\xE5\x8D\x88\xE5\x89\x8D", 5), 3u);
    EXPECT_EQ(utf8PrefixLength("ab\xFF"
                               "c",
                               3),
              3u); // an ill-formed byte counts as one
    EXPECT_EQ(utf8PrefixLength("abc", 0), 0u);
}

TEST(V5String, NarrowConversionStopsAtTheFirstNul) {
    V5String s;
    s.assignNarrow(std::string("ab\0cd", 5));
    EXPECT_EQ(s.str(), u"ab");
    EXPECT_EQ(V5String(std::u16string(u"x\0y", 3)).toNarrow(), "x");
    s.assignUtf8(nullptr);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(V5String("\xE2\x82\xAC").str(), u"\u20ac");
}

TEST(V5String, SubstringBoundsAreCheckedWithoutWrapping) {
    const V5String abc(u"abc");
    EXPECT_EQ(abc.substring(0).str(), u"abc");
    EXPECT_EQ(abc.substring(1, 2).str(), u"bc");
    EXPECT_EQ(abc.substring(2, 0).str(), u"");

    struct Case {
        uint32_t start, count;
        int value;
    };
    const Case failing[] = {
        {3, 1, 3},                 // start at the end
        {1, 3, 4},                 // runs one past the end
        {1, 0xFFFFFFFEu, INT_MAX}, // start + count wraps in 32 bits
        {0xFFFFFFFFu, V5String::toEnd, INT_MAX},
    };
    for (const Case& c : failing) {
        try {
            abc.substring(c.start, c.count);
            ADD_FAILURE() << "no exception for " << c.start << "," << c.count;
        } catch (const V5RangeException& e) {
            EXPECT_EQ(e.message().toNarrow(), "V5String::substring()");
            EXPECT_EQ(e.range().min, 0);
            EXPECT_EQ(e.range().max, 2);
            EXPECT_EQ(e.range().value, c.value) << c.start << "," << c.count;
        }
    }
    EXPECT_THROW(V5String().substring(0), V5RangeException);
}

TEST(V5String, StreamFormMatchesPythonStruct) {
    const std::vector<std::string> texts = {"a", "K\xC3\xA4se", "\xF0\x9F\x98\x80 cam 12",
                                            std::string(300, 'x')};
    std::vector<std::string> hex;
    for (const auto& t : texts)
        hex.push_back(toHex(t));
    const auto expected = runOracle("string-record", hex);
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        V5MemoryStream m;
        m.init(16, true, 0);
        const V5String s(texts[i].c_str());
        s.write(m);
        EXPECT_EQ(toHex(std::string_view(reinterpret_cast<const char*>(m.data()), m.size())), expected[i]);
        m.seek(0);
        V5String back(u"old");
        back.read(m);
        EXPECT_EQ(back, s);
        EXPECT_EQ(m.tell(), m.size());
    }
}

TEST(V5String, EmptyStreamFormIsTwoZeroBytes) {
    V5MemoryStream m;
    m.init(4, true, 0);
    V5String().write(m);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.data()[0], 0);
    EXPECT_EQ(m.data()[1], 0);
    m.seek(0);
    V5String back(u"old");
    back.read(m);
    EXPECT_TRUE(back.empty());
}

TEST(V5String, TooLongForTheLengthFieldThrowsAndWritesNothing) {
    // 65,535 bytes fit; one more character (two UTF-8 bytes) does not.
    const V5String fits(std::string(0xFFFF, 'a').c_str());
    const V5String tooLong(std::u16string(0xFFFF / 2 + 1, u'\u00e4'));
    V5MemoryStream m;
    m.init(1024, true, 0);
    fits.write(m);
    EXPECT_EQ(m.size(), 2u + 0xFFFF);
    m.reset();
    try {
        tooLong.write(m);
        ADD_FAILURE() << "no exception";
    } catch (const V5RangeException& e) {
        EXPECT_EQ(e.range().max, 0xFFFF);
        EXPECT_EQ(e.range().value, 0x10000);
    }
    EXPECT_EQ(m.size(), 0u);

    V5MemoryStream a;
    a.init(64, true, 0);
    V5Archive archive(a);
    const uint32_t before = a.size();
    EXPECT_THROW(archive.putObject(1, tooLong), V5RangeException);
    // The node for the object is there, but no string item was written into it.
    EXPECT_LE(a.size(), before + V5Archive::headerSize);
}

TEST(V5String, ReadOfATruncatedRecordThrowsAndKeepsTheStreamBounded) {
    V5MemoryStream m;
    m.init(8, true, 0);
    m.writeU16(500); // claims 500 bytes, holds 3
    m.write("abc", 3);
    m.seek(0);
    V5String s;
    EXPECT_THROW(s.read(m), V5RangeException);
}

TEST(V5String, ArchiveRoundTripKeepsNonAsciiText) {
    V5MemoryStream m;
    m.init(64, true, 0);
    V5Archive archive(m);
    const V5String original("Kamera \xE2\x84\x96"
                            "3 \xF0\x9F\x93\xB7");
    archive.putObject(3, original);
    archive.putObject(4, V5String());
    V5Archive reopened(m);
    V5String back, empty(u"x");
    ASSERT_TRUE(reopened.getObject(3, back));
    ASSERT_TRUE(reopened.getObject(4, empty));
    EXPECT_EQ(back, original);
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(reopened.getObject(9, back));
}

TEST(V5String, ObjectOperations) {
    const V5String a(u"cam"), b(u"era");
    EXPECT_EQ(concatV5String(a, b).str(), u"camera");
    EXPECT_EQ(a.hashCode(), V5String(u"cam").hashCode());
    EXPECT_NE(a.hashCode(), b.hashCode());
    EXPECT_EQ(a.toString(), a);
    auto copy = a.clone();
    ASSERT_NE(dynamic_cast<V5String*>(copy.get()), nullptr);
    EXPECT_EQ(*dynamic_cast<V5String*>(copy.get()), a);
}
