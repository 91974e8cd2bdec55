/*
 * Pins down how V5String::format() treats its directives, argument types and limits. Arguments
 * carry their own type, so a directive that does not fit its argument, or has none, is copied into
 * the result instead of reading wrong memory. The last test calls the formatter underneath
 * directly, with a format and an argument array of its own.
 */
#include "foundation/v5/V5String.h"
#include "foundation/v5/V5Utf8.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

using namespace Vorel;

namespace {

// Gives %@ an object whose text is known.
class Named : public V5Object {
public:
    V5String toString() const override { return V5String(u"named"); }
};

// Takes a non-const reference because format() hands back an lvalue. The tests reuse one string
// for many calls, so each result must be read or copied before the next call.
std::string fmt(V5String& s) {
    return s.toNarrow();
}

} // namespace

TEST(V5Format, IntegerSizes) {
    V5String s;
    EXPECT_EQ(fmt(s.format(u"%dx%d", 720, 480)), "720x480");
    // Two to the 40th power, a value that 32 bits cannot hold.
    EXPECT_EQ(fmt(s.format(u"%lld", int64_t{1} << 40)), "1099511627776");
    EXPECT_EQ(fmt(s.format(u"%I64u", UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(fmt(s.format(u"%I64X", uint64_t{0xABCDEF0123})), "ABCDEF0123");
    // Without ll or I64 the argument is taken as 32 bits, l included.
    EXPECT_EQ(fmt(s.format(u"%ld", (int64_t{1} << 32) + 5)), "5");
    // The low 32 bits of a 64-bit -1 are again -1 when read as signed.
    EXPECT_EQ(fmt(s.format(u"%d", int64_t{-1})), "-1");
    EXPECT_EQ(fmt(s.format(u"%u", -1)), "4294967295");
    // A 32-bit argument is widened with its sign, so -7 does not turn into a large positive
    // number.
    EXPECT_EQ(fmt(s.format(u"%lld", -7)), "-7");
    EXPECT_EQ(fmt(s.format(u"%llu", 7u)), "7");
    // h keeps 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(fmt(s.format(u"%hd", 70000)), "4464");
    EXPECT_EQ(fmt(s.format(u"%08X|%-4d|%+d|%o|%#x", 0xBEEFu, 7, 3, 8, 255)), "0000BEEF|7   |+3|10|0xff");
    EXPECT_EQ(fmt(s.format(u"%d", 'A')), "65");
}

TEST(V5Format, FloatsAndPointers) {
    V5String s;
    // 2.25 lies exactly between 2.2 and 2.3 and rounds to the even digit; width 5 then adds two
    // spaces.
    EXPECT_EQ(fmt(s.format(u"%.2f|%e|%g|%5.1f", 3.14159, 1500.0, 0.5, 2.25f)), "3.14|1.500000e+03|0.5|  2.2");
    // An integer is converted for a floating-point directive rather than rejected.
    EXPECT_EQ(fmt(s.format(u"%.1f", 3)), "3.0");
    int x = 0;
    char expected[64];
    // The look of %p depends on the C library, so the expected text comes from there as well.
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&x));
    EXPECT_EQ(fmt(s.format(u"%p", &x)), expected);
}

TEST(V5Format, TextsAndObjects) {
    V5String s;
    const Named named;
    const V5String camera("Kamera \xC3\xA4");
    // %s takes a narrow UTF-8 text here and %S a UTF-16 one; both end up as UTF-16.
    EXPECT_EQ(s.format(u"[%s|%S]", "K\xC3\xA4se", u"\u20ac\U0001F600").str(),
              u"[K\u00e4se|\u20ac\U0001F600]");
    // %@ accepts an object by pointer as well as directly.
    EXPECT_EQ(s.format(u"%@ and %@", &named, camera).str(), u"named and Kamera \u00e4");
    EXPECT_EQ(fmt(s.format(u"%@", static_cast<const V5Object*>(nullptr))), "(null)");
    EXPECT_EQ(fmt(s.format(u"%s", static_cast<const char*>(nullptr))), "(null)");
    EXPECT_EQ(fmt(s.format(u"%-5s|%5s|%.2s", "ab", "cd", "efgh")), "ab   |   cd|ef");
    EXPECT_EQ(fmt(s.format(u"%c%C%c", 'a', u'b', 'c')), "abc");
    EXPECT_EQ(fmt(s.format(u"%s", std::string("std"))), "std");
    // Widths and precisions count UTF-16 units and never split a surrogate pair.
    EXPECT_EQ(s.format(u"%3S|%.1S", u"\u00e4", u"\U0001F600x").str(), u"  \u00e4|");
}

TEST(V5Format, ConversionsAreCutAt255UnitsExceptLongerTexts) {
    V5String s;
    EXPECT_EQ(s.format(u"%400d", 1).length(), 255u);
    EXPECT_EQ(s.format(u"%-400d", 1).str().substr(0, 2), u"1 ");
    EXPECT_EQ(s.format(u"%.300f", 1.0).length(), 255u);
    EXPECT_EQ(s.format(u"%1000s", "abc").length(), 255u);
    const std::string long300(300, 'y');
    EXPECT_EQ(s.format(u"%s", long300).length(), 300u);
    // A text of more than 255 units is kept whole, but the padding up to 400 is not added.
    EXPECT_EQ(s.format(u"%400s", long300).length(), 300u);
    // Extreme widths, written in the format or passed through *, are held to 255 as well; the bar
    // between them makes the 1.
    EXPECT_EQ(s.format(u"%2147483647d|%*s", 1, INT_MAX, "z").length(), 255u + 1 + 255u);
}

TEST(V5Format, PercentSigns) {
    V5String s;
    EXPECT_EQ(fmt(s.format(u"%%")), "%");
    EXPECT_EQ(fmt(s.format(u"100%% of %d", 3)), "100% of 3");
}

TEST(V5Format, UnknownOrUnmatchedDirectivesAreCopiedLiterally) {
    struct Case {
        const char* expected;
        V5String result;
    };
    V5String s;
    // Each result is copied into its own V5String, because the next call overwrites s.
    const Case cases[] = {
        {"100%", V5String(s.format(u"100%"))},
        {"100% of", V5String(s.format(u"100% of"))}, // "% o" would be %o without an argument
        {"%d and %s", V5String(s.format(u"%d and %s"))},
        {"5 %d", V5String(s.format(u"%d %d", 5))},
        {"%*d", V5String(s.format(u"%*d"))},
        {"%.*f", V5String(s.format(u"%.*f", 2))},  // the precision is there, the value is not
        {"%d", V5String(s.format(u"%d", "text"))}, // wrong kind of argument
        {"%f|%s", V5String(s.format(u"%f|%s", "x", 4))},
        {"%k%y", V5String(s.format(u"%k%y", 1, 2))},
        {"%n|%D|%O|%U", V5String(s.format(u"%n|%D|%O|%U", 1, 2))},
        {"%@", V5String(s.format(u"%@", 12))},
        {"%5", V5String(s.format(u"%5"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result.toNarrow(), c.expected);
    // A star takes its width from the arguments before the value: 4 and 7 give "   7", then 3 and
    // 8 give "8  ".
    EXPECT_EQ(fmt(s.format(u"[%*d|%-*d]", 4, 7, 3, 8)), "[   7|8  ]");
    // A negative width from an argument means left-aligned, so -3 pads on the right to three.
    EXPECT_EQ(fmt(s.format(u"[%*d]", -3, 1)), "[1  ]");
    EXPECT_EQ(fmt(s.format(u"[%.*s]", 2, "abcdef")), "[ab]");
}

TEST(V5Format, RuntimeFormatsNeverReadMissingArguments) {
    // The formatter below the literal-only front end accepts any text; stray directives must be harmless.
    std::u16string out;
    const V5FormatArg args[] = {V5FormatArg(1), V5FormatArg("x")};
    // A mismatched argument is used up by its directive, so the text goes to the second %s.
    _v5_wstring_vformat(out, u"%s%s%s%n%p%*.*d%@%ll%I64", args);
    EXPECT_EQ(utf16ToUtf8(out), "%sx%s%n%p%*.*d%@%ll%I64");
    _v5_wstring_vformat(out, u"%d%s%d", args);
    // The result holds nothing of the first call: the output string is replaced, not appended to.
    EXPECT_EQ(utf16ToUtf8(out), "1x%d");
}
