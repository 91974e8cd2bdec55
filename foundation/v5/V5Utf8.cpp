/*
 * Converts between UTF-8 and UTF-16, putting U+FFFD where the input is ill-formed. Decoding and
 * prefix measuring both step through the bytes with sequenceAt(), so they agree on where each
 * sequence ends. The other direction joins surrogate pairs and passes code points to appendUtf8().
 */
#include "foundation/v5/V5Utf8.h"

#include <cstdint>

namespace Vorel {

namespace {

constexpr char16_t replacement = 0xFFFD;

// Number of bytes of a well-formed sequence starting at lead byte b (0 when b cannot start one),
// and the allowed range of the second byte (the later ones are always 0x80..0xBF).
struct LeadInfo {
    int length;
    uint8_t lo;
    uint8_t hi;
};

// The narrowed second-byte ranges keep out overlong forms: after 0xE0 a byte below 0xA0 would
// encode a value under 0x800, and after 0xF0 one below 0x90 a value under 0x10000. 0xC0 and 0xC1
// could only start overlong forms, so they are no lead bytes.
LeadInfo leadInfo(uint8_t b) {
    if (b < 0x80)
        return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF)
        return {2, 0x80, 0xBF};
    if (b == 0xE0)
        return {3, 0xA0, 0xBF};
    if (b == 0xED)
        return {3, 0x80, 0x9F}; // excludes the surrogate range
    if (b >= 0xE1 && b <= 0xEF)
        return {3, 0x80, 0xBF};
    if (b == 0xF0)
        return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {4, 0x80, 0xBF};
    if (b == 0xF4)
        return {4, 0x80, 0x8F}; // nothing above U+10FFFF
    return {0, 0, 0};
}

// Length of the well-formed sequence at s[i], or 0 when the bytes there are ill-formed; in that case
// *bad is the length of the maximal ill-formed subpart (at least 1) that one U+FFFD replaces.
std::size_t sequenceAt(std::string_view s, std::size_t i, std::size_t* bad, char32_t* cp) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    const LeadInfo li = leadInfo(b0);
    if (li.length == 1) {
        *cp = b0;
        return 1;
    }
    if (li.length == 0) {
        *bad = 1;
        return 0;
    }
    // The mask keeps the lead byte's payload, four bits for length 3. E2 82 AC starts as 2, grows
    // to 0x82 and ends as 0x20AC.
    char32_t value = b0 & (0xFF >> (li.length + 1));
    for (int k = 1; k < li.length; ++k) {
        const std::size_t at = i + static_cast<std::size_t>(k);
        // Input cut off inside a sequence counts as one bad part: a final E2 82 gives k = 2 and a
        // single replacement.
        if (at >= s.size()) {
            *bad = static_cast<std::size_t>(k);
            return 0;
        }
        const auto b = static_cast<uint8_t>(s[at]);
        const uint8_t lo = k == 1 ? li.lo : 0x80;
        const uint8_t hi = k == 1 ? li.hi : 0xBF;
        // The offending byte is not counted, so the caller looks at it again as a possible start.
        // In E2 41 only E2 is replaced and the 'A' survives.
        if (b < lo || b > hi) {
            *bad = static_cast<std::size_t>(k);
            return 0;
        }
        value = (value << 6) | (b & 0x3F);
    }
    *cp = value;
    return static_cast<std::size_t>(li.length);
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes; four
    // bytes give two units.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t bad = 0;
        char32_t cp = 0;
        const std::size_t n = sequenceAt(utf8, i, &bad, &cp);
        if (n == 0) {
            out.push_back(replacement);
            i += bad;
            continue;
        }
        // Values beyond 16 bits are split into a surrogate pair: U+1F600 leaves 0xF600, whose
        // upper bits give 0xD83D and lower ten bits 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        // The bound on i + 1 is tested before the next unit is read, so a high surrogate at the
        // very end falls to the branch for unpaired ones.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            const char32_t cp =
                0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            appendUtf8(out, cp);
            // Skips the low surrogate already used, which would otherwise be replaced as unpaired.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, replacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::size_t utf8PrefixLength(std::string_view utf8, std::size_t maxBytes) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t bad = 0;
        char32_t cp = 0;
        const std::size_t n = sequenceAt(utf8, i, &bad, &cp);
        // Ill-formed parts are stepped over whole as well, so i moves by at least one byte. For
        // 'a' followed by E2 82 AC and a limit of 3, the second step would reach 4, and the result
        // is 1.
        const std::size_t step = n == 0 ? bad : n;
        if (i + step > maxBytes)
            break;
        i += step;
    }
    return i;
}

} // namespace Vorel
