#pragma once

// Formats PackedTime values into narrow (UTF-8) text with strftime-style directives, with a table of
// the 14 date and time formats the player offers and optional own AM/PM texts. The fields are shown as
// stored: no time-zone or daylight-saving adjustment, and an invalid time gives an empty text.

#include "foundation/PackedTime.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Vorel {

class DateTimeFormatter {
public:
    static constexpr std::size_t maxFormatLength = 31;
    static constexpr std::size_t maxAmPmLength = 7;
    static constexpr int formatCount = 14;

    explicit DateTimeFormatter(std::string_view format = {});

    // Takes at most maxFormatLength bytes of format, never cutting a character in two.
    void setFormat(std::string_view format);
    // Table entry index (0..13); for the date entries 0..5 separator replaces each '?'. Other indexes
    // leave the format unchanged.
    void selectFormat(int index, char separator);
    // Own texts for "%p"; used only when both are set. Each is cut to maxAmPmLength bytes at a
    // character boundary.
    void setAmPm(std::string_view am, std::string_view pm);

    const std::string& formatText() const { return format_; }
    const std::string& am() const { return am_; }
    const std::string& pm() const { return pm_; }

    // The text of time; empty for an invalid time.
    std::string format(PackedTime time) const;
    // The same into buffer (size bytes including the final NUL); a text that does not fit gives an empty
    // buffer. Returns buffer.
    char* format(char* buffer, std::size_t size, PackedTime time) const;
    // Expands format over time, by the C library's strftime or by the own expansion (useCrtStrftime).
    std::string expand(PackedTime time, std::string_view format) const;

    static std::string_view tableFormat(int index);

    // The system formats through strftime; the own expansion knows %Y %y %m %d %H %I %M %S.
    bool useCrtStrftime = true;

private:
    std::string format_;
    std::string am_;
    std::string pm_;
};

} // namespace Vorel
