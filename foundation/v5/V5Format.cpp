/*
 * Expands a printf-like format over UTF-16 by walking it from one '%' to the next and copying the
 * text between. Each directive is first parsed into a Directive without touching the arguments,
 * then converted with arguments taken in order through a shared index. Numbers and pointers go
 * through snprintf with a rebuilt narrow spec, while texts are padded and cut here. A conversion
 * that fails appends nothing, which lets the main loop copy the directive's own text instead.
 */
#include "foundation/v5/V5Format.h"

#include "foundation/v5/V5String.h"
#include "foundation/v5/V5Utf8.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace Vorel {

namespace {

// Every conversion is cut to this many characters, except texts that are longer themselves.
constexpr std::size_t conversionLimit = 255;
// Widths and precisions above this cannot change the first conversionLimit characters of a result.
constexpr int fieldLimit = 256;

// D, O, U and n are listed so that such a directive is parsed to its end; the main loop then
// copies it whole and takes no argument for it.
constexpr std::u16string_view conversionLetters = u"@diouxXDOUeEfFgGaACcSspn";

// One parsed directive. A star only sets its flag here, since its number comes from the arguments
// and is fetched later in convert.
struct Directive {
    std::string flags;
    bool widthStar = false;
    int width = -1; // -1: none
    bool precisionStar = false;
    int precision = -1; // -1: none
    std::string size;
    char letter = 0;
    std::size_t end = 0; // index after the letter
};

bool isFlag(char16_t c) {
    return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0' || c == u'\'';
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Moves j past the digits and returns 0 when there are none, so "%.f" means precision 0. Capping v
// at INT_MAX on each round keeps the next multiplication by ten well inside long long.
int parseNumber(std::u16string_view f, std::size_t& j) {
    long long v = 0;
    while (j < f.size() && isDigit(f[j])) {
        v = std::min<long long>(v * 10 + (f[j] - u'0'), INT_MAX);
        ++j;
    }
    return static_cast<int>(v);
}

// j may equal f.size(), where substr gives an empty view that matches no size; a larger j would
// make substr throw.
bool startsWith(std::u16string_view f, std::size_t j, std::u16string_view what) {
    return f.substr(j, what.size()) == what;
}

// Parses the directive whose '%' is at f[i]; false when it is not one this formatter knows.
bool parseDirective(std::u16string_view f, std::size_t i, Directive& d) {
    std::size_t j = i + 1;
    while (j < f.size() && isFlag(f[j]))
        d.flags.push_back(static_cast<char>(f[j++]));
    if (j < f.size() && f[j] == u'*') {
        d.widthStar = true;
        ++j;
    } else if (j < f.size() && isDigit(f[j])) {
        d.width = parseNumber(f, j);
    }
    if (j < f.size() && f[j] == u'.') {
        ++j;
        if (j < f.size() && f[j] == u'*') {
            d.precisionStar = true;
            ++j;
        } else {
            d.precision = parseNumber(f, j);
        }
    }
    // The first match wins, so longer sizes must stand before their own beginnings: with "h" ahead
    // of "hh", the second h would be taken for the conversion letter and the directive refused.
    static constexpr std::u16string_view sizes[] = {u"I64", u"I32", u"hh", u"ll", u"h", u"l", u"L",
                                                    u"q",   u"j",   u"z",  u"t",  u"w", u"I"};
    for (std::u16string_view s : sizes) {
        if (startsWith(f, j, s)) {
            for (char16_t c : s)
                d.size.push_back(static_cast<char>(c));
            j += s.size();
            break;
        }
    }
    if (j >= f.size() || conversionLetters.find(f[j]) == std::u16string_view::npos)
        return false;
    d.letter = static_cast<char>(f[j]);
    d.end = j + 1;
    return true;
}

void appendAscii(std::u16string& out, const char* s, std::size_t n) {
    // The cast through unsigned char keeps a byte of 0x80 or more from being sign-extended into a
    // unit such as 0xFFE9.
    for (std::size_t k = 0; k < n; ++k)
        out.push_back(static_cast<unsigned char>(s[k]));
}

// Appends at most limit units of text, never ending between the two halves of a surrogate pair.
void appendCut(std::u16string& out, std::u16string_view text, std::size_t limit) {
    if (text.size() > limit) {
        std::size_t n = limit;
        // A high surrogate in the last kept place would lose its partner, so the cut moves back by
        // one unit.
        if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
            --n;
        text = text.substr(0, n);
    }
    out.append(text);
}

// Text conversions (c, C, s, S, @ via s): precision and width count UTF-16 units, as the wide printf
// functions do.
void appendText(std::u16string& out, std::u16string_view text, const Directive& d, int width, int precision) {
    // Measured before the precision shortens the text, so a 1100-unit text with precision 1023
    // keeps all 1023 units instead of being held to 255.
    const std::size_t limit = std::max(conversionLimit, text.size());
    if (precision >= 0 && static_cast<std::size_t>(precision) < text.size()) {
        std::size_t n = static_cast<std::size_t>(precision);
        if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
            --n;
        text = text.substr(0, n);
    }
    std::u16string field;
    // Padding beyond the limit would be cut anyway.
    const std::size_t pad = width > 0 && static_cast<std::size_t>(width) > text.size()
                                ? std::min(static_cast<std::size_t>(width) - text.size(), limit)
                                : 0;
    // Of the flags only '-' matters to texts; the padding is made of spaces even when '0' is
    // given.
    const bool left = d.flags.find('-') != std::string::npos;
    if (!left)
        field.append(pad, u' ');
    field.append(text);
    if (left)
        field.append(pad, u' ');
    appendCut(out, field, limit);
}

// Rebuilds a narrow directive for snprintf with star values already filled in: flags "0", width 8
// and letter 'x' give "%08x". A negative width or precision means none and is left out.
std::string numberSpec(const Directive& d, int width, int precision, bool withPrecision, const char* size,
                       char letter) {
    std::string spec = "%";
    spec += d.flags;
    if (width >= 0)
        spec += std::to_string(std::min(width, fieldLimit));
    if (withPrecision && precision >= 0)
        spec += "." + std::to_string(std::min(precision, fieldLimit));
    spec += size;
    spec += letter;
    return spec;
}

// The type T must be the one that the spec's size and letter stand for, because snprintf cannot
// check it; callers cast the value to match.
template <class T>
void appendNumber(std::u16string& out, const std::string& spec, T value) {
    char buf[conversionLimit + 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(buf, sizeof buf, spec.c_str(), value);
#pragma GCC diagnostic pop
    if (n < 0)
        return;
    // snprintf returns the length the full result would have had, which may exceed buf, so the
    // count is held to the characters really stored.
    appendAscii(out, buf, std::min<std::size_t>(static_cast<std::size_t>(n), conversionLimit));
}

// The text of a text-like argument for s, S and @; false when the argument has none.
bool argumentText(const V5FormatArg& a, std::u16string& text) {
    // Null texts, null objects and null pointers all read as "(null)". A non-null plain pointer is
    // refused, as nothing says what it points to.
    switch (a.kind()) {
    case V5FormatArg::Kind::narrowText:
        text = a.isNullText() ? u"(null)" : utf8ToUtf16(a.narrow());
        return true;
    case V5FormatArg::Kind::wideText:
        text = a.isNullText() ? std::u16string(u"(null)") : std::u16string(a.wide());
        return true;
    case V5FormatArg::Kind::object:
        text = a.object() ? a.object()->toString().str() : u"(null)";
        return true;
    case V5FormatArg::Kind::pointer:
        if (a.pointer() != nullptr)
            return false;
        text = u"(null)";
        return true;
    default:
        return false;
    }
}

bool isIntegerKind(V5FormatArg::Kind k) {
    // Characters count as integers, so 'A' under %d prints 65.
    return k == V5FormatArg::Kind::integer || k == V5FormatArg::Kind::narrowChar ||
           k == V5FormatArg::Kind::wideChar;
}

// Formats one directive; false when it cannot be (missing or mismatched argument), in which case it
// is copied literally.
bool convert(std::u16string& out, const Directive& d, std::span<const V5FormatArg> args, std::size_t& next) {
    // Advances the caller's index, and nothing puts an argument back when the conversion fails
    // later. With "%d %s" and two texts, %d is copied literally but uses up the first, so %s still
    // gets the second.
    auto take = [&](const V5FormatArg*& a) {
        if (next >= args.size())
            return false;
        a = &args[next++];
        return true;
    };
    int width = d.width;
    int precision = d.precision;
    // Works on a copy because a negative star width adds a flag, while the parsed directive stays
    // as it was.
    Directive dd = d;
    if (d.widthStar) {
        const V5FormatArg* a = nullptr;
        if (!take(a) || a->kind() != V5FormatArg::Kind::integer)
            return false;
        // The lower bound is -INT_MAX, not INT_MIN, so that negating it still fits an int. A width
        // of -5 becomes flag '-' and width 5.
        const int64_t w = std::clamp<int64_t>(a->integer(), -INT_MAX, INT_MAX);
        if (w < 0)
            dd.flags += '-';
        width = static_cast<int>(w < 0 ? -w : w);
    }
    if (d.precisionStar) {
        const V5FormatArg* a = nullptr;
        if (!take(a) || a->kind() != V5FormatArg::Kind::integer)
            return false;
        // Every negative precision becomes -1, the mark for none.
        precision = static_cast<int>(std::clamp<int64_t>(a->integer(), -1, INT_MAX));
    }
    const V5FormatArg* a = nullptr;
    if (!take(a))
        return false;

    switch (d.letter) {
    case '@': {
        std::u16string text;
        // Only an object or a null pointer is accepted; flags, width and precision have no effect
        // on this letter.
        if (a->kind() != V5FormatArg::Kind::object &&
            !(a->kind() == V5FormatArg::Kind::pointer && a->pointer() == nullptr))
            return false;
        argumentText(*a, text);
        appendCut(out, text, std::max(conversionLimit, text.size()));
        return true;
    }
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        if (!isIntegerKind(a->kind()))
            return false;
        // Only these two sizes keep 64 bits. All others reduce the value to its low 32 bits, so
        // 4294967297 under %d prints 1.
        const bool wide = d.size == "ll" || d.size == "I64";
        const bool isSigned = d.letter == 'd' || d.letter == 'i';
        // I64 is spelled "ll" for snprintf, h and hh are passed on, and the remaining sizes are
        // dropped because the value is cast to int or unsigned below.
        const char* size = wide ? "ll" : (d.size == "h" || d.size == "hh") ? d.size.c_str() : "";
        const std::string spec = numberSpec(dd, width, precision, true, size, d.letter);
        const auto v = static_cast<uint64_t>(a->integer());
        if (wide && isSigned)
            appendNumber(out, spec, static_cast<long long>(v));
        else if (wide)
            appendNumber(out, spec, static_cast<unsigned long long>(v));
        else if (isSigned)
            appendNumber(out, spec, static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(v))));
        else
            appendNumber(out, spec, static_cast<unsigned>(static_cast<uint32_t>(v)));
        return true;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        // An integer argument is accepted too. An unsigned one is converted through uint64_t,
        // since its stored int64_t would turn values from 2^63 up negative.
        double v = 0;
        if (a->kind() == V5FormatArg::Kind::real)
            v = a->real();
        else if (a->kind() == V5FormatArg::Kind::integer)
            v = a->isUnsigned() ? static_cast<double>(static_cast<uint64_t>(a->integer()))
                                : static_cast<double>(a->integer());
        else
            return false;
        appendNumber(out, numberSpec(dd, width, precision, true, "", d.letter), v);
        return true;
    }
    case 'c':
    case 'C': {
        // A narrow character below 0x80 is kept, and any other becomes U+FFFD because one such
        // byte is no complete UTF-8 character. An integer under 'c' is judged by its low byte
        // alone, so 321 gives 'A'; under 'C' its low 16 bits are taken as a UTF-16 unit.
        char16_t c = 0;
        if (a->kind() == V5FormatArg::Kind::wideChar)
            c = static_cast<char16_t>(a->integer());
        else if (a->kind() == V5FormatArg::Kind::narrowChar ||
                 (a->kind() == V5FormatArg::Kind::integer && d.letter == 'c'))
            c = static_cast<unsigned char>(a->integer()) < 0x80 ? static_cast<char16_t>(a->integer() & 0x7F)
                                                                : char16_t(0xFFFD);
        else if (a->kind() == V5FormatArg::Kind::integer)
            c = static_cast<char16_t>(a->integer());
        else
            return false;
        appendText(out, std::u16string_view(&c, 1), dd, width, -1);
        return true;
    }
    case 's':
    case 'S': {
        std::u16string text;
        if (!argumentText(*a, text))
            return false;
        appendText(out, text, dd, width, precision);
        return true;
    }
    case 'p': {
        // p stays null for a null text, which is printed as a null pointer and not refused;
        // numbers and characters are refused.
        const void* p = nullptr;
        if (a->kind() == V5FormatArg::Kind::pointer || a->kind() == V5FormatArg::Kind::object)
            p = a->pointer();
        else if (a->kind() == V5FormatArg::Kind::narrowText && !a->isNullText())
            p = a->narrow().data();
        else if (a->kind() == V5FormatArg::Kind::wideText && !a->isNullText())
            p = a->wide().data();
        else if (a->kind() != V5FormatArg::Kind::narrowText && a->kind() != V5FormatArg::Kind::wideText)
            return false;
        appendNumber(out, numberSpec(dd, width, -1, false, "", 'p'), p);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void _v5_wstring_vformat(std::u16string& out, std::u16string_view fmt, std::span<const V5FormatArg> args) {
    // Clearing comes first, so neither fmt nor a text argument may be a view into out.
    out.clear();
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < fmt.size()) {
        const std::size_t pct = fmt.find(u'%', i);
        if (pct == std::u16string_view::npos) {
            out.append(fmt.substr(i));
            break;
        }
        out.append(fmt.substr(i, pct - i));
        // Handled ahead of parsing, so "%%" takes no argument.
        if (pct + 1 < fmt.size() && fmt[pct + 1] == u'%') {
            out.push_back(u'%');
            i = pct + 2;
            continue;
        }
        Directive d;
        if (!parseDirective(fmt, pct, d)) {
            // Not a directive: the '%' is plain text.
            out.push_back(u'%');
            // Only the '%' is passed over and scanning goes on right behind it: "50%, %d" with 7
            // gives "50%, 7".
            i = pct + 1;
            continue;
        }
        const bool known = d.letter != 'D' && d.letter != 'O' && d.letter != 'U' && d.letter != 'n';
        // The order of the test matters: an unknown letter must not reach convert, which would use
        // up an argument.
        if (!known || !convert(out, d, args, next))
            out.append(fmt.substr(pct, d.end - pct));
        i = d.end;
    }
}

} // namespace Vorel
