/*
 * Turns a time into text by expanding percent directives, through the C library or through a small
 * expansion of its own. The format comes from the caller or from a fixed table and is cut to a
 * byte limit at a character boundary. format() is the usual entry: with both AM/PM texts set it
 * splits the format at "%p" and passes the pieces to expand(), otherwise it passes the format
 * whole. Invalid times end as empty text on each of these paths.
 */
#include "foundation/v5/DateTimeFormatter.h"

#include "foundation/v5/V5Utf8.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace Vorel {

namespace {

// A '?' marks the place of the date separator. selectFormat() relies on the order: entries 0 to 5
// are dates, the rest are times.
constexpr std::string_view formatTable[DateTimeFormatter::formatCount] = {
    "%Y?%m?%d", "%m?%d?%Y", "%d?%m?%Y", "%y?%m?%d", "%m?%d?%y",    "%d?%m?%y", "%H:%M",
    "%H:%M:%S", "%I:%M",    "%I:%M:%S", "%I:%M %p", "%I:%M:%S %p", "%p %I:%M", "%p %I:%M:%S",
};

std::string cut(std::string_view text, std::size_t maxBytes) {
    return std::string(text.substr(0, utf8PrefixLength(text, maxBytes)));
}

void appendTwoDigits(std::string& out, int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    out += buf;
}

std::string strftimeText(const std::tm& tm, std::string_view format) {
    if (format.empty())
        return {};
    // strftime() needs a NUL-terminated format, which a string_view does not promise.
    const std::string f(format);
    // strftime answers 0 both for "does not fit" and for an empty result; a few sizes settle which.
    for (std::size_t size = 64; size <= 4096; size *= 4) {
        std::vector<char> buf(size);
        // Tries 64, 256, 1024 and 4096 bytes. A result that is truly empty fails all four and ends
        // as the empty string below.
        const std::size_t n = std::strftime(buf.data(), buf.size(), f.c_str(), &tm);
        if (n > 0)
            return std::string(buf.data(), n);
    }
    return {};
}

std::string ownText(PackedTime t, std::string_view format) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A lone '%' at the very end has no directive letter and is copied as it is.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out.push_back(format[i]);
            continue;
        }
        const char c = format[++i];
        switch (c) {
        case 'Y': {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d", t.year());
            out += buf;
            break;
        }
        case 'y':
            appendTwoDigits(out, t.year() % 100);
            break;
        case 'm':
            appendTwoDigits(out, t.month());
            break;
        case 'd':
            appendTwoDigits(out, t.day());
            break;
        case 'H':
            appendTwoDigits(out, t.hour());
            break;
        case 'I':
            // On the 12-hour clock 0 and 12 both show as 12, and 13 as 01.
            appendTwoDigits(out, t.hour() % 12 == 0 ? 12 : t.hour() % 12);
            break;
        case 'M':
            appendTwoDigits(out, t.minute());
            break;
        case 'S':
            appendTwoDigits(out, t.second());
            break;
        default:
            // Unknown directives stay in the text unchanged, so "%p" comes out as "%p" unless
            // format() has replaced it.
            out.push_back('%');
            out.push_back(c);
            break;
        }
    }
    return out;
}

} // namespace

DateTimeFormatter::DateTimeFormatter(std::string_view format) {
    setFormat(format);
}

void DateTimeFormatter::setFormat(std::string_view format) {
    format_ = cut(format, maxFormatLength);
}

void DateTimeFormatter::selectFormat(int index, char separator) {
    if (index < 0 || index >= formatCount)
        return;
    std::string f(formatTable[index]);
    if (index <= 5) {
        for (char& c : f)
            if (c == '?')
                c = separator;
    }
    setFormat(f);
}

void DateTimeFormatter::setAmPm(std::string_view am, std::string_view pm) {
    am_ = cut(am, maxAmPmLength);
    pm_ = cut(pm, maxAmPmLength);
}

std::string_view DateTimeFormatter::tableFormat(int index) {
    // The text is returned raw, with its '?' marks; a bad index gives an empty view.
    return index >= 0 && index < formatCount ? formatTable[index] : std::string_view();
}

std::string DateTimeFormatter::expand(PackedTime time, std::string_view format) const {
    if (!time.isValid())
        return {};
    if (!useCrtStrftime)
        return ownText(time, format);
    std::tm tm{};
    time.toTm(tm);
    return strftimeText(tm, format);
}

std::string DateTimeFormatter::format(PackedTime time) const {
    if (!time.isValid())
        return {};
    // The search is just a quick test: "%%p" passes it too, but the loop below takes "%%" as a
    // pair and then p as a plain letter.
    if (am_.empty() || pm_.empty() || format_.find("%p") == std::string::npos)
        return expand(time, format_);
    // Each "%p" is the own text; the pieces between are expanded on their own, so an AM/PM text is
    // never read as directives.
    const std::string& ampm = time.hour() < 12 ? am_ : pm_;
    std::string out;
    std::string piece;
    for (std::size_t i = 0; i < format_.size(); ++i) {
        if (format_[i] == '%' && i + 1 < format_.size()) {
            if (format_[i + 1] == 'p') {
                // The text before the "%p" has to be expanded first to keep the order. For "%I:%M
                // %p" at 13:05 with "PM", the piece "%I:%M " gives "01:05 " and the result is
                // "01:05 PM".
                out += expand(time, piece);
                out += ampm;
                piece.clear();
            } else {
                // Both characters move together, so the second of "%%" cannot start a new
                // directive.
                piece += format_.substr(i, 2);
            }
            ++i;
        } else {
            piece.push_back(format_[i]);
        }
    }
    // Whatever follows the last "%p"; an empty piece adds nothing.
    out += expand(time, piece);
    return out;
}

char* DateTimeFormatter::format(char* buffer, std::size_t size, PackedTime time) const {
    if (buffer == nullptr || size == 0)
        return buffer;
    const std::string text = format(time);
    // All or nothing: "01:05 PM" needs a buffer of 9 bytes, and with 8 the result is empty, not
    // cut.
    if (text.size() + 1 > size) {
        buffer[0] = '\0';
        return buffer;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

} // namespace Vorel
